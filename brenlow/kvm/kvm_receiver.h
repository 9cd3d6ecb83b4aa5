#pragma once

// The seat command receiver on UDP 41237 (recvHotKey, declared in kvm.h)
// and the control right listener on UDP 2333.

#include <string>

class UDPSocket;

// Thread body of the control right listener.
void* recvRight(void* arg);
// Handles one announcement of UDP 2333 from sender, sending from sock; the
// listener's receive loop calls it.
void RightDispatch(UDPSocket* sock, const char* data, long len, const std::string& sender);

// Handles one datagram of UDP 41237 from sender:port, answering from sock.
// The receive loop calls it; it is also the seat's whole vocabulary.
void SeatDispatch(UDPSocket* sock, const char* data, long len, const std::string& sender, unsigned port);

// At start-up, once the seat's boxes were released: calls ended, the login
// state told to the other seat boxes, the control right listener started.
void SeatReleaseAndLock(UDPSocket* sock);

// The extender server gets a copy (when the announcements are on), at the
// configured port.
void SendToAstServer(UDPSocket* sock, const std::string& text);
