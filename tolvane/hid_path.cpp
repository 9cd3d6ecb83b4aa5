// The HID thread: kestrow's key and mouse frames into the HID chip, and the
// text queries about the computer's lock LEDs and the input video size.

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "box_clock.h"
#include "cmd_ch9329.h"
#include "myserial.h"
#include "singleton.h"
#include "software_config.h"
#include "tolvane.h"

namespace tolvane {

namespace {

const unsigned char kCapsLockPress[] = {0x57, 0xAB, 0x01, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kNumLockPress[] = {0x57, 0xAB, 0x01, 0x00, 0x00, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kKeyRelease[] = {0x57, 0xAB, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kCh9350LedQuery[] = {0x57, 0xAB, 0x80, 0x40};
const unsigned char kStillRelative[] = {0x57, 0xAB, 0x02, 0x00, 0x00, 0x00, 0x00};
// Wakes the HID thread for a pending release; it carries nothing itself.
const char kReleaseWake[] = "release held";

// The last absolute pointer frame that reached the chip (HID thread only):
// a release puts the pointer where it was, with no button down.
unsigned char g_lastAbs[10] = {0x57, 0xAB, 0x04, 0x01, 0, 0, 0, 0, 0, 0};

// Only a program on this box (the panel, a local tool) may hand frames in
// past the control-right filter.
const char kSoftwareSender[] = "127.0.0.1";

unsigned char Sum(const unsigned char* frame, int len) {
    unsigned sum = 0;
    for (int i = 0; i < len; ++i) sum += frame[i];
    return static_cast<unsigned char>(sum);
}

// The chip's answer to a key or mouse command: read and let go.
void ReadCommandAnswer() {
    char answer[7];
    MySerial::nread(answer, sizeof answer, 0);
}

bool WriteCommand(const unsigned char* frame, int len) {
    if (len <= 0) {
        printf("error data\n");
        return false;
    }
    MySerial::nwrite(reinterpret_cast<const char*>(frame), len);
    ReadCommandAnswer();
    return true;
}

void Answer(const char* text) { S().udpsocket->EchoTo(text, static_cast<long>(strlen(text))); }

// The computer's lock LEDs as the chip sees them; false when the chip gave
// no valid answer. `fullRead` gathers the CH9350's answer with the counted
// reader (the text queries) instead of one read (the LED sync).
bool ReadComputerLeds(bool* caps, bool* num, bool fullRead) {
    if (S().version) {
        bool scroll = false;
        return queryKeyLock(caps, num, &scroll);
    }
    MySerial::nwrite(reinterpret_cast<const char*>(kCh9350LedQuery), sizeof kCh9350LedQuery);
    unsigned char answer[11] = {0};
    int cnt = 0;
    if (fullRead) {
        cntRead(answer, sizeof answer, &cnt, 64, 0);
    } else {
        printf("serial write %x %x %x %x\n", kCh9350LedQuery[0], kCh9350LedQuery[1], kCh9350LedQuery[2],
               kCh9350LedQuery[3]);
        cnt = MySerial::nread(reinterpret_cast<char*>(answer), sizeof answer, 0);
        printf("0x%x\n", answer[7]);
    }
    *caps = answer[7] & 2;
    *num = answer[7] & 1;
    return cnt >= 8;
}

void Send(const unsigned char* frame, int len) {
    if (S().version) SendData(frame, len);
    else serialcontrol(frame, len, 0);
}

void PressAndRelease(const unsigned char* press) {
    Send(press, 11);
    box::SleepMs(20);
    Send(kKeyRelease, 11);
    box::SleepMs(20);
}

// "out&capslock=on#numlock=off": the output keyboard's locks; the computer's
// differing ones are toggled.
void SyncLeds(const char* text) {
    State& s = S();
    const char* first = strchr(text, '=');
    if (first) {
        if (strncmp(first + 1, "on", 2) == 0) s.outCapsLock = true;
        else if (strncmp(first + 1, "off", 3) == 0) s.outCapsLock = false;
        const char* second = strchr(first + 1, '=');
        if (second) {
            if (strncmp(second + 1, "on", 2) == 0) s.outNumLock = true;
            else if (strncmp(second + 1, "off", 3) == 0) s.outNumLock = false;
        }
    }
    bool caps = false, num = false;
    if (!ReadComputerLeds(&caps, &num, false)) {
        // Without an answer the computer's state is unknown: pressing a lock
        // key now could just as well turn it the wrong way.
        printf("no led state from the chip, sync skipped\n");
        return;
    }
    if (caps != s.outCapsLock) PressAndRelease(kCapsLockPress);
    if (num != s.outNumLock) PressAndRelease(kNumLockPress);
}

void Forward(const unsigned char* frame, int len) {
    State& s = S();
    bool rel = s.rel_enable;
    if (len == 10 && frame[2] == 0x04) memcpy(g_lastAbs, frame, sizeof g_lastAbs);
    if (s.version) {
        if (!rel || len == 10) SendData(frame, len);
        else sendRelData(frame, len);
        return;
    }
    if (rel && len == 10) return;
    serialcontrol(frame, len, 0);
}

// All keys up and no button held, as the chip's current mouse mode takes
// them.
void ReleaseAll() {
    State& s = S();
    printf("release every key and button\n");
    unsigned char still[10];
    memcpy(still, g_lastAbs, sizeof still);
    still[4] = 0;
    still[9] = 0;
    Forward(kKeyRelease, sizeof kKeyRelease);
    if (s.rel_enable) Forward(kStillRelative, sizeof kStillRelative);
    else Forward(still, sizeof still);
}

void DataError(const std::string& from, const unsigned char* data, long len) {
    printf("%s data error: %.*s", from.c_str(), static_cast<int>(len), reinterpret_cast<const char*>(data));
    for (long i = 0; i < len; ++i) printf("0x%x ", data[i]);
    printf("---0x%x 0x%x\n", 0x57, 0xAB);
}

}  // namespace

int BuildKeyCommand(const unsigned char* data, unsigned char* out) {
    const unsigned char frame[13] = {0x57, 0xAB, 0x00, 0x02, 0x08, data[3], 0x00, data[5], 0, 0, 0, 0, 0};
    memcpy(out, frame, sizeof frame);
    out[13] = Sum(out, 13);
    return 14;
}

namespace {

// A frame's little-endian position (x at `from`, y two bytes on) in input
// video pixels, written at `to` on the chip's scale 0..top: v * scale / size,
// clamped to top. Pixels are never negative.
unsigned ScalePosition(const unsigned char* from, unsigned char* to, unsigned scale, unsigned top) {
    State& s = S();
    const unsigned size[2] = {s.vi_w, s.vi_h};
    unsigned scaled[2];
    for (int i = 0; i < 2; ++i) {
        unsigned v = from[2 * i] | (from[2 * i + 1] << 8);
        scaled[i] = size[i] ? v * scale / size[i] : top;
        if (scaled[i] > top) scaled[i] = top;
    }
    for (int i = 0; i < 2; ++i) {
        to[2 * i] = static_cast<unsigned char>(scaled[i] & 0xFF);
        to[2 * i + 1] = static_cast<unsigned char>(scaled[i] >> 8);
    }
    return scaled[1];
}

}  // namespace

unsigned getNewLocation(const unsigned char* data, unsigned char* newData) {
    return ScalePosition(data + 5, newData + 7, 4096, 4095);
}

int BuildAbsCommand(const unsigned char* data, unsigned char* out) {
    // Buttons travel as the mask they are: left, right and middle may be
    // held together (a drag with two buttons is still a drag).
    const unsigned char frame[7] = {0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, static_cast<unsigned char>(data[4] & 0x07)};
    memcpy(out, frame, sizeof frame);
    getNewLocation(data, out);
    out[11] = data[9];
    out[12] = Sum(out, 12);
    return 13;
}

int BuildRelCommand(const unsigned char* data, unsigned char* out) {
    const unsigned char frame[10] = {
        0x57, 0xAB, 0x00, 0x05, 0x05, 0x01, static_cast<unsigned char>(data[3] & 0x07), data[4], data[5], data[6]};
    memcpy(out, frame, sizeof frame);
    out[10] = Sum(out, 10);
    return 11;
}

bool SendData(const unsigned char* data, int len) {
    unsigned char command[32];
    if (len == 10) return WriteCommand(command, BuildAbsCommand(data, command));
    if (len == 11) return WriteCommand(command, BuildKeyCommand(data, command));
    printf("error data\n");
    return false;
}

bool sendRelData(const unsigned char* data, int len) {
    unsigned char command[32];
    if (len == 7) return WriteCommand(command, BuildRelCommand(data, command));
    if (len == 11) return WriteCommand(command, BuildKeyCommand(data, command));
    printf("error data\n");
    return false;
}

void ScaleCh9350Position(unsigned char* frame) { ScalePosition(frame + 5, frame + 5, 1023, 1023); }

void serialcontrol(const unsigned char* data, int len, int) {
    if (len <= 0) return;
    unsigned char frame[256];
    int n = len < static_cast<int>(sizeof frame) ? len : static_cast<int>(sizeof frame);
    memcpy(frame, data, static_cast<size_t>(n));
    if (n == 10) ScaleCh9350Position(frame);
    MySerial::nwrite(reinterpret_cast<const char*>(frame), n);
}

void ReleaseHeldInput(UDPSocket* from, unsigned port) {
    S().releasePending = true;
    if (from) from->SendTo("127.0.0.1", port, kReleaseWake, static_cast<long>(sizeof kReleaseWake - 1));
}

int udpServerProc(int port) {
    State& s = S();
    auto cfg = Singleton<SoftwareConfig>::instance();
    printf("uart delay time:%dms\n", str2int(cfg->GetConfig(SoftwareConfig::kDelay)));
    printf("[%s]-%d: starting udp server at port: %d\n", __func__, __LINE__, port);
    s.udpsocket = new UDPSocket;
    s.udpsocket->CreateUDPServer(static_cast<unsigned>(port), 0, false, true);
    s.enUdpSocket = true;

    unsigned char buffer[257];
    for (;;) {
        memset(buffer, 0, sizeof buffer);
        long n = s.udpsocket->RecvFrom(reinterpret_cast<char*>(buffer), 256);
        if (n < 1) {
            printf("no data from client\n");
            continue;
        }
        // Before anything that came after the holder left.
        if (!s.query_link && s.releasePending.exchange(false)) ReleaseAll();
        if (static_cast<size_t>(n) == sizeof kReleaseWake - 1 && memcmp(buffer, kReleaseWake, n) == 0) continue;
        std::string from = s.udpsocket->GetClientSocketIP();
        const unsigned char* frame = buffer;
        long len = n;
        bool software = false;
        if (strstr(reinterpret_cast<const char*>(buffer), "software=") != nullptr && from == kSoftwareSender) {
            frame = buffer + 9;
            len = n == 19 ? 10 : n == 20 ? 11 : n;
            if (len > 256 - 9) len = 256 - 9;
            software = true;
        }
        bool linked = !s.per || IsLinkedOutput(from);
        if (frame[0] == 0x57 && !linked && !software && frame[1] == 0xAB) continue;
        if (frame[0] == 0x57 && frame[1] == 0xAB && !s.query_link) {
            Forward(frame, static_cast<int>(len));
            continue;
        }
        const char* text = reinterpret_cast<const char*>(frame);
        if (strcmp(text, "capslock") == 0 || strcmp(text, "numlock") == 0) {
            bool caps = false, num = false;
            ReadComputerLeds(&caps, &num, true);
            bool on = text[0] == 'c' ? caps : num;
            printf("%s %s\n", text, on ? "ON" : "OFF");
            Answer(on ? "on" : "off");
        } else if (strncmp(text, "syncled", 7) == 0) {
            bool caps = false, num = false;
            ReadComputerLeds(&caps, &num, true);
            std::string answer = std::string("capslock=") + (caps ? "on&" : "off&") + "numlock=" + (num ? "on" : "off");
            Answer(answer.c_str());
        } else if (strncmp(text, "link", 4) == 0) {
            char answer[32];
            snprintf(answer, sizeof answer, "vi_w=%u&vi_h=%u&kvm=%s", s.vi_w.load(), s.vi_h.load(),
                     s.rel_enable ? "rel" : "abs");
            Answer(answer);
        } else if (strncmp(text, "out", 3) == 0 && (!s.per || linked || software)) {
            SyncLeds(text);
        } else {
            DataError(from, frame, len);
        }
    }
    return 1;
}

}  // namespace tolvane
