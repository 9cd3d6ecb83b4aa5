#include "global.h"

#include <cstring>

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

uint8_t en232 = 0, en485 = 0, enRelay = 0, enIr = 0, enIo0 = 0, enIo1 = 0;

rs232* rs232P = nullptr;
rs485* rs485P = nullptr;
relay* relayP = nullptr;
infrared* irP = nullptr;
io* ioP0 = nullptr;
io* ioP1 = nullptr;
io_vbk* ioP_vbk = nullptr;
qrnSet* qrnP = nullptr;

fd_set readFd;
int maxFd = 0;
std::string local_ip;
configdata_ global_data;

void RegisterFd(int fd) {
    if (!FitsFdSet(fd)) return;
    FD_SET(fd, &readFd);
    if (fd + 1 > maxFd) maxFd = fd + 1;
}

void UnregisterFd(int fd) {
    if (FitsFdSet(fd)) FD_CLR(fd, &readFd);
}

void ResetQuillonState() {
    hd_ver = 0;
    hd_232 = 1;
    hd_485 = hd_relay = hd_ir = hd_io = hd_232_vbk = 0;
    irTime = ir_nj_700k = outmode = 0;
    en232 = en485 = enRelay = enIr = enIo0 = enIo1 = 0;
    rs232P = nullptr;
    rs485P = nullptr;
    relayP = nullptr;
    irP = nullptr;
    ioP0 = ioP1 = nullptr;
    ioP_vbk = nullptr;
    qrnP = nullptr;
    FD_ZERO(&readFd);
    maxFd = 0;
    local_ip.clear();
    std::memset(&global_data, 0, sizeof global_data);
}
