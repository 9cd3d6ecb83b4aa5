#pragma once

// quillon's spine: the board table, the adaptations of settings and pin
// functions to the board, channel creation, the QRN apply step and the
// one-descriptor-per-pass select loop.

#include <string>

#include "software_config.h"

// One row of the board table.
struct BoardRow {
    const char* prefix;
    unsigned ver;
    bool rs485, relay, ir, io;
    bool irTime, irNj700k, vbk, readsMode;
};

// Applies the first row whose literal begins `identity` to the board flags
// (an identity no row lists keeps RS-232 only); reads /home/mode for the
// rows that need it. Gives the row's index, or -1.
int ApplyBoardTable(const char* identity);
// Settings and pin functions the board dictates, stored at once.
void ApplyBoardAdaptations(const char* identity);
int readHdmode(char* mode);
// RS-232 and RS-485 share com1 on this board: one of them runs, and the IR
// port stays off at start.
bool BoardSharesCom1();
// UART 3's pins serve UART 3 on this board without a pin-function write.
bool Uart3PinsReady();

// Channel lifetimes, as start-up and the QRN apply step use them.
void CreateRs232();
void DestroyRs232();
void CreateRs485();
void DestroyRs485();
void CreateRelay();
void DestroyRelay();
void CreateIr(int mode);
void DestroyIr();
void CreateIo(int line);
void DestroyIo(int line);
void CreateIoVbk();
void DestroyIoVbk();

// The apply step for the snapshot the QRN service holds.
void ApplyQrnConfig(const configdata_& received);

void HandleSig(int signo);
// Whole program; returns only after a failed wait.
int QuillonMain();
