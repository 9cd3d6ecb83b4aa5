#pragma once

// Program-wide state of quillon: what the board has, which channels run,
// the descriptor set of the main loop and the live channel configuration.
// Everything here belongs to the main thread (the TCP server thread reads
// nothing of it after its start).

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

extern uint32_t hd_ver;
extern uint8_t hd_232;
extern uint8_t hd_485;
extern uint8_t hd_relay;
extern uint8_t hd_ir;
extern uint8_t hd_io;
extern uint8_t hd_232_vbk;
extern uint8_t irTime;
extern uint8_t ir_nj_700k;
extern uint8_t outmode;

extern uint8_t en232, en485, enRelay, enIr, enIo0, enIo1;

extern rs232* rs232P;
extern rs485* rs485P;
extern relay* relayP;
extern infrared* irP;
extern io* ioP0;
extern io* ioP1;
extern io_vbk* ioP_vbk;
extern qrnSet* qrnP;

extern fd_set readFd;
extern int maxFd;
extern std::string local_ip;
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
// their own process). Does not touch the channel objects.
void ResetQuillonState();

// "[%s]-%d: " before a diagnostic line, as every message of the program.
#define QL_LOG(fmt, ...) printf("[%s]-%d: " fmt, __func__, __LINE__, ##__VA_ARGS__)
