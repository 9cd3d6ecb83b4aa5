// The device watcher, the device table and the input thread's opening and
// probing of the devices.

#include <fcntl.h>
#include <linux/input.h>

#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "command_runner.h"
#include "common_fun.h"
#include "devices.h"
#include "inputevent.h"
#include "singleton.h"
#include "software_config.h"

namespace kestrow {
namespace {

constexpr size_t kNodeNameMax = 15;

// The event node named in a text from `from` on: the whole word that begins
// with "event" (event10 and up included); empty when there is none.
std::string EventToken(const std::string& text, size_t from = 0) {
    size_t at = text.find("event", from);
    if (at == std::string::npos) return std::string();
    size_t end = text.find_first_of(" \t\r\n", at);
    std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return name.substr(0, kNodeNameMax);
}

struct Panel {
    const char* text;
    int type;
    int maxX, maxY;
    int laterMaxX, laterMaxY;
    const char* firstMessage;
    const char* laterMessage;
};

const Panel kPanels[] = {
    {"Name=\"ILITEK ILITEK-TP", 0, 16384, 16384, 16384, 16384, "get new touch event-->%s\n",
     "get new touch event-->%s\n"},
    {"Name=\"ILITEK Multi-Touch-V3000", 1, 16384, 9600, 16384, 9600, "get new V3000 systerm old touch event-->%s\n",
     "get new systerm old touch event-->%s\n"},
    {"Name=\"ILITEK Multi-Touch-V5000", 1, 16384, 9600, 16384, 9600,
     "get new V5000 systerm old touch event-->%s\n", "get new V5000 systerm old touch event-->%s\n"},
    {"Name=\"Melfas LGDisplay", 2, 4080, 4080, 4080, 4080, "get LG systerm old touch event-->%s\n",
     "get LG systerm old touch event-->%s\n"},
    {"Name=\"Siliconworks", 3, 32627, 32475, 32446, 32173, "get Siw systerm  touch event-->%s\n",
     "get Siw systerm  touch event-->%s\n"},
};

bool HasBit(const unsigned char* bits, unsigned code) { return (bits[code / 8] >> (code % 8)) & 1; }

// What the device says it can do, asked without writing anything into it.
bool Supports(int fd, unsigned type, unsigned code) {
    unsigned char bits[KEY_MAX / 8 + 1] = {0};
    if (platform::DeviceIoctl(fd, EVIOCGBIT(type, sizeof bits), bits) < 0) return false;
    return HasBit(bits, code);
}

}  // namespace

void ScanNamedPanels(inputevent_& in, const std::string& list, DeviceScan& scan) {
    in.touchNum = in.mouseNum = in.keyNum = 0;
    for (size_t p = 0; p < std::size(kPanels); ++p) {
        const Panel& panel = kPanels[p];
        size_t at = list.find(panel.text);
        if (at == std::string::npos) continue;
        const char* message = scan.firstScan ? panel.firstMessage : panel.laterMessage;
        std::string node = EventToken(list, at);
        in.touchType = panel.type;
        in.touchMaxX = scan.firstScan ? panel.maxX : panel.laterMaxX;
        in.touchMaxY = scan.firstScan ? panel.maxY : panel.laterMaxY;
        in.touchName[0] = node;
        printf(message, node.c_str());
        if (p == 0) {
            size_t after = list.find(node, at);
            if (after != std::string::npos && list.find("V06.00.00.00", after + node.size()) != std::string::npos)
                in.tpV06 = true;
        }
        if (p == 1) {
            in.touchNum = 0;
        } else {
            in.touchNum = 1;
        }
        if (p == 2) {
            size_t after = list.find(node, at);
            size_t again = after == std::string::npos ? std::string::npos : list.find(panel.text, after);
            if (again != std::string::npos) {
                in.touchName[1] = EventToken(list, again);
                in.touchNum = 2;
                printf(message, in.touchName[1].c_str());
            }
        }
        if (p == 0 || p == 3 || p == 4) scan.namedPanel = true;
        return;
    }
    printf(scan.firstScan ? "not Touch\n" : "not get newTouch\n");
    scan.namedPanel = false;
}

void ClassifyHandlers(inputevent_& in, const std::string& handlers, const DeviceScan& scan) {
    std::vector<std::string> lines;
    SplitString(handlers, lines, "\n");
    const bool touchFree = !scan.namedPanel && in.touchNum == 0;
    int touchFound = 0;
    for (const std::string& line : lines) {
        std::string node = EventToken(line);
        if (node.empty()) continue;
        size_t mouse = line.find("mouse");
        if (mouse != std::string::npos && line.find("js", mouse) == std::string::npos) {
            bool isTouch = false;
            for (int t = 0; t < in.touchNum; ++t)
                if (in.touchName[t] == node) isTouch = true;
            if (isTouch) {
                printf("this is touch event\n");
            } else if (in.mouseNum < inputevent_::kMaxDevices) {
                in.mouseName[in.mouseNum++] = node;
                printf("get mouse event-->%s\n", node.c_str());
            }
        }
        size_t kbd = line.find("kbd");
        if (kbd != std::string::npos && line.find("mouse", kbd) == std::string::npos &&
            in.keyNum < inputevent_::kMaxDevices) {
            in.keyName[in.keyNum++] = node;
            printf("get key event-->%s\n", node.c_str());
        }
        if (touchFree && mouse != std::string::npos && line.find("js", mouse) != std::string::npos &&
            touchFound < inputevent_::kMaxDevices) {
            in.touchName[touchFound++] = node;
            printf("get touch event-->%s\n", node.c_str());
        }
    }
    if (touchFree) in.touchNum = touchFound;
}

int inputevent_::openInputFd() {
    std::lock_guard<std::recursive_mutex> lock(G().lock);
    printf("mouseEvent-->%d keyevent-->%d touchevent-->%d\n", mouseNum, keyNum, touchNum);
    auto open = [](const std::string& name) { return platform::DeviceOpen(("/dev/input/" + name).c_str(), O_RDWR); };
    for (int i = 0; i < keyNum; ++i) {
        keyFd[i] = open(keyName[i]);
        printf(keyFd[i] >= 0 ? "open  key input %s  ok\n" : "not open key input %s\n", keyName[i].c_str());
    }
    for (int i = 0; i < mouseNum; ++i) {
        mouseFd[i] = open(mouseName[i]);
        printf(mouseFd[i] >= 0 ? "open  mouse input %s  ok\n" : "not open mouse input %s\n", mouseName[i].c_str());
    }
    for (int i = 0; i < touchNum; ++i) {
        printf("keyeventfilename1: /dev/input/%s\n", touchName[i].c_str());
        touchFd[i] = open(touchName[i]);
        printf(touchFd[i] >= 0 ? "open  touch input %s  ok\n" : "not open touch input %s\n", touchName[i].c_str());
    }
    return 1;
}

int inputevent_::check_input_event() {
    std::lock_guard<std::recursive_mutex> lock(G().lock);
    // Ask the devices what they can do; writing a key or a movement into
    // them to see it echoed would reach every other reader of the device.
    auto keep = [](int* count, std::string* names, int* fds, unsigned type, unsigned code, const char* dropped,
                   const char* kept) {
        int n = 0;
        for (int i = 0; i < *count; ++i) {
            if (fds[i] >= 0 && Supports(fds[i], type, code)) {
                names[n] = names[i];
                fds[n] = fds[i];
                ++n;
            } else {
                printf(dropped, names[i].c_str());
                if (fds[i] >= 0) platform::DeviceClose(fds[i]);
            }
        }
        for (int i = n; i < *count; ++i) {
            names[i].clear();
            fds[i] = -1;
        }
        *count = n;
        for (int i = 0; i < n; ++i) printf(kept, names[i].c_str());
    };
    keep(&mouseNum, mouseName, mouseFd, EV_REL, REL_X, "check mouse %s false\n", "get real mouse event:%s\n");
    keep(&keyNum, keyName, keyFd, EV_KEY, KEY_APOSTROPHE, "checkt mouse %s false\n", "get real key event:%s\n");
    printf("get real mouse event %d, keyboard evnet %d\n", mouseNum, keyNum);
    return 1;
}

int inputevent_::closeInputFd(bool mice, bool keys, bool touch) {
    std::lock_guard<std::recursive_mutex> lock(G().lock);
    auto close = [](int* count, std::string* names, int* fds, const char* message) {
        for (int i = 0; i < 16; ++i) {
            if (fds[i] >= 0) platform::DeviceClose(fds[i]);
            fds[i] = -1;
        }
        for (int i = 0; i < kMaxDevices; ++i) names[i].clear();
        *count = 0;
        printf("%s\n", message);
    };
    if (mice) close(&mouseNum, mouseName, mouseFd, "close all mouse input device");
    if (keys) {
        close(&keyNum, keyName, keyFd, "close all keyboard input device");
        ledKeyFd = -1;
    }
    if (touch) close(&touchNum, touchName, touchFd, "close all touch input device");
    return 1;
}

void TimeCheckKeyEvent() {
    std::shared_ptr<inputevent_> in = Input();
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    DeviceScan scan;
    std::string previous;
    bool stopped = true;
    auto readList = [&](std::string* list) {
        box::RunCommand("cat /proc/bus/input/devices", list);
        *list = list->substr(0, 2047);
        if (list->empty()) {
            printf("no input device\n");
            return false;
        }
        return true;
    };
    auto classify = [&](const std::string& list, const std::string& handlers) {
        std::lock_guard<std::recursive_mutex> lock(G().lock);
        ScanNamedPanels(*in, list, scan);
        ClassifyHandlers(*in, handlers, scan);
    };
    for (;;) {
        std::string current;
        box::RunCommand("cat /proc/bus/input/devices | awk '/Handlers/' ", &current);
        current = current.substr(0, 1023);
        if (current.empty()) {
            previous.clear();
            if (!scan.firstScan && !stopped) {
                in->StopInputThread();
                printf("input thread cancel\n");
                in->closeInputFd(true, true, true);
                stopped = true;
            }
            box::SleepMs(1000);
            continue;
        }
        if (scan.firstScan) {
            std::string list;
            if (!readList(&list)) {
                previous.clear();
                box::SleepMs(1000);
                continue;
            }
            previous = current;
            classify(list, current);
            in->StartInputThread();
            scan.firstScan = false;
            stopped = false;
            box::SleepMs(1000);
            continue;
        }
        if (current != previous || in->InputThreadEnded()) {
            printf("------------hot event \n %s----------\n", current.c_str());
            {
                std::lock_guard<std::recursive_mutex> lock(cfg->Lock());
                cfg->SetConfig(SoftwareConfig::kActKeyEvent, "clear");
                cfg->SaveConfig();
            }
            // The old thread is gone before any device is closed or reopened.
            in->StopInputThread();
            in->closeInputFd(true, true, true);
            std::string list;
            if (!readList(&list)) {
                box::SleepMs(1000);
                continue;
            }
            previous = current;
            classify(list, current);
            in->StartInputThread();
        }
        box::SleepMs(1000);
        stopped = false;
    }
}

}  // namespace kestrow
