#pragma once

// What the pointer does on the box it is over while the seat OSD is open:
// the handler of "MOUSE:%d,%d,%d".

#include <string>

class UDPSocket;

void SeatMouse(UDPSocket* sock, const std::string& text);
