#pragma once

// The seat command receiver on UDP 41237 (recvHotKey, declared in kvm.h)
// and the control right listener on UDP 2333.

#include <string>

class UDPSocket;

// Thread body of the control right listener.
void* recvRight(void* arg);

// Handles one datagram of UDP 41237 from sender:port, answering from sock.
// The receive loop calls it; it is also the seat's whole vocabulary.
void SeatDispatch(UDPSocket* sock, const char* data, long len, const std::string& sender, unsigned port);

// The seat start-up after the configuration was read: the first quit
// texts, releases, hang-ups and login state. The receive loop runs it once.
void SeatStartup(UDPSocket* sock);
