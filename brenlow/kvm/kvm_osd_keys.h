#pragma once

// The keys of an open OSD other than its ESC exit: hotkeys, login and
// logout, CTRL and scene-name editing; and the announcement of the box
// with the seat's keyboard and mouse at the seat's start.

#include <string>

class UDPSocket;

// True for this seat's own boxes, this box and 127.0.0.1: the only senders
// whose keys and ESC the OSD key port takes.
bool OsdSenderAllowed(const std::string& sender);

// One key text of the OSD key thread; `decoded`: it came from a key report.
// 0 (the OSD thread goes on).
int OsdKeyText(UDPSocket* sock, const std::string& text, bool decoded);

// Seat receiver start: when this box has input devices, announces it (after
// a pause of 5 s less the failed tries) to the own input reader and seat
// receiver and to the other seat boxes, and gives 1; 0 after three tries
// without devices, with nothing sent.
int EnterLoginMode(UDPSocket* sock);
// The "Handlers" lines of the box's input device list (empty: none).
std::string InputDeviceHandlers();
