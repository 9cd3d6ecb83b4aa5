// Start-up of kestrow: board line pulse, seat front end, user PC list,
// settings, sockets, maps, hotkeys and threads; then the device watcher.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_clock.h"
#include "box_root.h"
#include "common_fun.h"
#include "inputevent.h"
#include "kestrow.h"
#include "local_identity.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"

namespace kestrow {
namespace {

const char kVersion[] = "T-0.0.0.6";

void LinePulse(const std::string& board) {
    auto begins = [&](const char* id) { return board.compare(0, strlen(id), id) == 0; };
    if (begins("KTPB23014d4_7000_V1")) {
        unsigned value = 0;
        Hi_SetReg(0x120F0170, 0);
        Hi_GetReg(0x12220400, &value);
        Hi_SetReg(0x12220400, value | 8);
        Hi_GetReg(0x12220020, &value);
        Hi_SetReg(0x12220020, value & ~8u);
        box::SleepMs(1000);
        Hi_SetReg(0x120F0170, 1);
    } else if (begins("KTPB2301fa_100_V1")) {
        // This board needs no pulse.
    } else if (begins("KTPA230240_200_V1")) {
        Hi_SetReg(0x120F00FC, 0);
        Hi_SetReg(0x120F0104, 0);
        box::SleepMs(100);
        Hi_SetReg(0x120F00FC, 1);
        Hi_SetReg(0x120F0104, 1);
    } else {
        const char* commands[] = {"himm 0x120F02D8     0x0", "himm 0x120F02D8     0x1", "himm 0x120F02E0     0x0",
                                  "himm 0x120F02E0     0x1"};
        for (const char* c : commands) {
            LinuxShell(c);
            box::SleepMs(200);
        }
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void ReadUserPcList() {
    Globals& g = G();
    if (!Exists("ip.txt")) return;
    g.user_ip.clear();
    FILE* f = fopen("ip.txt", "rb");
    if (!f) {
        printf("fopen ip.txt error\n");
        return;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    if (size > 2048) {
        printf("ip.txt error\n");
        fclose(f);
        return;
    }
    fseek(f, 0, SEEK_SET);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    size_t got = text.empty() ? 0 : fread(&text[0], 1, text.size(), f);
    fclose(f);
    text.resize(got);
    g.user_ip = ParseUserIpList(text);
}

}  // namespace

int KestrowMain() {
    // Lines reach a pipe (a log collector, a test) as they are printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Globals& g = G();
    printf("===this kestrow version:%s===\n", kVersion);
    for (ViRecord& r : g.vi_info) r = ViRecord{};
    char board[64] = {0};
    readHdVersion(board);
    printf("version:%s\n", board);
    LinePulse(board);

    if (!Exists("./lib") && !Exists(box::HostPath("/home/QT_LIB/lib"))) {
        g.qtFlag = false;
        g.ctrl_3_flag = g.shift_3_flag = g.alt_3_flag = true;
        printf("this kvm use dma\n");
    } else {
        printf("this kvm use osd\n");
        g.qtFlag = true;
        g.ctrl_3_flag = true;
        g.shift_3_flag = g.alt_3_flag = false;
    }
    ReadUserPcList();
    LinuxShell("ifconfig lo 127.0.0.1");
    g.localip = AddrField(GetLocalIp());
    printf("locak Ip=%s\n", g.localip.c_str());

    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    cfg->ReadConfig();
    cfg->PrintConfig();
    cfg->SaveConfig();
    g.inputPort = static_cast<int>(strtol(cfg->GetConfig(SoftwareConfig::kUdpServerPort).c_str(), nullptr, 10));

    g.InputSocket = new UDPSocket;
    g.InputSocket->CreateUDPServer(kInputSocketPort, 1, true, true);
    g.curIp = kNoIp;
    g.curName = kNoIp;
    g.curOutIp = g.localip;

    int outNumber = static_cast<int>(strtol(cfg->GetConfig(SoftwareConfig::kOutNum).c_str(), nullptr, 10));
    printf("out number-->%d\n", outNumber);
    if (outNumber != 0) {
        // Every stored map, also those behind an empty id.
        for (unsigned id = SoftwareConfig::kOutIpmap0; id < SoftwareConfig::kIdLimit; ++id) {
            std::string value = cfg->GetConfig(id);
            if (value.empty()) continue;
            value = value.substr(0, 1023);
            printf("result-->%s\n", value.c_str());
            CreatOutIpMap(value);
            g.startFlag = false;
        }
        getCurrentInfo(nullptr, g.localip);
    }
    createHotKey(cfg->GetConfig(SoftwareConfig::kHotkeymap).substr(0, 2047), false);

    g.KvmSetSocket = new UDPSocket;
    g.KvmSetSocket->CreateUDPServer(kCommandPort, 0, false, true);
    g.KvmSetSocket->SetMulticastTTL(64);
    if (g.KvmSetSocket->AddMemberShip("224.168.1.1", "eth0", false, 9)) printf("add mlt:224.168.1.1\n");

    pthread_t tid = CreateThread(kvmSet, 0, 1, false, nullptr);
    if (tid) printf("thread tid-->%lu\n", static_cast<unsigned long>(tid));
    else printf("thread create error\n");
    if (CreateThread(viThr, 0, 1, false, nullptr)) printf("vi width and heigth thread create success\n");
    else printf("vi width and heigth thread create error");

    TimeCheckKeyEvent();
    return 0;
}

}  // namespace kestrow
