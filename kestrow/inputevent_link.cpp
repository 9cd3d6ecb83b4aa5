// Lock-LED sync text and the link query to the input boxes.

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_clock.h"
#include "devices.h"
#include "inputevent.h"

namespace kestrow {

int inputevent_::syncLed(bool send) {
    if (ledKeyFd == -1) {
        printf("not get act key or not input ip\n");
        return 0;
    }
    // Room for the request's whole length: the LED bits fill at most this word.
    uint32_t word = 0;
    platform::DeviceIoctl(ledKeyFd, EVIOCGLED(sizeof word), &word);
    printf("get buff:0x%x\n", word);
    std::string text;
    if (word & (1u << LED_CAPSL)) {
        capsLockOn = 1;
        text = "out&capslock=on#";
    } else {
        capsLockOn = 0;
        text = "out&capslock=off#";
    }
    if (word & (1u << LED_NUML)) {
        numLockOn = 1;
        text += "numlock=on";
    } else {
        numLockOn = 0;
        text += "numlock=off";
    }
    if (send) SendToInput(text.data(), text.size());
    box::SleepMs(50);
    return 1;
}

namespace {

// A number of at most 4 characters after `key`, up to the next '&'.
// Sets *overrun when a fifth character follows that is not '&'.
bool ReadLinkNumber(const std::string& answer, const char* key, int* value, bool* overrun) {
    size_t at = answer.find(key);
    if (at == std::string::npos) return false;
    std::string rest = answer.substr(at + strlen(key));
    std::string digits = rest.substr(0, rest.find('&')).substr(0, 4);
    *value = static_cast<int>(strtol(digits.c_str(), nullptr, 10));
    size_t amp = rest.find('&');
    if ((amp == std::string::npos ? rest.size() : amp) > 4) *overrun = true;
    return true;
}

}  // namespace

int inputevent_::LinkQuery(UDPSocket* socket, bool immediate) {
    Globals& g = G();
    if (socket == nullptr || IsNoTarget(g.curIp)) return 0;
    const unsigned port = static_cast<unsigned>(g.inputPort + g.port_add);
    socket->readEmptySocket();
    SendDatagram(socket, g.curIp, port, "link", 4);
    char buf[64] = {0};
    long n = socket->RecvFrom(buf, 63);
    if (n <= 0) {
        if (immediate) printf("end get input info\n");
        return 0;
    }
    if (!immediate && g.is_user_ip) return 0;
    sockaddr_in from = socket->GetClientSockaddr();
    char sender[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    if (g.curIp != sender) {
        if (immediate)
            printf("now input ip %s port %d get error Ip %s port %d\n", g.curIp.c_str(), port, sender,
                   ntohs(from.sin_port));
        else
            printf("now input ip %s get error Ip %s\n", g.curIp.c_str(), sender);
        return 0;
    }
    std::string answer(buf, strnlen(buf, static_cast<size_t>(n)));
    printf("get ip:%s port:%d input echo:%s\n", sender, ntohs(from.sin_port), answer.c_str());
    currentCtl& c = G().currentInfo;
    int w = 0, h = g.YDOWN;
    bool overrun = false;
    if (!ReadLinkNumber(answer, "vi_w=", &w, &overrun)) {
        if (immediate) printf("end get input info\n");
        return 0;
    }
    bool hasHeight = ReadLinkNumber(answer, "vi_h=", &h, &overrun);
    if (immediate) {
        if (overrun) {
            g.XRIGHT = 1920;
            g.YDOWN = 1080;
        }
        if (hasHeight) printf("get vi w=%d,h=%d and cur x:%d y:%d\n", w, h, c.x, c.y);
    }
    // A size of 0 or less would collapse the pointer range: not a picture.
    const bool sizeOk = w > 0 && h > 0;
    if (sizeOk && (w != g.XRIGHT || h != g.YDOWN)) {
        float xpre = static_cast<float>(w) / static_cast<float>(g.XRIGHT);
        float ypre = static_cast<float>(h) / static_cast<float>(g.YDOWN);
        printf("xpre=%f\n", xpre);
        g.XRIGHT = w;
        c.x = static_cast<int>(static_cast<float>(c.x) * xpre);
        printf("ypre=%f\n", ypre);
        g.YDOWN = h;
        c.y = static_cast<int>(static_cast<float>(c.y) * ypre);
    }
    const int num = GetViNum(g.curIp);
    ViRecord& rec = g.vi_info[num];
    if (sizeOk) {
        if (!immediate) {
            if (rec.vi_w != w || rec.vi_h != h) {
                snprintf(rec.ip, sizeof rec.ip, "%s", g.curIp.c_str());
                rec.vi_w = w;
                rec.vi_h = h;
                printf("get vi w=%d,h=%d and cur x:%d y:%d\n", w, h, c.x, c.y);
            }
        } else if (num != 0) {
            snprintf(rec.ip, sizeof rec.ip, "%s", g.curIp.c_str());
            rec.vi_w = w;
            rec.vi_h = h;
            printf("save vi %s (%d,%d)", rec.ip, w, h);
        }
    }
    size_t mode = answer.find("kvm=");
    if (mode == std::string::npos) {
        if (immediate) printf("end get input info\n");
        return 0;
    }
    std::string kind = answer.substr(mode + 4, 3);
    if (kind == "rel" && !g.rel_enable) {
        if (immediate) printf("this input chip relation\n");
        c.x += 5;
        c.y += 5;
        uint8_t frame[kAbsFrameLen] = {0};
        operationEvent(kPosition, g.curIp, nullptr, frame);
        g.rel_enable = true;
    } else if (kind == "abs" && g.rel_enable) {
        if (immediate) printf("this input chip abslation\n");
        g.rel_enable = false;
    }
    if (!immediate) {
        if ((rec.rel != 0) != g.rel_enable) {
            snprintf(rec.ip, sizeof rec.ip, "%s", g.curIp.c_str());
            rec.rel = g.rel_enable ? 1 : 0;
            printf("get %s vi rel :%d\n", g.curIp.c_str(), rec.rel);
        }
    } else {
        rec.rel = g.rel_enable ? 1 : 0;
        printf("save %s vi rel :%d", g.curIp.c_str(), rec.rel);
        printf("end get input info\n");
    }
    return 1;
}

int inputevent_::getChipVersion() { return LinkQuery(G().InputSocket, true); }

int inputevent_::TimegetChipVersion(UDPSocket* socket) { return LinkQuery(socket, false); }

void* viThr(void*) {
    auto* socket = new UDPSocket;  // lives as long as the thread, the whole process
    socket->CreateUDPServer(kLinkSocketPort, 1, true, true);
    std::shared_ptr<inputevent_> in = Input();
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(G().lock);
            if (G().curIp.compare(0, 7, kNoIp) != 0 && !G().curIp.empty()) in->TimegetChipVersion(socket);
        }
        box::SleepMs(5000);
    }
    return nullptr;
}

}  // namespace kestrow
