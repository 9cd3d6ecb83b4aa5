#pragma once

// Who this box is, as the small programs (kestrow, tolvane, quillon) learn
// it at start-up: its own address from the network settings and its board
// ID from the hardware description.

#include <string>

// The address of the line "kEth0Ip=<address>" of /data/net.ini, read through
// the command runner's "cat /data/net.ini | awk '/kEth0Ip/'"; the key must
// begin the line. Empty when no line holds it.
std::string GetLocalIp();

// Copies the board ID of /version/hardware_info (the value of "board": "...",
// one blank after the colon, from the first 255 bytes, at most 31
// characters) into `hd_version`, which must hold at least 32 bytes.
// 1 when an ID was copied; 0 when the file cannot be opened (hd_version left
// as it was) or is empty or holds no such value (hd_version cleared).
int readHdVersion(char* hd_version);
