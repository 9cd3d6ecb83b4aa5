#pragma once

// Single-snapshot requests on the snapshot port and the snapshot thread.
//
// A request is a datagram holding "JPEG:" (at most 99 bytes are read):
// "JPEG:" alone sends the next JPEG back to the sender's address and port,
// "JPEG:<address>,<port>[,...]" sends it there. While snapshot multicast is
// on, requests are ignored.

#include <string>

// What a request asks for, read from its text and its sender: true with
// the destination, false when the request is to be dropped (no marker,
// snapshot multicast on, or no complete destination).
bool ParseSnapRequest(const char* text, const std::string& senderIp, unsigned senderPort, std::string* ip,
                      int* port);

// Records a destination and then raises single_jpeg_flag, so that the
// snapshot thread never sees the flag before the whole destination.
void RecordSnapDestination(const std::string& ip, int port);
// Takes the pending request, if any: clears single_jpeg_flag and copies the
// destination. False when no request is pending.
bool TakeSnapDestination(char ip[24], int* port);

// Thread body: takes a pointer to the port number, ends (0) when
// g_snaprunning is found cleared.
void* snap0ServerProc(void* port);
