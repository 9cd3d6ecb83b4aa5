// Control-right arbitration: which seat holds the right to type into the
// computer behind this box, with its priority and up to eight output boxes;
// the announcements to the seats and the heartbeat of the holder's outputs.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_clock.h"
#include "singleton.h"
#include "software_config.h"
#include "tolvane.h"

namespace tolvane {

namespace {

std::shared_ptr<SoftwareConfig> Cfg() { return Singleton<SoftwareConfig>::instance(); }

// The seat box of a holder name "<address>-<user>": the text before the
// first '-', at most 15 characters.
std::string SeatOf(const char* name) {
    std::string n(name);
    return n.substr(0, n.find('-')).substr(0, 15);
}

void Copy(char* dst, size_t size, const char* src) {
    strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

long SendText(UDPSocket* sock, const std::string& ip, unsigned port, const char* text, long len) {
    if (sock == nullptr) return -1;
    return sock->SendTo(ip.c_str(), port, text, len);
}

std::string ConnectAnnouncement(const char* name, int per) {
    char text[128];
    snprintf(text, sizeof text, "connect|%s|1|%s|%d", S().curLocalIp, name, per);
    return text;
}

std::string DisconnectAnnouncement(const char* name, int per) {
    char text[128];
    snprintf(text, sizeof text, "disconnect|%s|0|%s|%d", S().curLocalIp, name, per);
    return text;
}

void Multicast(const std::string& text) {
    SendText(S().multiSocket, kRightGroup, kRightPort, text.c_str(), static_cast<long>(text.size()));
}

void ClearRecordLocked() {
    State& s = S();
    s.curtInfo = CURRENTINFO{};
    s.curLink_num = 0;
}

// The holder leaves: what its seat still held down (a hotkey's Ctrl, a
// dragged button) would stay held on the computer, for its releases no
// longer pass the filter. Called after the record is cleared, so nothing
// of the old holder's is typed after the release.
void LetGoOfTheComputer() {
    State& s = S();
    ReleaseHeldInput(s.multiSocket, static_cast<unsigned>(str2int(Cfg()->GetConfig(SoftwareConfig::kUdpServerPort))));
}

// Persists the eight slots as they stand (an empty slot as "0.0.0.0"), so
// that no address of a former holder comes back at the next start.
void SaveAllSlotsLocked() {
    State& s = S();
    auto cfg = Cfg();
    for (int i = 0; i < kMaxOutputs; ++i) {
        const char* ip = s.curtInfo.link[i] ? s.curtInfo.curOutIp[i] : "0.0.0.0";
        cfg->SetConfig(static_cast<SoftwareConfig::SoftWareConfigID>(SoftwareConfig::kConnectIp0 + i), ip);
    }
}

// One more output for the holder, persisted; false (and nothing changed)
// when eight are linked already.
bool AddOutputLocked(const char* ip) {
    State& s = S();
    if (s.curLink_num >= kMaxOutputs) {
        printf("[%s]-%d: output link number over max:8,connect error\n", __func__, __LINE__);
        return false;
    }
    unsigned slot = s.curLink_num;
    Copy(s.curtInfo.curOutIp[slot], sizeof s.curtInfo.curOutIp[slot], ip);
    s.curtInfo.link[slot] = 1;
    saveLinkInfo(slot, false);
    ++s.curLink_num;
    return true;
}

struct Request {
    char name[32] = {0};
    char ip[16] = {0};
    int per = 0;
    int fields = 0;
};

Request ParseRequest(const char* text) {
    char copy[257] = {0};
    Copy(copy, sizeof copy, text);
    changeChar(copy);
    Request r;
    char word[257];
    r.fields = sscanf(copy, "%256s %31s %15s %d", word, r.name, r.ip, &r.per);
    return r;
}

}  // namespace

int changeChar(char* data) {
    for (; *data; ++data) {
        if (*data == '|') *data = ' ';
    }
    return 1;
}

bool IsLinkedOutput(const std::string& ip) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.linkMutex);
    for (unsigned i = 0; i < s.curLink_num && i < kMaxOutputs; ++i) {
        if (ip == s.curtInfo.curOutIp[i]) return true;
    }
    return false;
}

bool saveLinkInfo(unsigned num, bool userFlag) {
    State& s = S();
    if (num > 7) {
        printf("[%s]-%d: output link number over max:8,connect error\n", __func__, __LINE__);
        return false;
    }
    auto cfg = Cfg();
    if (userFlag) {
        cfg->SetConfig(SoftwareConfig::kConnectName, s.curtInfo.curName);
        cfg->SetConfig(SoftwareConfig::kConnectPer, std::to_string(s.curtInfo.curOutPre));
    }
    cfg->SetConfig(static_cast<SoftwareConfig::SoftWareConfigID>(SoftwareConfig::kConnectIp0 + num),
                   s.curtInfo.curOutIp[num]);
    return cfg->SaveConfig();
}

int disconnectSaveInfo() {
    auto cfg = Cfg();
    cfg->SetConfig(SoftwareConfig::kConnectName, "0");
    cfg->SetConfig(SoftwareConfig::kConnectPer, "0");
    for (int i = 0; i < kMaxOutputs; ++i)
        cfg->SetConfig(static_cast<SoftwareConfig::SoftWareConfigID>(SoftwareConfig::kConnectIp0 + i), "0.0.0.0");
    cfg->SaveConfig();
    return 1;
}

int iniCurrentInfo() {
    State& s = S();
    auto cfg = Cfg();
    {
        std::lock_guard<std::mutex> lock(s.linkMutex);
        ClearRecordLocked();
        std::string name = cfg->GetConfig(SoftwareConfig::kConnectName);
        if (name == "0") {
            printf("---no user---\n");
        } else {
            Copy(s.curtInfo.curName, sizeof s.curtInfo.curName, name.c_str());
            s.curtInfo.curOutPre = str2int(cfg->GetConfig(SoftwareConfig::kConnectPer));
            for (int i = 0; i < kMaxOutputs; ++i) {
                std::string ip =
                    cfg->GetConfig(static_cast<SoftwareConfig::SoftWareConfigID>(SoftwareConfig::kConnectIp0 + i));
                if (ip.compare(0, 7, "0.0.0.0") == 0 || ip.size() < 7) break;
                unsigned slot = s.curLink_num;
                Copy(s.curtInfo.curOutIp[slot], sizeof s.curtInfo.curOutIp[slot], ip.c_str());
                printf("get ini file output ip-->%s\n", s.curtInfo.curOutIp[slot]);
                s.curtInfo.link[slot] = 1;
                ++s.curLink_num;
            }
        }
    }
    std::string model = cfg->GetConfig(SoftwareConfig::kChipModel);
    printf("this chip set %s\n", model.c_str());
    if (model.compare(0, 3, "rel") == 0) s.rel_enable = true;
    else if (model.compare(0, 3, "abs") == 0) s.rel_enable = false;
    return 1;
}

int connectNew(const char* name, const char* ip, int per) {
    State& s = S();
    std::string announcement = ConnectAnnouncement(name, per);
    std::lock_guard<std::mutex> lock(s.linkMutex);
    if (s.curLink_num > 0) {
        std::string previous = SeatOf(s.curtInfo.curName);
        SendText(s.multiSocket, previous, kRightPort, announcement.c_str(), static_cast<long>(announcement.size()));
        printf("--->send %s data %s\n", previous.c_str(), announcement.c_str());
        // Every output of the former holder goes: any of them left linked
        // could still type into the computer.
        ClearRecordLocked();
        LetGoOfTheComputer();
    }
    unsigned slot = 0;
    Copy(s.curtInfo.curName, sizeof s.curtInfo.curName, name);
    Copy(s.curtInfo.curOutIp[slot], sizeof s.curtInfo.curOutIp[slot], ip);
    s.curtInfo.link[slot] = 1;
    s.curtInfo.curOutPre = per;
    std::string seat = SeatOf(name);
    SendText(s.multiSocket, seat, kRightPort, announcement.c_str(), static_cast<long>(announcement.size()));
    printf("--->send %s data %s\n", seat.c_str(), announcement.c_str());
    SaveAllSlotsLocked();
    saveLinkInfo(slot, true);
    s.curLink_num = slot + 1;
    return 1;
}

int perLowerCurnt(const char* name) {
    State& s = S();
    char text[64] = {0};
    {
        std::lock_guard<std::mutex> lock(s.linkMutex);
        snprintf(text, sizeof text, "connect|%s|1|%s|%d", s.curLocalIp, s.curtInfo.curName, s.curtInfo.curOutPre);
    }
    std::string seat = SeatOf(name);
    SendText(s.multiSocket, seat, kRightPort, text, sizeof text);
    printf("--->send %s data %s\n", seat.c_str(), text);
    return 1;
}

int disconnectUserConnectNew(const char* name, const char* ip, int per, bool useFlag) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.linkMutex);
    if (useFlag) {
        s.curLink_num = 0;
        Multicast(DisconnectAnnouncement(s.curtInfo.curName, s.curtInfo.curOutPre));
        ClearRecordLocked();
        LetGoOfTheComputer();
    }
    Copy(s.curtInfo.curName, sizeof s.curtInfo.curName, name);
    unsigned slot = s.curLink_num;
    Copy(s.curtInfo.curOutIp[slot], sizeof s.curtInfo.curOutIp[slot], ip);
    s.curtInfo.link[slot] = 1;
    s.curtInfo.curOutPre = per;
    std::string announcement = ConnectAnnouncement(name, per);
    Multicast(announcement);
    printf("send ---->%s\n", announcement.c_str());
    SaveAllSlotsLocked();
    saveLinkInfo(slot, true);
    ++s.curLink_num;
    return 1;
}

int applyUser(const char* linkName) {
    State& s = S();
    char request[128];
    snprintf(request, sizeof request, "apply|%s|%s", s.curLocalIp, linkName);
    std::vector<std::string> outputs;
    {
        std::lock_guard<std::mutex> lock(s.linkMutex);
        for (unsigned i = 0; i < s.curLink_num && i < kMaxOutputs; ++i)
            if (s.curtInfo.link[i]) outputs.emplace_back(s.curtInfo.curOutIp[i]);
    }
    UDPSocket* sock = s.applySocket;
    if (sock == nullptr) return 2;
    sock->delRcvBuff();
    for (const std::string& ip : outputs) SendText(sock, ip, kRightPort, request, static_cast<long>(strlen(request)));

    // One 10 s budget for the decision; datagrams that are no decision of
    // one of the holder's outputs do not end it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (std::chrono::steady_clock::now() >= end) break;
        char answer[65] = {0};
        long n = sock->RecvFrom(answer, 64);
        if (n == 0) break;
        if (n < 0) continue;
        std::string from = sock->GetClientSocketIP();
        printf("[%s]-%d: apply rcv:data-->%s  end\n", __func__, __LINE__, answer);
        bool fromOutput = false;
        for (const std::string& ip : outputs) fromOutput = fromOutput || ip == from;
        if (!fromOutput) {
            printf("apply answer from %s, not an output of the holder, ignored\n", from.c_str());
            continue;
        }
        if (strncmp(answer, "reply", 5) != 0) {
            printf("echo error data-->%s\n", answer);
            return -1;
        }
        changeChar(answer);
        char word[65], ip[16], name[32];
        int decision = -1;
        if (sscanf(answer, "%64s %15s %31s %d", word, ip, name, &decision) < 4) {
            printf("apply reply without a decision, ignored\n");
            continue;
        }
        if (decision == 0) {
            printf("apply echo refused\n");
            return 0;
        }
        return 1;
    }
    printf("[%s]-%d: apply timeout\n", __func__, __LINE__);
    return 2;
}

void ConnectCommand(const char* text, const std::string& sender) {
    State& s = S();
    Request r = ParseRequest(text);
    if (r.fields < 3) return;
    if (SeatOf(r.name) != sender) {
        printf("connect for %s from %s refused: not its seat\n", r.name, sender.c_str());
        return;
    }
    unsigned count;
    bool same;
    int held;
    {
        std::lock_guard<std::mutex> lock(s.linkMutex);
        count = s.curLink_num;
        same = strcmp(r.name, s.curtInfo.curName) == 0;
        held = s.curtInfo.curOutPre;
    }
    if (count == 0) {
        connectNew(r.name, r.ip, r.per);
        return;
    }
    if (same) {
        std::lock_guard<std::mutex> lock(s.linkMutex);
        for (int i = 0; i < kMaxOutputs; ++i) {
            if (strcmp(s.curtInfo.curOutIp[i], r.ip) == 0) {
                printf("[%s]-%d: check same output ip in linkmap\n", __func__, __LINE__);
                return;
            }
        }
        if (AddOutputLocked(r.ip))
            printf("connect name:%s,ip:%s,pre:%d  success\n", r.name, r.ip, s.curtInfo.curOutPre);
        return;
    }
    if (r.per < held) {
        perLowerCurnt(r.name);
        return;
    }
    connectNew(r.name, r.ip, r.per);
    printf("connect name:%s,ip:%s,pre:%d  success\n", r.name, r.ip, r.per);
}

void ApplyCommand(const char* text, const std::string&) {
    State& s = S();
    Request r = ParseRequest(text);
    if (r.fields < 3) return;
    printf("get name:%s ip:%s per:%d\n", r.name, r.ip, r.per);
    unsigned count;
    bool same;
    int held;
    {
        std::lock_guard<std::mutex> lock(s.linkMutex);
        count = s.curLink_num;
        same = strcmp(r.name, s.curtInfo.curName) == 0;
        held = s.curtInfo.curOutPre;
    }
    if (count == 0) {
        disconnectUserConnectNew(r.name, r.ip, r.per, false);
        return;
    }
    if (same) {
        std::lock_guard<std::mutex> lock(s.linkMutex);
        AddOutputLocked(r.ip);
        return;
    }
    if (held < r.per) {
        disconnectUserConnectNew(r.name, r.ip, r.per, true);
        return;
    }
    int result = applyUser(r.name);
    const char* decision = result == 1 ? "1" : result == 2 ? "2" : result == 0 ? "0" : nullptr;
    if (decision == nullptr) return;
    char answer[64];
    snprintf(answer, sizeof answer, "reply|%s|%s", s.curLocalIp, decision);
    SendText(s.commandSocket, r.ip, kRightPort, answer, static_cast<long>(strlen(answer)));
    if (result == 1) disconnectUserConnectNew(r.name, r.ip, r.per, true);
}

void DisconnectCommand(const char* text, const std::string& sender) {
    State& s = S();
    Request r = ParseRequest(text);
    if (r.fields < 2) return;
    if (SeatOf(r.name) != sender) {
        printf("disconnect for %s from %s refused: not its seat\n", r.name, sender.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(s.linkMutex);
    if (strcmp(r.name, s.curtInfo.curName) != 0) return;
    Multicast(DisconnectAnnouncement(s.curtInfo.curName, s.curtInfo.curOutPre));
    printf("disconnect name:%s\n ", r.name);
    ClearRecordLocked();
    LetGoOfTheComputer();
    disconnectSaveInfo();
}

std::string QueryAnswer() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.linkMutex);
    char text[128];
    snprintf(text, sizeof text, "query|%s|%d|%s|%d", s.curLocalIp, s.curLink_num > 0 ? 1 : 0, s.curtInfo.curName,
             s.curtInfo.curOutPre);
    return text;
}

namespace {

// One heartbeat to an output and the wait for its own answer; true when
// that output answered "ackheart" within 3 s.
bool HeartbeatTry(const std::string& ip) {
    State& s = S();
    UDPSocket* sock = s.htBeatSocket;
    sock->SendTo(ip.c_str(), kSeatPort, "heart", 5);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        char answer[33] = {0};
        long n = sock->RecvFrom(answer, 32);
        if (n == 0) return false;
        if (n > 0 && n == 8 && memcmp(answer, "ackheart", 8) == 0) {
            if (sock->GetClientSocketIP() == ip) {
                printf("heartBeat rcv %s\n", answer);
                return true;
            }
            printf("ackheart from %s while waiting for %s, ignored\n", sock->GetClientSocketIP().c_str(), ip.c_str());
        } else if (n > 0) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

std::string SlotAddress(int i) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.linkMutex);
    if (s.curLink_num == 0 || !s.curtInfo.link[i]) return "";
    std::string ip = s.curtInfo.curOutIp[i];
    if (ip.size() <= 6 || ip == "0.0.0.0") return "";
    return ip;
}

}  // namespace

bool timeOutCheck(int i) {
    std::string ip = SlotAddress(i);
    return !ip.empty() && HeartbeatTry(ip);
}

void* checkConnect(void*) {
    State& s = S();
    s.htBeatSocket = new UDPSocket;
    s.htBeatSocket->CreateUDPServer(kHeartbeatPort, 3, true, true);
    s.enHtBeatSocket = true;
    for (;;) {
        for (int i = 0; i < kMaxOutputs; ++i) {
            std::string ip = SlotAddress(i);
            if (ip.empty()) continue;
            printf("[%s]-%d: send to output:%s heartbeat\n", __func__, __LINE__, ip.c_str());
            bool answered = HeartbeatTry(ip) || timeOutCheck(i);
            std::lock_guard<std::mutex> lock(s.linkMutex);
            if (answered) {
                if (s.curtInfo.curOutPre == 0) s.curtInfo.curOutPre = s.curtInfo.heartPre;
            } else {
                if (s.curtInfo.curOutPre != 0) {
                    s.curtInfo.heartPre = s.curtInfo.curOutPre;
                    s.curtInfo.curOutPre = 0;
                }
                printf("not get out %s heartbeat\n", ip.c_str());
            }
        }
        box::SleepMs(30000);
    }
    return nullptr;
}

}  // namespace tolvane
