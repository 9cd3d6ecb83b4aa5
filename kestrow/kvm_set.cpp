// The command port, UDP 41236: seat modes, wall maps, pause, pointer moves
// and hotkeys from the KVM seat, and the link status request of a
// configuration tool.

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common_fun.h"
#include "inputevent.h"
#include "sender_rule.h"

namespace kestrow {
namespace {

std::string SenderOf(const sockaddr_in& from) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    return text;
}

// The seat commands change where every key and pointer report goes: only
// this box itself and the outputs of its own wall may give them.
bool MayCommand(const std::string& sender) {
    if (sender == kLocalHost || sender == G().localip) return true;
    for (const auto& [key, out] : G().outInfo_.out)
        if (out.ip.substr(0, out.ip.find('-')) == sender) return true;
    return false;
}

std::string DataOf(const std::string& text) {
    size_t amp = text.find('&');
    return amp == std::string::npos ? std::string() : text.substr(amp + 1);
}

class CommandPort {
public:
    explicit CommandPort(UDPSocket* socket) : socket_(socket), in_(Input()) {}

    void Handle(const std::string& text, const sockaddr_in& from);

private:
    void Relation(const std::string& text);
    void Details(const std::string& text);
    void Seq(const std::string& text, const sockaddr_in& from);
    void SendPointer() {
        uint8_t frame[kAbsFrameLen] = {0};
        in_->operationEvent(inputevent_::kPosition, G().curIp, nullptr, frame);
    }

    UDPSocket* socket_;
    std::shared_ptr<inputevent_> in_;
    std::string lastRelation_;
};

void CommandPort::Handle(const std::string& text, const sockaddr_in& from) {
    Globals& g = G();
    const std::string sender = SenderOf(from);
    printf("%s get data-->%s\n", sender.c_str(), text.c_str());
    std::lock_guard<std::recursive_mutex> lock(g.lock);
    if (text.compare(0, 5, "[seq]") == 0) {
        Seq(text, from);
        return;
    }
    if (!MayCommand(sender)) {
        printf("command from %s refused\n", sender.c_str());
        return;
    }
    if (text == "OSDQUIT") {
        printf("OSD QUIT\n");
        g.osdFlag = false;
    } else if (text == "OSDSTART") {
        printf("osdSet OSDSTART\n");
        in_->releaseKey();
        g.osdFlag = true;
    } else if (text == "PREVIEWQUIT") {
        printf("preview quit\n");
        in_->previewMode = false;
    } else if (text == "KVMQUIT") {
        printf("kvm quit\n");
        in_->kvmMode = false;
    } else if (text.compare(0, 8, "relation") == 0) {
        Relation(text);
    } else if (text.compare(0, 7, "details") == 0) {
        if (text.find('&') != std::string::npos) Details(text);
    } else if (text.compare(0, 6, "hotkey") == 0) {
        if (text.find('&') != std::string::npos) createHotKey(DataOf(text), true);
    } else if (text.compare(0, 5, "PAUSE") == 0) {
        printf("---osd pause---\n");
        in_->pauseFlag = true;
        in_->sendRelease();
    } else if (text.compare(0, 8, "CONTINUE") == 0) {
        in_->pauseFlag = false;
    } else if (text.compare(0, 3, "MTO") == 0) {
        int column = 0, row = 0;
        if (sscanf(text.c_str(), "MTO:%d,%d", &column, &row) != 2 || in_->MouseTo(column, row) == 0)
            printf("mouse to error\n");
    } else {
        printf("recv error osd command:%s\n", text.c_str());
    }
}

void CommandPort::Relation(const std::string& text) {
    Globals& g = G();
    if (text == lastRelation_) return;
    lastRelation_ = text.substr(0, 2047);
    if (text.find('&') == std::string::npos) return;
    if (text == "relation&0,0,0") {
        printf("stop kvm\n");
        g.curIp = kNoIp;
        g.curName = kNoIp;
        return;
    }
    osdIpMapSet(DataOf(text), "out", nullptr);
    G().currentInfo.inX = G().currentInfo.inY = 0;
    G().currentInfo.x = G().currentInfo.y = 0;
    g.startFlag = g.osdFlag;
    getCurrentInfo(nullptr, g.localip);
}

void CommandPort::Details(const std::string& text) {
    Globals& g = G();
    const std::string data = DataOf(text);
    if (text.size() > 48) G().currentInfo.x = G().currentInfo.y = 0;
    getTouchIp(text);
    in_->needSync = true;
    std::string ip;
    if (!g.startFlag) {
        uint32_t key = 0;
        osdIpMapSet(data, "in", &key);
        std::string outIp;
        getOsdOutIp(data, &outIp);
        printf("curOutIp:%s,osdGetIp:%s\n", g.curOutIp.c_str(), outIp.c_str());
        if (!g.osdFlag && outIp != g.curOutIp) return;
        uint32_t here = MapKey(G().currentInfo.outX, G().currentInfo.outY);
        in_->getCurrentInfo_(&here, true);
        g.curIp.clear();
        if (in_->GetCurInip(0, &ip)) g.curIp = AddrField(ip);
        printf("kvmset outIp:%s detail get curIp=%s\n", g.curOutIp.c_str(), g.curIp.c_str());
        printf("get current ip-->%s\n", g.curIp.c_str());
        SendPointer();
        return;
    }
    osdIpMapSet(data, "in", nullptr);
    getCurrentInfo(nullptr, g.localip);
    g.curIp.clear();
    g.curName.clear();
    if (in_->GetCurInip(0, &ip)) g.curIp = AddrField(ip);
    printf("kvmset get curName=%s curIp=%s\n", g.curName.c_str(), g.curIp.c_str());
    SendPointer();
    g.startFlag = false;
}

void CommandPort::Seq(const std::string& text, const sockaddr_in& from) {
    Globals& g = G();
    if (text.find("usb_link_device") == std::string::npos) return;
    char answer[64] = {0};
    snprintf(answer, sizeof answer, "[ack]\n[controlled]=%s\nusb_link_device=%d%d%d", g.localip.c_str(),
             in_->mouseNum, in_->keyNum, in_->touchNum);
    std::string target, replyIp;
    int replyPort = 0;
    if (!get_seq_ip(text, &target, &replyIp, &replyPort) || target != g.localip || g.localip.empty()) return;
    const std::string sender = SenderOf(from);
    if (replyPort == 0 || replyIp.empty()) {
        SendDatagram(socket_, sender, ntohs(from.sin_port), answer, sizeof answer);
    } else if (box::AnswerGoesToAsker(replyIp, sender)) {
        // Only to the asker's own address: the request must not aim the
        // answer at a third box.
        SendDatagram(socket_, replyIp, static_cast<unsigned>(replyPort), answer, sizeof answer);
    } else {
        printf("seq reply to %s refused\n", replyIp.c_str());
    }
}

}  // namespace

int get_seq_ip(const std::string& text, std::string* target, std::string* replyIp, int* replyPort) {
    std::vector<std::string> lines;
    SplitString(text, lines, "\n");
    if (lines.size() < 4) return 0;
    size_t eq = lines[1].find('=');
    *target = eq == std::string::npos ? std::string() : AddrField(lines[1].substr(eq + 1));
    if (lines[2].size() < 19) return 1;
    const std::string& line = lines[2];
    size_t eq3 = line.find('=');
    size_t colon = eq3 == std::string::npos ? std::string::npos : line.find(':', eq3 + 1);
    if (colon == std::string::npos) {
        // No port: the answer goes back to the asker.
        replyIp->clear();
        *replyPort = 0;
        return 1;
    }
    *replyIp = AddrField(line.substr(eq3 + 1, colon - eq3 - 1));
    long port = strtol(line.c_str() + colon + 1, nullptr, 10);
    *replyPort = port > 0 && port < 65536 ? static_cast<int>(port) : 0;
    return 1;
}

int getTouchIp(const std::string& text) {
    const std::string data = DataOf(text);
    size_t hash = data.find('#');
    std::string outIp = data.substr(0, hash);
    if (outIp != G().localip || hash == std::string::npos) {
        printf("not touch local ip\n");
        return 0;
    }
    std::string rest = data.substr(hash + 1);
    if (rest.compare(0, 4, "0,0,") != 0) {
        printf("not get 0,0 input ip\n");
        return 0;
    }
    if (text.size() < 49) {
        std::string input = rest.substr(4, rest.find('#', 4) == std::string::npos ? std::string::npos
                                                                                  : rest.find('#', 4) - 4);
        printf("get main touchIp=%s\n", input.c_str());
        return 1;
    }
    printf("not signal \n");
    return 0;
}

int getOsdOutIp(const std::string& text, std::string* out) {
    printf("get osd outIp:%s\n", text.c_str());
    *out = AddrField(text.substr(0, text.find('#')));
    return 1;
}

void HandleKvmSetDatagram(const std::string& text, const sockaddr_in& from) {
    // One port, as the thread keeps one: it remembers the last relation.
    static CommandPort port(G().KvmSetSocket);
    port.Handle(text, from);
}

void* kvmSet(void*) {
    Globals& g = G();
    CommandPort port(g.KvmSetSocket);
    char buffer[2048];
    for (;;) {
        memset(buffer, 0, sizeof buffer);
        long n = g.KvmSetSocket ? g.KvmSetSocket->RecvFrom(buffer, 2047) : -1;
        if (n == 0) continue;
        if (n < 0) {
            // A socket that cannot receive would spin: give it a moment.
            usleep(100000);
            continue;
        }
        std::string text(buffer, strnlen(buffer, static_cast<size_t>(n)));
        port.Handle(text, g.KvmSetSocket->GetClientSockaddr());
    }
    return nullptr;
}

}  // namespace kestrow
