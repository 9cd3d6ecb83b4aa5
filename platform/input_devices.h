#pragma once

// Input devices (keyboards, mice, touch screens) on this host. A box path
// /dev/input/eventN is, under the filesystem root, a SOCK_SEQPACKET socket
// file whose other end a test (or tools/fake_input.py) holds: opening the
// node through platform::DeviceOpen connects to it, every message read is
// one native struct input_event, and what a program writes reaches the
// device's holder. Nothing of the host's own input devices is ever opened,
// and nothing can type into the host.
//
// What the device declares lives beside it in the box file
// /.box/input/eventN, text lines read at each request:
//   name=<device name>
//   ev=<event types>    key=<key codes>    rel=<relative axes>
//   abs=<absolute axes> leds=<LED codes it has>
//   led=<LED word lit now: bit 0 Num Lock, bit 1 Caps Lock, ...>
// where the lists hold decimal numbers and ranges "a-b", separated by blanks
// or commas. platform::DeviceIoctl answers EVIOCGNAME, EVIOCGBIT and
// EVIOCGLED on an open node from it.

#include <string>

namespace platform {

// Box folder of the declarations.
inline const char kInputDeclarationDir[] = "/.box/input";

// For devices.cpp: true when the box path names an input node.
bool IsInputNodePath(const std::string& boxPath);
// Opens an input node: connects when it is a device socket, else opens the
// file (a node that is no device gives a descriptor that reads nothing).
int InputNodeOpen(const std::string& boxPath, int flags);
// Answers the device requests of an open input node; false when `fd` is no
// input node (the request is then not handled here).
bool InputNodeIoctl(int fd, unsigned long request, void* arg, int* result);
void InputNodeForget(int fd);

}  // namespace platform
