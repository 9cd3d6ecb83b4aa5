#pragma once

// The seat's key texts: what a keyboard report of kestrow means to the seat
// (hotkeys, login typing, OSD keys).

#include <string>

// report: a key report (0x57 0xAB 0x01, modifiers, 0, six usage codes);
// only the modifier byte and the first usage code are read. text is
// overwritten with the key text, empty for nothing. lock: non-zero while
// Caps Lock is on.
void KeyToStr(const char* report, std::string& text, char lock);
