#pragma once

#include <atomic>

// UDP port of snapshot control.
const unsigned kSnapCtrlPort = 41235;

// The snapshot-control receiver keeps listening while this is set.
extern std::atomic<bool> l_snaprunning;

// Thread body of the snapshot-control receiver: takes the text commands
// "SNAP:SEND", "SNAP:GET_ONE" and "JPEG:<ip>,<port>" on UDP 41235 and raises
// the snapshot thread's request flags. Returns null when it ends.
void* recvMessageProc_Snap(void* arg);

// Applies one snapshot-control text (what the receiver does per datagram).
void HandleSnapCommand(const char* text);
