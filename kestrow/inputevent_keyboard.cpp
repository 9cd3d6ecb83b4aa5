// Keyboard routing: key reports to the input, the seat or the panel
// program; triple-press keys, configured hotkeys and Ctrl with an arrow.

#include <cctype>
#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "common_fun.h"
#include "inputevent.h"
#include "singleton.h"
#include "software_config.h"

namespace kestrow {

namespace {

enum Triple { kEsc = 0, kCtrl = 1, kAlt = 2, kShift = 3 };

const uint8_t kCtrlFrame[kKeyFrameLen] = {0x57, 0xAB, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kReleaseFrame[kKeyFrameLen] = {0x57, 0xAB, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};

bool StartsWith(const char* text, const char* head) { return strncmp(text, head, strlen(head)) == 0; }

}  // namespace

bool HotkeyMatches(const std::string& entry, const std::string& text) {
    std::string head = entry.substr(0, entry.find(':'));
    return !head.empty() && text == head;
}

int createHotKey(const std::string& text, bool addLeft) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    // The program's state first, the store's second, as a command does
    // when it saves: the other order lets the two wait on each other.
    std::lock_guard<std::recursive_mutex> lock(G().lock);
    std::lock_guard<std::recursive_mutex> cfgLock(cfg->Lock());
    G().hotkeyinfo_.clear();
    std::string upper = text;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    std::string save;
    if (!addLeft) save = upper.substr(0, 2047);
    std::vector<std::string> pieces;
    SplitString(upper, pieces, "#");
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        std::string entry = addLeft ? "LEFT" + piece : piece;
        // A cut entry would stand for another key; one past the table is lost.
        if (entry.size() > kHotkeyLen || G().hotkeyinfo_.size() >= kHotkeyMax) continue;
        G().hotkeyinfo_.push_back(entry);
        if (addLeft && save.size() + entry.size() + 1 <= 2047) save += entry + "#";
    }
    printf("sv hotkey-->%s\n", save.c_str());
    cfg->SetConfigChar(SoftwareConfig::kHotkeymap, save);
    printf("set ok\n");
    cfg->SaveConfig();
    return 1;
}

int inputevent_::CountTriple(int which, const char* message) {
    int64_t now = box::NowMs();
    if (triple_[which] == 0) {
        lastPressMs_ = now;
        printf(message, 1);
        triple_[which] = 1;
    } else {
        int64_t diff = now - lastPressMs_;
        printf("diff: %03ds. %03ldms. %03ldus\n", static_cast<int>(diff / 1000), static_cast<long>(diff % 1000), 0L);
        lastPressMs_ = now;
        if (diff >= 0 && diff < 600) {
            ++triple_[which];
        } else {
            triple_[which] = 1;
        }
        printf(message, triple_[which]);
    }
    return triple_[which];
}

bool inputevent_::KeyStep(int index) {
    Globals& g = G();
    int n = ReadEvent(keyFd[index], &keyEvent);
    if (n < static_cast<int>(sizeof(input_event))) {
        printf("read key error or in osd pause %d len %d\n", index, n);
        listenAlive = false;
        return false;
    }
    const input_event& ev = keyEvent;
    printf("type:%d code:%d value:%d\n", ev.type, ev.code, ev.value);
    if (ev.type == EV_KEY) {
        ledKeyFd = keyFd[index];
        if (firstKeyEvent_) syncLed(false);
        if (ev.value == 1) KeyPress(index);
        else if (ev.value == 0) KeyRelease();
        firstKeyEvent_ = false;
    } else if (ev.type == EV_LED) {
        if (ev.code == LED_CAPSL) capsLockOn = ev.value ? 1 : 0;
        else if (ev.code != LED_NUML) printf("not support other led event\n");
        printf("fd :%d %s led get code  %d,value  %d\n", keyFd[index], keyName[index].c_str(), ev.code, ev.value);
    }
    (void)g;
    return true;
}

void inputevent_::KeyPress(int index) {
    Globals& g = G();
    ++keysDown;
    memset(keyName_, 0, sizeof keyName_);
    OnKeyDown(keyEvent.code, keyFrame_, 0, 0, keyName_);
    printf("check event:%s  %s key press-->%s\n", keyName[index].c_str(), keyName[index].c_str(), keyName_);
    bool seat = g.osdFlag || previewMode || kvmMode;
    if (needSync && !seat && !g.is_user_ip) {
        printf("osd change signal need locks sync\n");
        syncLed(true);
        getChipVersion();
        needSync = false;
    }
    if (keyFrame_[5] == 0x53 || keyFrame_[5] == 0x39) {
        lockKeySeen_ = true;
        if (g.osdFlag) syncLed(false);
    }
    bool escForced = false;
    if (!g.qtFlag && StartsWith(keyName_, "ESC")) {
        if (CountTriple(kEsc, "ESC PRESS NUMBER:%d\n") >= 3) {
            SendTo(g.curOutIp, kSeatPort, "OSDQUIT", 7);
            printf("3 esc force out of osd\n");
            previewMode = kvmMode = false;
            g.osdFlag = false;
            triple_[kEsc] = 0;
            escForced = true;
        }
    }
    if (!escForced && (g.osdFlag || previewMode || kvmMode)) {
        if (g.qtFlag) {
            if (StartsWith(keyName_, "ESC")) {
                if (previewMode) {
                    SendTo(kLocalHost, kSeatPort, "PREVIEWQUIT", 11);
                    printf("preview quit\n");
                } else {
                    SendTo(kLocalHost, kSeatPort, "OSDQUIT", 7);
                    printf("osd quit\n");
                }
                previewMode = false;
                g.osdFlag = false;
            } else {
                SendTo(kLocalHost, kSeatKeyPort, keyFrame_, kKeyFrameLen);
            }
        } else if (StartsWith(keyName_, "ESC")) {
            printf("out:%s in osd get ESC\n", g.curOutIp.c_str());
            SendTo(g.curOutIp, kSeatKeyPort, keyFrame_, 12);
        } else {
            uint8_t lockByte = static_cast<uint8_t>((capsLockOn ? 1 : 0) + (numLockOn ? 2 : 0));
            if (numLockOn) printf("num lock\n");
            keyFrame_[11] = lockByte;
            SendTo(g.curOutIp, kSeatKeyPort, keyFrame_, 12);
            printf("send %s kvm set hotkey %s lock 0x%x\n", g.curOutIp.c_str(), keyName_, lockByte);
        }
        return;
    }
    if (keyFrame_[3] != 0 && keyFrame_[5] != 0) {
        Combination();
    } else if (StartsWith(keyName_, "LEFTCTRL") && g.ctrl_3_flag) {
        TripleKey(kCtrl);
    } else if (StartsWith(keyName_, "LEFTALT") && g.alt_3_flag) {
        TripleKey(kAlt);
    } else if (StartsWith(keyName_, "LEFTSHIFT") && g.shift_3_flag) {
        TripleKey(kShift);
    } else {
        PlainKey();
    }
}

void inputevent_::Combination() {
    Globals& g = G();
    memset(groupKey, 0, sizeof groupKey);
    GetChar(keyFrame_, groupKey);
    printf("get groupkey-->%s\n", groupKey);
    bool matched = false;
    for (const std::string& entry : G().hotkeyinfo_) {
        if (!HotkeyMatches(entry, groupKey)) continue;
        printf("get kvm hotkey-->%s  sendto %s\n", groupKey, G().currentInfo.output.ip.c_str());
        // The seat answers a hotkey by switching to another computer and
        // telling this one's box to let go of the seat; whatever the
        // combination pressed there (its Ctrl, a button) must be released
        // before then, or that computer keeps it held.
        if (IsNoTarget(g.curIp) && !g.is_user_ip) SendKeyToInput(kReleaseFrame);
        else releaseAll();
        if (g.qtFlag) SendTo(kLocalHost, kSeatKeyPort, keyFrame_, kKeyFrameLen);
        else SendTo(g.curOutIp, kSeatPort, keyFrame_, kKeyFrameLen);
        hotkeyConsumed_ = true;
        memset(groupKey, 0, sizeof groupKey);
        matched = true;
        break;
    }
    if (keyFrame_[3] == 0x01 || keyFrame_[3] == 0x10) {
        currentCtl& c = G().currentInfo;
        switch (keyFrame_[5]) {
            case 0x50:
                slideScreenLeft();
                c.x = g.XRIGHT - 100;
                break;
            case 0x4F:
                slideScreenRight();
                c.x = 100;
                break;
            case 0x52:
                slideScreenUp();
                c.y = g.YDOWN - 100;
                break;
            case 0x51:
                slideScreenDown();
                c.y = 100;
                break;
            default:
                break;
        }
    }
    if (!matched) {
        if (IsNoTarget(g.curIp) || hotkeyConsumed_) {
            hotkeyConsumed_ = false;
        } else {
            if (!g.is_user_ip) printf("0x%x 0x%x\n", keyFrame_[3], keyFrame_[5]);
            SendKeyToInput(keyFrame_);
            box::SleepMs(10);
            memset(groupKey, 0, sizeof groupKey);
        }
    }
    triple_[kAlt] = triple_[kCtrl] = 0;
}

void inputevent_::TripleKey(int which) {
    Globals& g = G();
    auto forward = [&] {
        SendKeyToInput(keyFrame_);
        box::SleepMs(10);
    };
    auto sendStart = [&](const char* text) {
        if (g.qtFlag) {
            SendTo(kLocalHost, kSeatPort, text, strlen(text));
        } else {
            SendTo(g.curOutIp, kSeatPort, text, strlen(text));
            printf("send %s,%s\n", g.curOutIp.c_str(), text);
        }
    };
    if (which == kCtrl) {
        if (CountTriple(kCtrl, "osdNUm-->%d\n") < 3) {
            forward();
            triple_[kAlt] = 0;
        } else {
            sendStart("OSDSTART");
            printf("------INOSD------");
            triple_[kAlt] = triple_[kCtrl] = 0;
            g.osdFlag = true;
        }
    } else if (which == kAlt) {
        if (CountTriple(kAlt, "alt number-->%d\n") < 3) {
            forward();
            triple_[kCtrl] = 0;
        } else {
            sendStart("PREVIEWSTART");
            previewMode = true;
            triple_[kAlt] = triple_[kCtrl] = 0;
            printf("preview start\n");
        }
    } else {
        int count = CountTriple(kShift, "shift number-->%d\n");
        if (count == 1) forward();
        if (count < 3) {
            triple_[kAlt] = triple_[kCtrl] = 0;
        } else {
            sendStart("KVMSTART");
            if (!IsNoTarget(g.curIp)) {
                SendKeyToInput(kCtrlFrame);
                box::SleepMs(10);
                SendKeyToInput(kReleaseFrame);
                box::SleepMs(10);
                SendKeyToInput(kReleaseFrame);
            }
            kvmMode = true;
            triple_[kShift] = triple_[kAlt] = triple_[kCtrl] = 0;
        }
    }
    hotkeyConsumed_ = false;
}

void inputevent_::PlainKey() {
    Globals& g = G();
    if (!IsNoTarget(g.curIp)) {
        if (keyFrame_[5] == 0x29) printf("send ESC to input\n");
        if (g.is_user_ip) {
            user_send_mk(kKey, nullptr, keyFrame_);
        } else {
            SendToInput(keyFrame_, kKeyFrameLen);
            if (strcmp(keyName_, "F13") == 0) {
                box::SleepMs(10);
                SendToInput(kReleaseFrame, kKeyFrameLen);
                printf("send run/stop\n");
            }
        }
    }
    triple_[kShift] = triple_[kAlt] = triple_[kCtrl] = 0;
    hotkeyConsumed_ = false;
}

void inputevent_::KeyRelease() {
    Globals& g = G();
    printf("key up\n");
    --keysDown;
    OnKeyUp(keyEvent.code, keyFrame_, 0);
    if (g.osdFlag || previewMode) {
        SendTo(kLocalHost, kSeatKeyPort, keyFrame_, kKeyFrameLen);
    } else {
        if (hotkeyConsumed_) SendTo(kLocalHost, kSeatKeyPort, keyFrame_, kKeyFrameLen);
        if (!IsNoTarget(g.curIp)) SendKeyToInput(keyFrame_);
    }
    bool seat = g.osdFlag || previewMode || kvmMode;
    if (lockKeySeen_ && !seat && !g.is_user_ip) {
        if (keyEvent.code == KEY_NUMLOCK) {
            syncLed(true);
            memset(keyFrame_, 0, kKeyFrameLen);
            memset(keyName_, 0, sizeof keyName_);
            printf("-----------------keynum  sync----------------\n");
        } else if (keyEvent.code == KEY_CAPSLOCK) {
            printf("-----------------keycapslock  sync----------------\n");
            syncLed(true);
            memset(keyFrame_, 0, kKeyFrameLen);
            memset(keyName_, 0, sizeof keyName_);
        }
    }
    // A key held down before this loop began is released without a press.
    if (keysDown <= 0) {
        keysDown = 0;
        memset(keyName_, 0, sizeof keyName_);
        memset(groupKey, 0, sizeof groupKey);
        memset(keyFrame_, 0, kKeyFrameLen);
    }
}

}  // namespace kestrow
