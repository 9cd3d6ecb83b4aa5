#pragma once

#include <atomic>

// UDP port of snapshot control.
const unsigned kSnapCtrlPort = 41235;

// Thread body of the snapshot-control receiver (listening while
// g_shell.l_snaprunning is set): takes the text commands
// "SNAP:SEND", "SNAP:GET_ONE" and "JPEG:<ip>,<port>" on UDP 41235 and raises
// the snapshot thread's request flags. Returns null when it ends.
void* recvMessageProc_Snap(void* arg);

// Applies one snapshot-control text (what the receiver does per datagram).
void HandleSnapCommand(const char* text);
