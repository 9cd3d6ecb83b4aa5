#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "box_clock.h"
#include "common.h"
#include "global.h"
#include "infrared.h"
#include "io.h"
#include "io_vbk.h"
#include "local_identity.h"
#include "main.h"
#include "process_support.h"
#include "qrnset.h"
#include "relay.h"
#include "rs232.h"
#include "rs485.h"
#include "singleton.h"

namespace {

// Signals are only noted by the handler; the teardown runs on the main
// thread between two handlers, never inside one.
int g_signalPipe[2] = {-1, -1};

std::shared_ptr<SoftwareConfig> Config() { return Singleton<SoftwareConfig>::instance(); }

void StoreLive(int id) { Config()->SetConfig(id, FieldText(global_data, id)); }

void StoreLive(int first, int last) {
    for (int id = first; id <= last; ++id) StoreLive(id);
}

void CopyFields(const configdata_& from, int first, int last) {
    for (int id = first; id <= last; ++id) SetFieldText(global_data, id, FieldText(from, id));
}

void Watch(int fd, fd_set* set) {
    if (FitsFdSet(fd)) FD_SET(fd, set);
}

bool Ready(int fd, const fd_set* set) { return FitsFdSet(fd) && FD_ISSET(fd, set); }

bool Rs232Running() { return g_channels.en232 && g_board.hd_232 && g_channels.rs232P; }
bool Rs485Running() { return g_channels.en485 && g_board.hd_485 && g_channels.rs485P; }
bool RelayRunning() { return g_channels.enRelay && g_board.hd_relay && g_channels.relayP; }
bool IrRunning() { return g_channels.enIr && g_board.hd_ir && g_channels.irP; }
bool Io0Running() { return g_channels.enIo0 && g_board.hd_io && g_channels.ioP0; }
bool Io1Running() { return g_channels.enIo1 && g_board.hd_io && g_channels.ioP1; }
bool IoVbkRunning() { return g_channels.ioP_vbk && g_board.hd_232_vbk && global_data.kSet0IO != 0; }

[[noreturn]] void Teardown(int signo) {
    printf("program exit--->0x%x\n", signo);
    if (g_channels.en232 && g_channels.rs232P) DestroyRs232();
    if (g_channels.en485 && g_channels.rs485P) DestroyRs485();
    if (g_channels.enRelay && g_channels.relayP) DestroyRelay();
    if (g_channels.enIr && g_channels.irP) DestroyIr();
    if (g_channels.enIo0 && g_channels.ioP0) DestroyIo(0);
    if (g_channels.enIo1 && g_channels.ioP1) DestroyIo(1);
    delete g_channels.qrnP;
    g_channels.qrnP = nullptr;
    fflush(stdout);
    exit(-1);
}

// One pass: the first ready descriptor in the fixed order is served.
void ServeOne(const fd_set* ready) {
    if (Rs232Running()) {
        if (Ready(g_channels.rs232P->sockFd, ready)) return void(g_channels.rs232P->rcvData2uart());
        if (Ready(g_channels.rs232P->uartFd0, ready)) return void(g_channels.rs232P->readUart2ctrl());
        if (g_board.hd_232_vbk) {
            if (Ready(g_channels.rs232P->sockFd2, ready)) return void(g_channels.rs232P->rcvData2uart_vbk());
            if (Ready(g_channels.rs232P->uartFd1, ready)) return void(g_channels.rs232P->readUart2ctrl_vbk());
        } else if (g_channels.rs232P->HasSecondUart() && Ready(g_channels.rs232P->uartFd1, ready)) {
            return void(g_channels.rs232P->readUart2ctrl_vbk());
        }
    }
    if (Rs485Running()) {
        if (Ready(g_channels.rs485P->sockFd, ready)) return void(g_channels.rs485P->rcvData2uart());
        if (Ready(g_channels.rs485P->uartFd, ready)) return void(g_channels.rs485P->readUart2ctrl());
    }
    if (RelayRunning() && Ready(g_channels.relayP->sockFd, ready)) return void(g_channels.relayP->rcvData2Relay());
    if (IrRunning() && Ready(g_channels.irP->sockFd, ready)) return void(g_channels.irP->rcvData2Ir());
    if (Io0Running() && Ready(g_channels.ioP0->sockFd, ready)) return void(g_channels.ioP0->rcvData2IO());
    if (IoVbkRunning() && Ready(g_channels.ioP_vbk->sockFd, ready)) return void(g_channels.ioP_vbk->rcvData2IO_vbk());
    if (Io1Running() && Ready(g_channels.ioP1->sockFd, ready)) return void(g_channels.ioP1->rcvData2IO());
    if (g_channels.qrnP && Ready(g_channels.qrnP->sockFd, ready)) {
        switch (g_channels.qrnP->rcvData()) {
            case 0: g_channels.qrnP->relyQRN(); break;
            case 1: Config()->reset(); break;
            case 2: ApplyQrnConfig(g_channels.qrnP->configdata); break;
            default: break;
        }
    }
}

void BuildSet(fd_set* set) {
    FD_ZERO(set);
    Watch(g_signalPipe[0], set);
    if (Rs232Running()) {
        Watch(g_channels.rs232P->uartFd0, set);
        Watch(g_channels.rs232P->sockFd, set);
        if (g_board.hd_232_vbk) {
            Watch(g_channels.rs232P->sockFd2, set);
            Watch(g_channels.rs232P->uartFd1, set);
        } else if (g_channels.rs232P->HasSecondUart()) {
            Watch(g_channels.rs232P->uartFd1, set);
        }
    }
    if (Rs485Running()) {
        Watch(g_channels.rs485P->uartFd, set);
        Watch(g_channels.rs485P->sockFd, set);
    }
    if (RelayRunning()) Watch(g_channels.relayP->sockFd, set);
    if (IrRunning()) Watch(g_channels.irP->sockFd, set);
    if (Io0Running()) Watch(g_channels.ioP0->sockFd, set);
    if (Io1Running()) Watch(g_channels.ioP1->sockFd, set);
    if (IoVbkRunning()) Watch(g_channels.ioP_vbk->sockFd, set);
    if (g_channels.qrnP) Watch(g_channels.qrnP->sockFd, set);
}

}  // namespace

void HandleSig(int signo) {
    if (signo == SIGSEGV) {
        // Nothing can go on after a fault: leave at once, with the status
        // an orderly end gives.
        static const char kText[] = "program exit--->0xb\n";
        if (write(STDOUT_FILENO, kText, sizeof kText - 1) < 0) {
        }
        _exit(255);
    }
    unsigned char byte = static_cast<unsigned char>(signo);
    if (g_signalPipe[1] >= 0 && write(g_signalPipe[1], &byte, 1) < 0) {
    }
}

void CreateRs232() {
    g_channels.en232 = 1;
    QL_LOG("rs232 enable\n");
    g_channels.rs232P = new rs232();
    g_channels.rs232P->iniRs232();
}

void DestroyRs232() {
    delete g_channels.rs232P;
    g_channels.rs232P = nullptr;
    g_channels.en232 = 0;
}

void CreateRs485() {
    g_channels.en485 = 1;
    g_channels.rs485P = new rs485();
    g_channels.rs485P->iniRs485();
}

void DestroyRs485() {
    delete g_channels.rs485P;
    g_channels.rs485P = nullptr;
    g_channels.en485 = 0;
}

void CreateRelay() {
    g_channels.enRelay = 1;
    g_channels.relayP = new relay();
    g_channels.relayP->relayIni();
}

void DestroyRelay() {
    delete g_channels.relayP;
    g_channels.relayP = nullptr;
    g_channels.enRelay = 0;
}

void CreateIr(int mode) {
    g_channels.enIr = 1;
    QL_LOG("ir enable\n");
    g_channels.irP = new infrared();
    g_channels.irP->infraredIni(mode);
}

void DestroyIr() {
    delete g_channels.irP;
    g_channels.irP = nullptr;
    g_channels.enIr = 0;
}

void CreateIo(int line) {
    io*& p = line == 0 ? g_channels.ioP0 : g_channels.ioP1;
    (line == 0 ? g_channels.enIo0 : g_channels.enIo1) = 1;
    p = new io();
    p->ioIni(line);
}

void DestroyIo(int line) {
    io*& p = line == 0 ? g_channels.ioP0 : g_channels.ioP1;
    delete p;
    p = nullptr;
    (line == 0 ? g_channels.enIo0 : g_channels.enIo1) = 0;
}

void CreateIoVbk() {
    g_channels.ioP_vbk = new io_vbk();
    g_channels.ioP_vbk->ioIni_vbk();
}

void DestroyIoVbk() {
    delete g_channels.ioP_vbk;
    g_channels.ioP_vbk = nullptr;
}

void ApplyQrnConfig(const configdata_& received) {
    configdata_ rec = received;
    std::shared_ptr<SoftwareConfig> cfg = Config();
    configdata_& live = global_data;

    CopyFields(rec, SoftwareConfig::kctlip, SoftwareConfig::kctlIO1port);
    StoreLive(SoftwareConfig::kctlip, SoftwareConfig::kctlIO1port);
    CopyFields(rec, SoftwareConfig::kTcpEnable, SoftwareConfig::kTcpLinkMax);
    StoreLive(SoftwareConfig::kTcpEnable, SoftwareConfig::kTcpLinkMax);

    if (rec.ken232 != live.ken232 && g_board.hd_232) {
        if (!g_channels.rs232P) {
            if (BoardSharesCom1()) {
                // com1 serves one of the two: RS-232 takes it over.
                if (g_channels.rs485P) DestroyRs485();
                live.ken485 = 0;
                rec.ken485 = 0;
                cfg->SetConfig(SoftwareConfig::ken485, 0);
                cfg->SaveConfig();
            }
            CreateRs232();
        } else {
            DestroyRs232();
        }
        live.ken232 = rec.ken232;
    }
    CopyFields(rec, SoftwareConfig::k232port, SoftwareConfig::k232vmin);
    StoreLive(SoftwareConfig::ken232, SoftwareConfig::k232vmin);
    if (Rs232Running()) g_channels.rs232P->QRNsetParam(false, false, true);

    if (rec.ken485 != live.ken485 && g_board.hd_485) {
        if (!g_channels.rs485P) {
            if (BoardSharesCom1()) {
                if (g_channels.rs232P) DestroyRs232();
                SetFieldText(live, SoftwareConfig::k485port, "com1");
                StoreLive(SoftwareConfig::k485port);
                cfg->SaveConfig();
            }
            CreateRs485();
        } else {
            DestroyRs485();
        }
        live.ken485 = rec.ken485;
    }
    CopyFields(rec, SoftwareConfig::k485port, SoftwareConfig::k485vmin);
    StoreLive(SoftwareConfig::ken485, SoftwareConfig::k485vmin);
    if (Rs485Running()) g_channels.rs485P->QRNsetParam(false, false, true);

    if (rec.kenrelay != live.kenrelay && g_board.hd_relay) {
        if (!g_channels.relayP) CreateRelay();
        else DestroyRelay();
        live.kenrelay = rec.kenrelay;
    }
    StoreLive(SoftwareConfig::kenrelay);

    if (rec.kenInfrared != live.kenInfrared && g_board.hd_ir) {
        if (!g_channels.irP) {
            CreateIr(rec.kenInfrared);
        } else if (rec.kenInfrared == 0) {
            DestroyIr();
        } else {
            DestroyIr();
            box::SleepMs(20);
            CreateIr(rec.kenInfrared);
        }
    }
    live.kenInfrared = rec.kenInfrared;
    if (!g_board.irTime) {
        CopyFields(rec, SoftwareConfig::kInfraredport, SoftwareConfig::kInfraredvmin);
        StoreLive(SoftwareConfig::kInfraredport, SoftwareConfig::kInfraredvmin);
        if (IrRunning()) g_channels.irP->QRNsetParam(true, false, false);
    }
    StoreLive(SoftwareConfig::kenInfrared);

    if (rec.kSet0IO != live.kSet0IO) {
        if (g_board.hd_io) {
            live.kSet0IO = rec.kSet0IO;
            bool existed = g_channels.ioP0 != nullptr;
            if (existed) DestroyIo(0);
            if (!existed || rec.kSet0IO != 0) CreateIo(0);
        } else if (g_board.hd_232_vbk) {
            bool wasOff = live.kSet0IO == 0;
            live.kSet0IO = rec.kSet0IO;
            if (wasOff) CreateIoVbk();
            else if (g_channels.ioP_vbk) DestroyIoVbk();
        }
    }
    StoreLive(SoftwareConfig::kSet0IO);

    if (rec.kSet1IO != live.kSet1IO && g_board.hd_io) {
        live.kSet1IO = rec.kSet1IO;
        bool existed = g_channels.ioP1 != nullptr;
        if (existed) DestroyIo(1);
        if (!existed || rec.kSet1IO != 0) CreateIo(1);
    }
    StoreLive(SoftwareConfig::kSet1IO);

    cfg->SaveConfig();
}

int QuillonMain() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signalPipe[0] = g_signalPipe[1] = -1;
    // The ending signals are taken by a thread that waits for them and
    // only notes them in the pipe; a fault still needs a handler.
    static const int kEnding[] = {SIGHUP, SIGINT, SIGTERM};
    if (!StartSignalThread(kEnding, 3, HandleSig))
        for (int signo : kEnding) signal(signo, HandleSig);
    signal(SIGSEGV, HandleSig);
    // A client gone away must cost a send error, not the process.
    signal(SIGPIPE, SIG_IGN);

    char identity[32] = {};
    readHdVersion(identity);
    g_board.local_ip = GetLocalIp();
    printf("local ip:%s\n", g_board.local_ip.c_str());
    ApplyBoardTable(identity);

    std::shared_ptr<SoftwareConfig> cfg = Config();
    cfg->ReadConfig();
    cfg->PrintConfig();
    cfg->SaveConfig();
    ApplyBoardAdaptations(identity);
    iniParam();

    FD_ZERO(&g_channels.readFd);
    RegisterFd(g_signalPipe[0]);

    if (global_data.ken232 && g_board.hd_232) {
        CreateRs232();
        if (BoardSharesCom1()) {
            // com1 is shared with RS-485 here; RS-232 wins at start-up.
            global_data.ken485 = 0;
            cfg->SetConfig(SoftwareConfig::ken485, 0);
            cfg->SaveConfig();
        }
    }
    if (global_data.ken485 && g_board.hd_485) {
        QL_LOG("rs485 enable\n");
        if (BoardSharesCom1()) {
            SetFieldText(global_data, SoftwareConfig::k485port, "com1");
            cfg->SetConfig(SoftwareConfig::k485port, "com1");
            cfg->SaveConfig();
        }
        printf("-----\n");
        CreateRs485();
    }
    if (global_data.kenrelay && g_board.hd_relay) {
        printf("relay enable %d\n", global_data.krelayst);
        CreateRelay();
        g_channels.relayP->relaySet(global_data.krelayst, 0);
    }
    if (global_data.kenInfrared && g_board.hd_ir) {
        if (BoardSharesCom1()) {
            global_data.kenInfrared = 0;
            cfg->SetConfig(SoftwareConfig::kenInfrared, 0);
            cfg->SaveConfig();
        }
        CreateIr(global_data.kenInfrared);
    }
    if (global_data.kSet0IO) {
        if (g_board.hd_io) {
            QL_LOG("IO 0 enable\n");
            CreateIo(0);
            if (global_data.kSet0IO == 2) g_channels.ioP0->IOSet(global_data.kIO0st, 0);
        }
        if (g_board.hd_232_vbk) {
            QL_LOG("IO_vbk 0 enable\n");
            box::SleepMs(2000);
            CreateIoVbk();
        }
    }
    if (global_data.kSet1IO && global_data.kenInfrared == 0 && g_board.hd_io) {
        QL_LOG("IO 1 enablea\n");
        CreateIo(1);
        if (global_data.kSet1IO == 2) g_channels.ioP1->IOSet(global_data.kIO1st, 1);
    }
    g_channels.qrnP = new qrnSet();
    g_channels.qrnP->qrnIni();
    printf("quillon ready\n");

    for (;;) {
        BuildSet(&g_channels.readFd);
        int ready = select(g_channels.maxFd, &g_channels.readFd, nullptr, nullptr, nullptr);
        if (ready < 0 && errno == EINTR) continue;  // a signal: its byte is in the pipe
        if (ready <= 0) {
            QL_LOG("select error\n");
            return 0;
        }
        if (Ready(g_signalPipe[0], &g_channels.readFd)) {
            unsigned char signo = 0;
            if (read(g_signalPipe[0], &signo, 1) == 1) Teardown(signo);
        }
        ServeOne(&g_channels.readFd);
    }
}
