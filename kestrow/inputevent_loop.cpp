// The input thread's event loop: mouse and touch handling, pointer reports,
// user PC packets and the release reports.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_clock.h"
#include "common_fun.h"
#include "devices.h"
#include "inputevent.h"
#include "singleton.h"

namespace kestrow {
namespace {

int64_t EventMs(const input_event& ev) {
    return static_cast<int64_t>(ev.input_event_sec) * 1000 + ev.input_event_usec / 1000;
}

void SetAbsHeader(uint8_t* frame) {
    frame[0] = 0x57;
    frame[1] = 0xAB;
    frame[2] = 0x04;
    frame[3] = 0x01;
}

// Buttons of an absolute frame from a button event; BTN_TOUCH counts as
// the left button when `touch` is set.
void ApplyButton(uint8_t* buttons, const input_event& ev, bool touch) {
    int code = ev.code;
    if (touch && code == BTN_TOUCH) code = BTN_LEFT;
    if (code != BTN_LEFT && code != BTN_RIGHT && code != BTN_MIDDLE) return;
    if (ev.value == 0) {
        *buttons = 0;
        return;
    }
    *buttons |= static_cast<uint8_t>(code == BTN_LEFT ? 1 : code == BTN_RIGHT ? 2 : 4);
}

void* InputCtrl(void* arg) {
    auto* in = static_cast<inputevent_*>(arg);
    in->openInputFd();
    printf("open event ok\n");
    in->check_input_event();
    if (in->listenInputFd() == 0) printf("hot input event\n");
    return nullptr;
}

}  // namespace

std::shared_ptr<inputevent_> Input() { return Singleton<inputevent_>::instance(); }

inputevent_::inputevent_() {
    static const uint8_t released[kKeyFrameLen] = {0x57, 0xAB, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t parked[kAbsFrameLen] = {0x57, 0xAB, 0x04, 0x01, 0x00, 0xFF, 0x03, 0, 0, 0};
    memcpy(releasedKeyFrame, released, sizeof released);
    memcpy(parkedMouseFrame, parked, sizeof parked);
    memset(relMouseFrame, 0, sizeof relMouseFrame);
    for (int i = 0; i < 16; ++i) keyFd[i] = mouseFd[i] = touchFd[i] = -1;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

inputevent_::~inputevent_() {
    StopInputThread();
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool inputevent_::StartInputThread() {
    threadEnded_ = false;
    // Joinable: the watcher waits for the old thread before it touches the
    // device table again.
    pthread_t id = CreateThread(
        [](void* arg) -> void* {
            auto* self = static_cast<inputevent_*>(arg);
            InputCtrl(self);
            self->threadEnded_ = true;
            return nullptr;
        },
        0, 1, false, this);
    if (id == 0) {
        printf("thread create error\n");
        return false;
    }
    nativeThread_ = id;
    threadRunning_ = true;
    return true;
}

void inputevent_::StopInputThread() {
    if (!threadRunning_) return;
    uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) printf("input thread wake error\n");
    pthread_join(nativeThread_, nullptr);
    uint64_t drained = 0;
    if (read(wakeFd_, &drained, sizeof drained) < 0) {
        // Nothing pending: the thread ended by itself.
    }
    threadRunning_ = false;
    threadEnded_ = false;
}

void inputevent_::ResetLoopState() {
    memset(keyFrame_, 0, sizeof keyFrame_);
    memset(keyName_, 0, sizeof keyName_);
    memset(pointerFrame_, 0, sizeof pointerFrame_);
    memset(touchFrame_, 0, sizeof touchFrame_);
    memset(seatFrame_, 0, sizeof seatFrame_);
    memset(triple_, 0, sizeof triple_);
    lastPressMs_ = 0;
    hotkeyConsumed_ = false;
    lockKeySeen_ = false;
    firstKeyEvent_ = true;
    tapPending_ = false;
    lastTapMs_ = 0;
    touchDownMs_ = 0;
    firstX_ = firstY_ = 0;
    longPressArmed_ = true;
}

void inputevent_::SendTo(const char* ip, unsigned port, const void* data, size_t length) {
    SendDatagram(G().KvmSetSocket, ip ? ip : "", port, data, length);
}

void inputevent_::SendKeyToInput(const uint8_t* frame) {
    if (G().is_user_ip) user_send_mk(kKey, nullptr, frame);
    else SendToInput(frame, kKeyFrameLen);
}

void inputevent_::ResyncIfNeeded(const char* message) {
    Globals& g = G();
    if (!needSync || g.is_user_ip) return;
    printf("%s\n", message);
    // Before any keyboard has spoken there are no lock lights to send; the
    // sync stays due for the first key instead of being lost.
    if (!syncLed(true)) return;
    getChipVersion();
    needSync = false;
    memset(keyFrame_, 0, kKeyFrameLen);
    memset(keyName_, 0, sizeof keyName_);
}

int inputevent_::ReadEvent(int fd, input_event* event) {
    ssize_t n = read(fd, event, sizeof *event);
    return static_cast<int>(n);
}

int inputevent_::listenInputFd() {
    Globals& g = G();
    printf("======>start listenInput<======\n");
    listenAlive = true;
    ResetLoopState();
    memset(groupKey, 0, sizeof groupKey);

    // Rebuilt at every pass in the box's code; the lists do not change while
    // this loop runs (the watcher stops it first), so once is enough here.
    watchFds_.clear();
    watchFds_.push_back({wakeFd_, POLLIN, 0});
    for (int i = 0; i < keyNum; ++i) {
        if (keyFd[i] < 0) printf("error key fd-->%s\n", keyName[i].c_str());
        else watchFds_.push_back({keyFd[i], POLLIN, 0});
    }
    for (int i = 0; i < mouseNum; ++i) {
        if (mouseFd[i] < 0) printf("error mouse fd-->%s\n", mouseName[i].c_str());
        else watchFds_.push_back({mouseFd[i], POLLIN, 0});
    }
    for (int i = 0; i < touchNum; ++i) {
        if (touchFd[i] < 0) printf("error mouse fd-->%s\n", touchName[i].c_str());
        else watchFds_.push_back({touchFd[i], POLLIN, 0});
    }

    {
        std::lock_guard<std::recursive_mutex> lock(g.lock);
        std::string ip;
        g.curIp.clear();
        if (GetCurInip(0, &ip)) g.curIp = AddrField(ip);
        printf("get(0x%x,0x%x) output(%d,%d) location:%d,%d-->%s   input locationt:%d,%d--->%s\n", G().currentInfo.x,
               G().currentInfo.y, G().currentInfo.output.inCols, G().currentInfo.output.inRows, G().currentInfo.outX,
               G().currentInfo.outY, G().currentInfo.output.ip.c_str(), G().currentInfo.inX, G().currentInfo.inY, g.curIp.c_str());
        if (!g.osdFlag && !previewMode && !kvmMode) ResyncIfNeeded("out set sync");
    }

    auto ready = [this](int fd) {
        for (const pollfd& p : watchFds_)
            if (p.fd == fd) return p.revents != 0;
        return false;
    };

    for (;;) {
        for (pollfd& p : watchFds_) p.revents = 0;
        int n = poll(watchFds_.data(), watchFds_.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            printf("select error--->%d\n", n);
            listenAlive = false;
            return 0;
        }
        if (watchFds_[0].revents) {
            // The watcher wants the devices back.
            listenAlive = false;
            return 1;
        }
        std::lock_guard<std::recursive_mutex> lock(g.lock);
        for (int i = 0; i < mouseNum; ++i) {
            if (mouseFd[i] < 0 || !ready(mouseFd[i])) continue;
            bool routing = !g.osdFlag && !previewMode && !kvmMode && !pauseFlag;
            if (routing) {
                if (!RoutingMouse(i)) return 0;
            } else {
                SeatMouse(i);
            }
        }
        for (int i = 0; i < keyNum; ++i) {
            if (keyFd[i] < 0 || !ready(keyFd[i])) continue;
            if (!KeyStep(i)) return 0;
        }
        for (int i = 0; i < touchNum; ++i) {
            if (touchFd[i] < 0 || !ready(touchFd[i])) continue;
            if (!g.osdFlag && !previewMode && !kvmMode) {
                if (!TouchStep(i)) return 0;
            } else {
                input_event dropped{};
                ReadEvent(touchFd[i], &dropped);
            }
        }
    }
}

bool inputevent_::RoutingMouse(int index) {
    Globals& g = G();
    currentCtl& c = G().currentInfo;
    int n = ReadEvent(mouseFd[index], &mouseEvent);
    ResyncIfNeeded("osd change signal need locks sync");
    if (n < static_cast<int>(sizeof(input_event))) {
        printf("read mouse input error--->%d len %d\n", index, n);
        listenAlive = false;
        return false;
    }
    memset(seatFrame_, 0, sizeof seatFrame_);
    const input_event& ev = mouseEvent;
    const int v = ev.value;
    if (ev.type == EV_SYN) {
        operationEvent(kPosition, g.curIp, nullptr, pointerFrame_);
    } else if (ev.type == EV_REL && ev.code == REL_X) {
        if (g.rel_enable) {
            relDx += v;
            if (!g.qtFlag) osdDx += v;
            c.x += v;
        } else {
            if (!g.qtFlag) osdDx += v;
            c.x += v;
            if (c.x > g.XRIGHT) slideScreenRight();
            else if (c.x < 0) slideScreenLeft();
        }
        if (c.x >= g.XRIGHT) c.x = g.XRIGHT;
    } else if (ev.type == EV_REL && ev.code == REL_Y) {
        bool changed = true;
        if (g.rel_enable) {
            relDy += v;
            if (!g.qtFlag) {
                osdDy += v;
                c.y += v;
            } else {
                changed = false;
            }
        } else {
            if (!g.qtFlag) osdDy += v;
            c.y += v;
            if (c.y < 0) slideScreenUp();
            else if (c.y >= g.YDOWN) slideScreenDown();
        }
        if (changed && c.y >= g.YDOWN) c.y = g.YDOWN;
    } else if (ev.type == EV_REL && ev.code == REL_WHEEL) {
        operationEvent(kPosition, g.curIp, &ev, pointerFrame_);
    } else if (ev.type != EV_REL && (ev.code & 0x100)) {
        operationEvent(kButton, g.curIp, &ev, pointerFrame_);
    }
    return true;
}

void inputevent_::SeatMouse(int index) {
    Globals& g = G();
    int n = ReadEvent(mouseFd[index], &mouseEvent);
    if (n < static_cast<int>(sizeof(input_event)) || g.qtFlag) return;
    const input_event& ev = mouseEvent;
    auto build = [&](int wheel) {
        seatFrame_[0] = 0x57;
        seatFrame_[1] = 0xAB;
        seatFrame_[2] = 0x02;
        seatFrame_[4] = static_cast<uint8_t>(osdDx & 0xFF);
        seatFrame_[5] = static_cast<uint8_t>(osdDy & 0xFF);
        seatFrame_[6] = static_cast<uint8_t>(wheel & 0xFF);
    };
    if (ev.type == EV_REL && ev.code == REL_X) {
        osdDx += ev.value;
    } else if (ev.type == EV_REL && ev.code == REL_Y) {
        osdDy += ev.value;
    } else if (ev.type == EV_REL && ev.code == REL_WHEEL) {
        build(ev.value);
        SendTo(kLocalHost, kSeatPort, seatFrame_, kRelFrameLen);
        printf("send mouse wheel 0x%d\n", ev.value);
    } else if (ev.type == EV_SYN) {
        build(0);
        SendTo(kLocalHost, kSeatPort, seatFrame_, kRelFrameLen);
        osdDx = osdDy = 0;
    } else if (ev.type != EV_REL && (ev.code & 0x100)) {
        uint8_t bit = ev.code == BTN_RIGHT ? 2 : ev.code == BTN_MIDDLE ? 4 : ev.code == BTN_LEFT ? 1 : 0;
        if (bit) {
            if (ev.value) seatFrame_[3] |= bit;
            else seatFrame_[3] = 0;
        }
    }
}

bool inputevent_::TouchStep(int index) {
    Globals& g = G();
    currentCtl& c = G().currentInfo;
    int n = ReadEvent(touchFd[index], &touchEvent);
    if (n < static_cast<int>(sizeof(input_event)) || pauseFlag) {
        printf("read touch error\n");
        listenAlive = false;
        return false;
    }
    const input_event& ev = touchEvent;
    const int64_t ms = EventMs(ev);
    auto sendTouch = [&] { operationEvent(kSendAbs, g.curIp, nullptr, touchFrame_); };
    if (ev.code == BTN_RIGHT && ev.value == 1) {
        printf("get button right\n");
        touchFrame_[4] = 2;
        sendTouch();
        touchFrame_[4] = 0;
        sendTouch();
        longPressArmed_ = false;
        firstX_ = firstY_ = 0;
        return true;
    }
    if (ev.type == EV_SYN) {
        if (touchFrame_[0] != 0) sendTouch();
    } else if (ev.type == EV_ABS) {
        // A panel of no known kind has no range: its coordinates are taken
        // as pixels rather than divided by nothing.
        if (ev.code == ABS_X) {
            int v = ev.value;
            if (touchType == 3) v = v >= 182 ? v - 182 : 0;
            c.x = touchMaxX > 0 ? static_cast<int>(static_cast<int64_t>(g.XRIGHT) * v / touchMaxX) : v;
            if (touchType == 3 && ev.value < 182) c.x = 0;
            if (firstX_ == 0) {
                firstX_ = c.x;
                printf("x get-->%d\n", c.x);
            }
        } else if (ev.code == ABS_Y) {
            int v = ev.value;
            if (touchType == 3) v = v >= 299 ? v - 299 : 0;
            c.y = touchMaxY > 0 ? static_cast<int>(static_cast<int64_t>(g.YDOWN) * v / touchMaxY) : v;
            if (touchType == 3 && ev.value < 299) c.y = 0;
            if (firstY_ == 0) {
                firstY_ = c.y;
                printf("y get-->%d\n", c.y);
            }
        }
        operationEvent(kTouchPosition, g.curIp, &ev, touchFrame_);
        if (!tpV06 && longPressArmed_ && firstX_ != 0 && firstY_ != 0 && std::llabs(ms - touchDownMs_) > 500) {
            int dx = std::abs(c.x - firstX_), dy = std::abs(c.y - firstY_);
            printf("mv(%d,%d)\n", dx, dy);
            if (dx <= 15 && dy <= 15) {
                printf("RIGHT BTN\n");
                longPressArmed_ = false;
                touchFrame_[4] = 2;
                sendTouch();
                box::SleepMs(20);
                touchFrame_[4] = 0;
                sendTouch();
            }
        }
    } else if (ev.type == EV_KEY) {
        operationEvent(kTouchButton, g.curIp, &ev, touchFrame_);
        if (ev.value == 1) {
            touchDownMs_ = ms;
            if (tapPending_ && std::llabs(ms - lastTapMs_) < 300) {
                sendTouch();
                touchFrame_[4] = 0;
                sendTouch();
                touchFrame_[4] = 1;
                sendTouch();
                touchFrame_[4] = 0;
                sendTouch();
                tapPending_ = false;
            } else {
                tapPending_ = true;
                lastTapMs_ = ms;
            }
            longPressArmed_ = true;
        } else {
            longPressArmed_ = false;
            firstX_ = firstY_ = 0;
        }
    }
    return true;
}

int inputevent_::getInputMouseLocation(uint8_t* frame) {
    Globals& g = G();
    const uint16_t x = static_cast<uint16_t>(G().currentInfo.x);
    const uint16_t y = static_cast<uint16_t>(G().currentInfo.y);
    frame[5] = static_cast<uint8_t>(x & 0xFF);
    frame[6] = static_cast<uint8_t>(x >> 8);
    frame[7] = static_cast<uint8_t>(y & 0xFF);
    frame[8] = static_cast<uint8_t>(y >> 8);
    if (g.rel_enable) {
        relMouseFrame[0] = 0x57;
        relMouseFrame[1] = 0xAB;
        relMouseFrame[2] = 0x02;
        relMouseFrame[3] = frame[4];
        relMouseFrame[4] = static_cast<uint8_t>(relDx & 0xFF);
        relMouseFrame[5] = static_cast<uint8_t>(relDy & 0xFF);
        relMouseFrame[6] = frame[9];
        relDx = relDy = 0;
    }
    return 1;
}

int inputevent_::operationEvent(int kind, const std::string& ip, const input_event* event, uint8_t* frame) {
    Globals& g = G();
    if (event) printf("is wheel\n");
    const unsigned port = static_cast<unsigned>(g.inputPort + g.port_add);
    auto send = [&](int userKind) {
        if (IsNoTarget(ip)) return;
        if (g.is_user_ip) user_send_mk(userKind, frame, nullptr);
        else if (g.rel_enable) SendDatagram(g.InputSocket, ip, port, relMouseFrame, kRelFrameLen);
        else SendDatagram(g.InputSocket, ip, port, frame, kAbsFrameLen);
    };
    switch (kind) {
        case kPosition:
        case kTouchPosition:
            SetAbsHeader(frame);
            frame[9] = static_cast<uint8_t>(event ? event->value & 0xFF : 0);
            getInputMouseLocation(frame);
            if (kind == kPosition) send(kPosition);
            break;
        case kButton:
        case kTouchButton:
            SetAbsHeader(frame);
            if (event) ApplyButton(&frame[4], *event, kind == kTouchButton);
            getInputMouseLocation(frame);
            if (kind == kButton) send(kButton);
            break;
        case kSendAbs:
            SendDatagram(g.InputSocket, ip, port, frame, kAbsFrameLen);
            break;
        default:
            break;
    }
    return 1;
}

int inputevent_::user_send_mk(int kind, const uint8_t* pointerFrame, const uint8_t* keyFrame) {
    Globals& g = G();
    uint8_t packet[12] = {0x4B, 0x00};
    size_t length = 0;
    if ((kind == kPosition || kind == kButton) && pointerFrame) {
        const uint16_t x = static_cast<uint16_t>(G().currentInfo.x * 10);
        const uint16_t y = static_cast<uint16_t>(G().currentInfo.y * 18);
        packet[2] = 0x02;
        packet[3] = 0x07;
        packet[4] = pointerFrame[4];
        packet[5] = static_cast<uint8_t>(x & 0xFF);
        packet[6] = static_cast<uint8_t>(x >> 8);
        packet[7] = static_cast<uint8_t>(y & 0xFF);
        packet[8] = static_cast<uint8_t>(y >> 8);
        packet[9] = pointerFrame[9];
        packet[10] = pointerFrame[9];
        length = 11;
    } else if (kind == kKey && keyFrame) {
        packet[2] = 0x01;
        packet[3] = 0x08;
        packet[4] = keyFrame[3];
        packet[6] = keyFrame[5];
        length = 12;
    }
    if (length) SendDatagram(g.InputSocket, g.curIp, kUserPcPort, packet, length);
    return 1;
}

int inputevent_::releaseInput(const std::string& ip) {
    Globals& g = G();
    const uint16_t x = static_cast<uint16_t>(g.XRIGHT);
    parkedMouseFrame[5] = static_cast<uint8_t>(x & 0xFF);
    parkedMouseFrame[6] = static_cast<uint8_t>(x >> 8);
    if (g.is_user_ip) {
        user_send_mk(kKey, nullptr, releasedKeyFrame);
        return 1;
    }
    const unsigned port = static_cast<unsigned>(g.inputPort + g.port_add);
    SendDatagram(g.InputSocket, ip, port, parkedMouseFrame, kAbsFrameLen);
    SendDatagram(g.InputSocket, ip, port, releasedKeyFrame, kKeyFrameLen);
    return 1;
}

int inputevent_::releaseKey() {
    SendKeyToInput(releasedKeyFrame);
    return 1;
}

int inputevent_::sendRelease() {
    uint8_t frame[kAbsFrameLen] = {0};
    SetAbsHeader(frame);
    getInputMouseLocation(frame);
    if (G().is_user_ip) {
        user_send_mk(kKey, nullptr, releasedKeyFrame);
    } else {
        SendToInput(frame, kAbsFrameLen);
        SendToInput(releasedKeyFrame, kKeyFrameLen);
    }
    return 0;
}

int inputevent_::releaseAll() {
    Globals& g = G();
    if (g.is_user_ip) {
        user_send_mk(kKey, nullptr, releasedKeyFrame);
        return 1;
    }
    if (IsNoTarget(g.curIp)) return 0;
    SendToInput(releasedKeyFrame, kKeyFrameLen);
    if (g.rel_enable) {
        const uint8_t still[kRelFrameLen] = {0x57, 0xAB, 0x02, 0, 0, 0, 0};
        SendToInput(still, kRelFrameLen);
    } else {
        // Where the pointer already is, so that it does not jump.
        uint8_t frame[kAbsFrameLen] = {0};
        SetAbsHeader(frame);
        const uint16_t x = static_cast<uint16_t>(G().currentInfo.x);
        const uint16_t y = static_cast<uint16_t>(G().currentInfo.y);
        frame[5] = static_cast<uint8_t>(x & 0xFF);
        frame[6] = static_cast<uint8_t>(x >> 8);
        frame[7] = static_cast<uint8_t>(y & 0xFF);
        frame[8] = static_cast<uint8_t>(y >> 8);
        SendToInput(frame, kAbsFrameLen);
    }
    return 1;
}

}  // namespace kestrow
