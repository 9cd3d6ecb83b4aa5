#pragma once

// Program-wide state of quillon, in three records: what the board is (set
// once from the board table at start), which channels run with their
// objects and the descriptor set of the main loop, and the live channel
// configuration (global_data, software_config.h). Everything here belongs
// to the main thread (the TCP server thread reads nothing of it after its
// start). Each member carries its start value: a fresh record is a fresh
// process's.

#include <sys/select.h>

#include <cstdint>
#include <string>

#include "software_config.h"

class rs232;
class rs485;
class relay;
class infrared;
class io;
class io_vbk;
class qrnSet;

struct BoardState {
    uint32_t hd_ver = 0;
    uint8_t hd_232 = 1;
    uint8_t hd_485 = 0;
    uint8_t hd_relay = 0;
    uint8_t hd_ir = 0;
    uint8_t hd_io = 0;
    uint8_t hd_232_vbk = 0;
    uint8_t irTime = 0;
    uint8_t ir_nj_700k = 0;
    uint8_t outmode = 0;
    // The box's own address, as the QRN reply request names it.
    std::string local_ip;
};

struct ChannelState {
    uint8_t en232 = 0, en485 = 0, enRelay = 0, enIr = 0, enIo0 = 0, enIo1 = 0;

    rs232* rs232P = nullptr;
    rs485* rs485P = nullptr;
    relay* relayP = nullptr;
    infrared* irP = nullptr;
    io* ioP0 = nullptr;
    io* ioP1 = nullptr;
    io_vbk* ioP_vbk = nullptr;
    qrnSet* qrnP = nullptr;

    fd_set readFd{};
    int maxFd = 0;
};

extern BoardState g_board;
extern ChannelState g_channels;
extern configdata_ global_data;

// Registers a channel descriptor in readFd and raises maxFd. A descriptor
// of -1, or one beyond what an fd_set can hold, is not registered: setting
// such a bit would write past the set.
void RegisterFd(int fd);
// Takes the descriptor out of readFd (when it could be there at all).
void UnregisterFd(int fd);
// True when the descriptor fits an fd_set.
inline bool FitsFdSet(int fd) { return fd >= 0 && fd < FD_SETSIZE; }

// Back to the state of a fresh process (tests that drive the channels in
// their own process). Forgets the channel objects without ending them.
void ResetQuillonState();

// "[%s]-%d: " before a diagnostic line, as every message of the program.
#define QL_LOG(fmt, ...) printf("[%s]-%d: " fmt, __func__, __LINE__, ##__VA_ARGS__)
