// Start-up of tolvane: settings, board lines, chip, threads and sockets;
// then the command loop. Also the end on a signal, the video-size thread and
// the USB power switch.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "box_clock.h"
#include "cmd_ch9329.h"
#include "devices.h"
#include "local_identity.h"
#include "myserial.h"
#include "process_support.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"
#include "tolvane.h"

namespace tolvane {

State& S() {
    static State* state = new State;  // detached threads use it up to the process's end
    return *state;
}

namespace {

std::shared_ptr<SoftwareConfig> Cfg() { return Singleton<SoftwareConfig>::instance(); }

void OrBits(unsigned addr, unsigned bits) {
    unsigned value = 0;
    SAMPLE_SYS_GetReg(addr, &value);
    SAMPLE_SYS_SetReg(addr, value | bits);
}

void ClearBits(unsigned addr, unsigned bits) {
    unsigned value = 0;
    SAMPLE_SYS_GetReg(addr, &value);
    SAMPLE_SYS_SetReg(addr, value & ~bits);
}

enum class Power { kNone, kOff };

struct BoardRow {
    const char* ids[7];
    void (*lines)();
    const char* comPort;  // nullptr: the stored value stays
    HDINFO hd;
    Power power;
    bool viThread;
};

void Lines7100() {
    SAMPLE_SYS_SetReg(0x120F006C, 0);
    OrBits(0x12180400, 0x80);
    OrBits(0x12180200, 0x80);
    SAMPLE_SYS_SetReg(0x120F0100, 1);
    SAMPLE_SYS_SetReg(0x120F0104, 1);
}
void Lines7000() {
    SAMPLE_SYS_SetReg(0x120F0100, 1);
    SAMPLE_SYS_SetReg(0x120F0104, 1);
}
void Lines100() {
    SAMPLE_SYS_SetReg(0x120F00F8, 1);
    SAMPLE_SYS_SetReg(0x120F00FC, 1);
    OrBits(0x121D0400, 0x20);
    OrBits(0x121D0080, 0x20);
}
void Lines500() {
    SAMPLE_SYS_SetReg(0x120F0100, 1);
    SAMPLE_SYS_SetReg(0x120F0104, 1);
    SAMPLE_SYS_SetReg(0x120F00F8, 1);
    SAMPLE_SYS_SetReg(0x120F00FC, 1);
}

const BoardRow kBoards[] = {
    {{"KTPB23015d_7100_V1"}, Lines7100, "COM2", KHD_7000, Power::kOff, true},
    {{"KTPB23014d4_7000_V1", "KTPC23014d4_7000_V1", "KTPB23014d4_7010_V1"}, Lines7000, "COM2", KHD_7000, Power::kOff,
     true},
    {{"KTPC23015a_100_V1"}, Lines100, "COM1", KHD_7000, Power::kNone, false},
    {{"KTPB23015d_500_V1"}, Lines500, "COM1", KHD_7000, Power::kNone, true},
    {{"KTPB23013a_9000_V1"}, nullptr, "COM1", KHD_31DV200, Power::kNone, true},
    {{"KTPA2301fd_300_V1", "KTPA2301fd_310_V1", "KTPA2301fd_300_V2", "KTPA2301fa_100_V1", "KTPA230240_100_V1",
      "KTPB2301fd_100_V4", "KTPB2301fa_100_V1"},
     nullptr, nullptr, KHD_700, Power::kOff, true},
};

const char kIdleBoard[] = "KTPB23014d4_7020_V1";

bool Matches(const char* board, const char* id) { return id && strncmp(board, id, strlen(id)) == 0; }

const BoardRow* FindBoard(const char* board) {
    for (const BoardRow& row : kBoards) {
        for (const char* id : row.ids) {
            if (Matches(board, id)) return &row;
        }
    }
    return nullptr;
}

int g_udpPort = 80;

void* HidThread(void* arg) {
    udpServerProc(*static_cast<int*>(arg));
    return nullptr;
}

void* ViThread(void* arg) {
    timeCheckVi(arg);
    return nullptr;
}

// The end of the program on a terminating signal, run in a thread of its
// own (never inside the signal handler): stop the video-size thread, give
// the threads their 2 s, close the line and leave with status 255.
void HandleSig(int signo) {
    State& s = S();
    printf("program exit--->0x%x\n", static_cast<unsigned>(signo));
    s.pthread_vi_get = false;
    box::SleepMs(2000);
    MySerial::close_port();
    // The sockets go with the process: other threads may still be waiting
    // in them, so they are not torn down under their feet.
    fflush(stdout);
    fflush(stderr);
    _exit(255);
}

// A fault cannot be waited for: report it in the few calls that are safe
// in a handler and leave with the same status.
void FaultHandler(int) {
    static const char kText[] = "program exit--->0xb\n";
    ssize_t ignored = write(STDOUT_FILENO, kText, sizeof kText - 1);
    (void)ignored;
    _exit(255);
}

void InstallSignals() {
    // Every thread made from here on inherits the mask; only the signal
    // thread takes these signals.
    static const int kEnding[] = {SIGHUP, SIGINT, SIGTERM};
    StartSignalThread(kEnding, 3, HandleSig);
    signal(SIGSEGV, FaultHandler);
}

void CommandLoop() {
    State& s = S();
    char buffer[257];
    for (;;) {
        memset(buffer, 0, sizeof buffer);
        long n = s.commandSocket->RecvFrom(buffer, 256);
        if (n < 0) {
            printf("net error\n");
            continue;
        }
        printf("osd rcv command-->%s\n", buffer);
        HandleCommand(buffer, n);
    }
}

}  // namespace

int judgeNewUser(UDPSocket* socket) {
    static const char* const kUsers[] = {"root", "admn", "user"};
    char buffer[257];
    for (;;) {
        memset(buffer, 0, sizeof buffer);
        // A failed receive, or silence on a socket with a time-out, ends the
        // wait instead of spinning on it.
        if (socket == nullptr || socket->RecvFrom(buffer, 256) <= 0) return -1;
        for (int i = 0; i < 3; ++i) {
            if (strncmp(buffer, kUsers[i], 4) == 0) return i;
        }
    }
}

int delaytime(int t) { return t; }

int set_usb_power(bool power_en, HDINFO hd) {
    if (hd == KHD_7000) {
        if (power_en) {
            SAMPLE_SYS_SetReg(0x120F0170, 1);
        } else {
            SAMPLE_SYS_SetReg(0x120F0170, 0);
            OrBits(0x12220400, 0x08);
            ClearBits(0x12220020, 0x08);
        }
    } else if (hd == KHD_700) {
        if (power_en) {
            SAMPLE_SYS_SetReg(0x120F02D8, 1);
        } else {
            SAMPLE_SYS_SetReg(0x120F02D8, 0);
            OrBits(0x12230400, 0x02);
            ClearBits(0x12230008, 0x02);
        }
    }
    return 1;
}

int timeCheckVi(void*) {
    State& s = S();
    int fd = platform::NetlinkOpen(21, netlink_group_mask(5));
    if (fd < 0) {
        printf(" Error: %s\n", strerror(errno));
        printf("[%s]-%d: create socket error\n", __func__, __LINE__);
        return 0;
    }
    constexpr size_t kBufferBytes = 1040;
    constexpr size_t kHeaderBytes = 16;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferBytes]);
    s.pthread_vi_get = true;
    int savedW = 0, savedH = 0, changes = 0;
    while (s.pthread_vi_get) {
        box::SleepMs(2000);
        memset(buffer.get(), 0, kBufferBytes);
        ssize_t n = recv(fd, buffer.get(), kBufferBytes, 0);
        if (n < static_cast<ssize_t>(kHeaderBytes + 8)) {
            // No size in it: a broken event says nothing about the input.
            if (n >= 0) printf("short vi event of %d bytes ignored\n", static_cast<int>(n));
            continue;
        }
        int w = 0, h = 0;
        memcpy(&w, buffer.get() + kHeaderBytes, 4);
        memcpy(&h, buffer.get() + kHeaderBytes + 4, 4);
        if (w == savedW && h == savedH && w != 0 && h != 0) continue;
        if (changes < 2) {
            ++changes;
            continue;
        }
        if (w != 0 && h != 0) {
            s.vi_w = static_cast<unsigned>(w);
            s.vi_h = static_cast<unsigned>(h);
        } else {
            printf("---vi no signal---\n");
            s.vi_w = 480;
            s.vi_h = 270;
        }
        savedW = w;
        savedH = h;
        changes = 0;
    }
    close(fd);
    return 0;
}

int TolvaneMain() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    State& s = S();
    InstallSignals();

    auto cfg = Cfg();
    cfg->ReadConfig();
    cfg->PrintConfig();
    cfg->SaveConfig();

    s.localip = GetLocalIp();
    iniCurrentInfo();
    snprintf(s.curLocalIp, sizeof s.curLocalIp, "%s", s.localip.c_str());

    char board[128] = {0};
    readHdVersion(board);
    printf("board:%s\n", board);
    if (Matches(board, kIdleBoard)) {
        for (;;) box::SleepMs(10000LL * 1000);
    }
    s.per = str2int(cfg->GetConfig(SoftwareConfig::kPerEnable)) != 0;

    const BoardRow* row = FindBoard(board);
    if (row) {
        if (row->lines) row->lines();
        if (row->comPort) {
            cfg->SetConfig(SoftwareConfig::kComPort, row->comPort);
            cfg->SaveConfig();
        }
        s.hd_info = row->hd;
        if (row->power == Power::kOff) set_usb_power(false, s.hd_info);
        s.version = true;
        cfg->SetConfig(SoftwareConfig::kChipVersion, "CH9329");
        setCh9329();
        printf("thi is  ch9329 chip\n");
        cfg->SetConfig(SoftwareConfig::kChipVersion, "CH9329");
        cfg->SaveConfig();
    } else {
        cfg->SetConfig(SoftwareConfig::kComPort, "COM3");
        cfg->SetConfig(SoftwareConfig::kBaudRate, "115200");
        cfg->SaveConfig();
        s.hd_info = KHD_700;
        set_usb_power(false, s.hd_info);
        s.version = false;
        printf("this is ch9350 chip\n");
        cfg->SetConfig(SoftwareConfig::kChipVersion, "CH9350");
        cfg->SetConfig(SoftwareConfig::kBaudRate, "115200");
        cfg->SetConfig(SoftwareConfig::kComPort, "COM3");
        cfg->SaveConfig();
        openPort();
        if (s.rel_enable) setCH9350Rel();
    }

    g_udpPort = str2int(cfg->GetConfig(SoftwareConfig::kUdpServerPort));
    if (!CreateThread(HidThread, 0, 1, true, &g_udpPort))
        printf("[%s]-%d: pthread_create() failed: net udpServerProc\n", __func__, __LINE__);
    if (!row || row->viThread) {
        if (!CreateThread(ViThread, 0, 1, true, nullptr))
            printf("[%s]-%d: pthread_create() failed: timeCheckVi\n", __func__, __LINE__);
    }

    s.multiSocket = new UDPSocket;
    s.multiSocket->CreateUDPServer(kAnnouncePort, 0, false, true);
    s.enMultiSocket = true;
    s.applySocket = new UDPSocket;
    s.applySocket->CreateUDPServer(kApplyPort, 10, true, true);
    s.enApplySocket = true;
    s.commandSocket = new UDPSocket;
    s.commandSocket->CreateUDPServer(kCommandPort, 0, false, true);
    for (int i = 0; i < 10; ++i) {
        if (s.commandSocket->AddMemberShip(kCommandGroup, "eth0", true)) {
            printf("add mut:224.168.1.1\n");
            break;
        }
    }
    if (s.per) {
        if (!CreateThread(checkConnect, 0, 1, true, nullptr))
            printf("[%s]-%d: pthread create failed: checkconnect\n", __func__, __LINE__);
    }
    printf("command port ready\n");
    CommandLoop();
    return 0;
}

}  // namespace tolvane
