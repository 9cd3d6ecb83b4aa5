#pragma once

// The seat's start-up on its command port's receiver thread.

class UDPSocket;

constexpr unsigned kSeatCommandPort = 41237;

// Waits for the display loop, reads the settings and the seat files,
// releases what the seat's boxes held, and brings the extender and the
// HDMI switch up. `sock` is the open seat command socket. False when this
// box is no seat box (or the output size allows no seat): the receiver then
// ends.
bool KvmSeatStartUp(UDPSocket* sock);

// Ends the seat: waits (bounded) for the other seat threads, then releases
// the extender controller.
void KvmSeatShutDown();
