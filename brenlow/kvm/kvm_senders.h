#pragma once

// Seat commands that keep the boxes of one seat in step and answer or end
// dialogues with other seats. Each sends plain datagrams from the caller's
// socket and waits for nothing.

#include <string>

class UDPSocket;

// Seat ports.
constexpr unsigned kKestrowPort = 41236;
constexpr unsigned kSeatCmdPort = 41237;
constexpr unsigned kOsdKeyPort = 41238;
constexpr unsigned kBoxCmdPort = 41234;
constexpr unsigned kTolvanePort = 41302;
constexpr unsigned kRightPort = 2333;
constexpr unsigned kMarkPort = 12346;
constexpr const char* kBoxGroup = "224.168.1.1";

// One text to a port of every seat box (cells whose address is set), the
// own cell included or not.
void SendToSeatBoxes(UDPSocket* sock, unsigned port, const std::string& text, bool include_self);
// One text to every box of seat k (a kvms row).
void SendToSeat(UDPSocket* sock, int k, unsigned port, const std::string& text);

// The ten preview tiles are free again (the OSD closes).
void FreePreviewTiles();

int Ack(UDPSocket* sock, const std::string& ip);
int HangupAll(UDPSocket* sock);
int ShareMouse(UDPSocket* sock, int x, int y, int flags);
int LockScreen(UDPSocket* sock);
int EnterMode3(UDPSocket* sock);
int QuitMode3(UDPSocket* sock);
int EndKVMMode(UDPSocket* sock);
