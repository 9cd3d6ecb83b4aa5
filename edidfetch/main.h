#pragma once

// The EDID reader: waits for "GET_EDID" on its UDP port and, for each one,
// switches the board's DDC lines to the box output and reads the monitor's
// EDID into the custom EDID file (soft_i2c.h). It never answers: the result
// is the file.

#include <cstddef>

// Every message of the program names its function and line.
#define ED_LOG(fmt, ...) printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__)

constexpr unsigned kEdidRequestPort = 65432;
constexpr const char* kEdidRequest = "GET_EDID";
constexpr size_t kBoardIdSize = 128;
constexpr size_t kRequestBufferSize = 128;
// Shorter datagrams are dropped without a word.
constexpr long kShortestRequest = 6;
constexpr const char* kHardwareInfoFile = "/version/hardware_info";

// Prints "handle signal -->0x<signo>" and ends the process with status 255.
void HandleSig(int signo);
// SIGINT, SIGTERM and SIGHUP taken by a thread of their own (HandleSig runs
// there), SIGSEGV by a handler. Call before any other thread starts.
void InstallSignalHandlers();

// Fills `board` (kBoardIdSize bytes) with the "board" text of the hardware
// description; empty when there is none.
void get_hw_version(char* board);
// Runs the board's command that switches the DDC lines to the box output;
// nothing for a board the table does not know.
void set_switch_gpio(const char* board);

// One received datagram (`text` zero-terminated, `length` bytes received):
// prints it and, for exactly "GET_EDID", switches and reads the EDID.
// Shorter datagrams than kShortestRequest are dropped silently.
void HandleRequest(const char* text, long length, const char* board);
