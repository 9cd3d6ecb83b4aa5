// Chip set-up, lock-LED and USB-link queries.

#include "cmd_ch9329.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "box_clock.h"
#include "myserial.h"
#include "singleton.h"
#include "software_config.h"
#include "tolvane.h"

namespace tolvane {

namespace {

const unsigned char kGetInfo[] = {0x57, 0xAB, 0x00, 0x01, 0x00, 0x03};
const unsigned char kReadParameters[] = {0x57, 0xAB, 0x00, 0x08, 0x00, 0x0A};
const unsigned char kReset[] = {0x57, 0xAB, 0x00, 0x0F, 0x00, 0x11};
const unsigned char kCh9350LedQuery[] = {0x57, 0xAB, 0x80, 0x40};
const unsigned char kCh9350RelMode[] = {0x57, 0xAB, 0x40, 0x02};
const unsigned char kNumLockPress[] = {0x57, 0xAB, 0x01, 0x00, 0x00, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kKeyRelease[] = {0x57, 0xAB, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

std::shared_ptr<SoftwareConfig> Cfg() { return Singleton<SoftwareConfig>::instance(); }

int Write(const unsigned char* data, int len) { return MySerial::nwrite(reinterpret_cast<const char*>(data), len); }

// The CH9350's LED byte: one query and up to four reads for its answer.
int ReadCh9350Leds() {
    unsigned char answer[16] = {0};
    for (int i = 0; i < 4; ++i) {
        if (MySerial::nread(reinterpret_cast<char*>(answer), sizeof answer, 0) > 0) break;
    }
    return answer[7];
}

// The stored line settings on the open port.
void ApplyLineSettings() {
    auto cfg = Cfg();
    std::string parity = cfg->GetConfig(SoftwareConfig::kParity);
    MySerial::set_opt(str2int(cfg->GetConfig(SoftwareConfig::kBaudRate)),
                      str2int(cfg->GetConfig(SoftwareConfig::kDataBits)),
                      str2int(cfg->GetConfig(SoftwareConfig::kStopBits)), parity.empty() ? '\0' : parity[0],
                      str2int(cfg->GetConfig(SoftwareConfig::kVTime)), str2int(cfg->GetConfig(SoftwareConfig::kVMin)));
}

}  // namespace

bool cntRead(unsigned char* data, int capacity, int* cnt, int max_len, int t_us) {
    *cnt = 0;
    for (;;) {
        char piece[256];
        int want = max_len < static_cast<int>(sizeof piece) ? max_len : static_cast<int>(sizeof piece);
        int n = MySerial::nread(piece, want, t_us);
        if (n <= 0) break;
        int room = capacity - *cnt;
        int keep = n < room ? n : room;
        if (keep > 0) {
            memcpy(data + *cnt, piece, static_cast<size_t>(keep));
            *cnt += keep;
        }
    }
    printf("USB not link PC,timeout\n");
    return *cnt > 0;
}

void debugPrint(const unsigned char* data, int cnt) {
    printf("chip echo: ");
    for (int i = 0; i < cnt; ++i) printf("0x%x ", data[i]);
    printf("\n");
}

int openPort() {
    auto cfg = Cfg();
    std::string port = cfg->GetConfig(SoftwareConfig::kComPort);
    if (port == "COM0") {
        MySerial::open_port(MySerial::kUART0);
    } else if (port == "COM1") {
        MySerial::open_port(MySerial::kUART1);
    } else if (port == "COM2") {
        printf("uart2 open\n");
        MySerial::open_port(MySerial::kUART2);
    } else if (port == "COM3") {
        printf("uart3 open\n");
        MySerial::open_port(MySerial::KUART3);
    }
    ApplyLineSettings();
    printf("[%s]-%d: serial buad rate using %s\n", __func__, __LINE__,
           cfg->GetConfig(SoftwareConfig::kBaudRate).c_str());
    return 1;
}

int ch9329Rata(unsigned char* data) {
    unsigned char scratch[256];
    int cnt = 0;
    cntRead(scratch, sizeof scratch, &cnt, 128, 0);
    printf("read empty len:%d\n", cnt);
    Write(kReadParameters, sizeof kReadParameters);
    box::SleepMs(1000);
    memset(data, 0, 64);
    int gathered = 0;
    for (int i = 0; i < 10; ++i) {
        unsigned char piece[64];
        int n = 0;
        if (cntRead(piece, sizeof piece, &n, 64, 0)) {
            printf("com read data-->%d\n", n);
            debugPrint(piece, n);
            int keep = n < 64 - gathered ? n : 64 - gathered;
            if (keep > 0) memcpy(data + gathered, piece, static_cast<size_t>(keep));
            // Bytes beyond the buffer still count: a longer answer is no
            // parameter answer.
            gathered += n;
        }
        if (gathered == 56) return 1;
    }
    return 0;
}

long getRate(const unsigned char* data, int) {
    long rate = (static_cast<long>(data[8]) << 24) | (static_cast<long>(data[9]) << 16) |
                (static_cast<long>(data[10]) << 8) | data[11];
    printf("get CH9329 BaudRate= %ld\n", rate);
    return rate;
}

int setBaudRate(unsigned char* data, int len) {
    data[3] = 0x09;
    data[8] = 0x00;
    data[9] = 0x01;
    data[10] = 0xC2;
    data[11] = 0x00;
    unsigned sum = 0;
    for (int i = 0; i < len - 1; ++i) sum += data[i];
    data[len - 1] = static_cast<unsigned char>(sum);
    Write(data, len);
    return 1;
}

int setCh9329() {
    auto cfg = Cfg();
    bool at115200 = cfg->GetConfig(SoftwareConfig::kBaudRate) == "115200";
    if (openPort() == 0) printf("open no nblock port error\n");
    else printf("open no block port success\n");

    unsigned char data[64];
    for (int reads = 1;; ++reads) {
        if (reads > kMaxParameterReads) {
            // No chip on the line (or a dead one): serve the network anyway;
            // the frames then have nowhere to go.
            printf("---ch9329 not found, going on without it---\n");
            return 0;
        }
        if (!ch9329Rata(data)) {
            if (!at115200) {
                printf("---9600 ch9329 not echo---\n");
                cfg->SetConfig(SoftwareConfig::kBaudRate, "115200");
            } else {
                printf("---115200 ch9329 not echo---\n");
                cfg->SetConfig(SoftwareConfig::kBaudRate, "9600");
            }
            MySerial::close_port();
            openPort();
            box::SleepMs(1000);
            at115200 = !at115200;
            continue;
        }
        long rate = getRate(data, 56);
        if (rate == 9600) {
            printf("---9600 ch9329 echo 9600 baudrate---\n");
            setBaudRate(data, 56);
            cfg->SetConfig(SoftwareConfig::kBaudRate, "115200");
            MySerial::close_port();
            openPort();
            at115200 = true;
            continue;
        }
        if (rate != 115200) {
            printf("error data\n");
            continue;
        }
        if (at115200) {
            printf("---ch9329 ini ok---\n");
            return 1;
        }
        // The chip has stored the new speed but keeps the old one until it
        // is reset; the next start of the box finds it at 115200.
        printf("---9600 ch9329 echo 115200 baudrate---\n");
        cfg->SetConfig(SoftwareConfig::kBaudRate, "115200");
        MySerial::close_port();
        printf("reboot\n");
        return 1;
    }
}

bool queryKeyLock(bool* capsLock, bool* numLock, bool* scrollLock) {
    unsigned char scratch[256];
    int cnt = 0;
    do cntRead(scratch, sizeof scratch, &cnt, 7, 0);
    while (cnt > 0);
    Write(kGetInfo, sizeof kGetInfo);
    box::SleepMs(10);
    unsigned char answer[14] = {0};
    cntRead(answer, sizeof answer, &cnt, 14, 120000);
    printf("0x%x\n", answer[3]);
    if (answer[3] == 0x81) {
        static const char* const kLines[] = {
            "NUM CAPS SCROLL DOWN",          "NUM LOCK UP,CAPS SCROLL LOCK DOWN", "CAPS LOCK UP,NUM SCROLL LOCK DOWN",
            "NUM CAPS LOCK UP,SCROLL LOCK DOWN", "SCROLL LOCK UP,NUM CAPS LOCK DOWN", "NUM SCROLL LOCK UP,CAPS LOCK DOWN",
            "CAPS SCROLL UP,NUM LOCK DOWN",  "NUM CAPS SCROLL UP",
        };
        unsigned leds = answer[7];
        if (leds > 7) {
            printf("error echo\n");
            return true;
        }
        *numLock = leds & 1;
        *capsLock = leds & 2;
        *scrollLock = leds & 4;
        printf("%s\n", kLines[leds]);
        return true;
    }
    for (int i = 0; i < cnt; ++i) printf("0x%x ", answer[i]);
    printf("\n");
    if (answer[3] != 0) cntRead(scratch, sizeof scratch, &cnt, 256, 0);
    *capsLock = *numLock = *scrollLock = false;
    printf("read error\n");
    return false;
}

bool query_usb_link() {
    State& s = S();
    bool linked = false;
    Write(kCh9350LedQuery, sizeof kCh9350LedQuery);
    if (!s.version) {
        int before = ReadCh9350Leds();
        Write(kNumLockPress, sizeof kNumLockPress);
        box::SleepMs(20);
        Write(kKeyRelease, sizeof kKeyRelease);
        box::SleepMs(20);
        Write(kCh9350LedQuery, sizeof kCh9350LedQuery);
        int after = ReadCh9350Leds();
        if (after != before) {
            linked = true;
            Write(kNumLockPress, sizeof kNumLockPress);
            box::SleepMs(20);
            Write(kKeyRelease, sizeof kKeyRelease);
            box::SleepMs(20);
        }
    } else {
        bool caps = false, num = false, scroll = false;
        queryKeyLock(&caps, &num, &scroll);
        bool before = num;
        SendData(kNumLockPress, sizeof kNumLockPress);
        box::SleepMs(20);
        SendData(kKeyRelease, sizeof kKeyRelease);
        box::SleepMs(20);
        queryKeyLock(&caps, &num, &scroll);
        if (num != before) {
            linked = true;
            SendData(kNumLockPress, sizeof kNumLockPress);
            box::SleepMs(20);
            SendData(kKeyRelease, sizeof kKeyRelease);
            box::SleepMs(20);
        }
    }
    s.query_link = false;
    return linked;
}

int getKvmBaudRate() {
    openPort();
    Write(kReadParameters, sizeof kReadParameters);
    // A chip that never answers (none fitted, or at another speed) must not
    // hold the caller for good: the wait has as many tries as a parameter
    // read.
    unsigned char answer[64] = {0};
    int cnt = 0;
    for (int i = 0; i < 10; ++i) {
        if (cntRead(answer, sizeof answer, &cnt, 64, 0)) {
            printf("get CH9329 BaudRate==%u\n", static_cast<unsigned>(answer[8]));
            return answer[8];
        }
    }
    return -1;
}

bool resetCH9329() {
    Write(kReset, sizeof kReset);
    box::SleepMs(2000);
    unsigned char answer[64] = {0};
    int cnt = 0;
    cntRead(answer, sizeof answer, &cnt, 64, 0);
    printf("com read data-->%d\n", cnt);
    debugPrint(answer, cnt);
    return cnt >= 4 && answer[3] == 0x8F;
}

int timeSetCH9329BaudRate() {
    auto cfg = Cfg();
    unsigned char data[64];
    long rate = ch9329Rata(data) ? getRate(data, 56) : 0;
    if (rate == 9600) {
        setBaudRate(data, 56);
        cfg->SetConfig(SoftwareConfig::kBaudRate, "115200");
    } else if (rate != 115200) {
        resetCH9329();
        cfg->SetConfig(SoftwareConfig::kBaudRate, "9600");
    }
    cfg->SaveConfig();
    return rate != 0;
}

bool cmd_get_info() {
    Write(kGetInfo, sizeof kGetInfo);
    // The answer is 14 bytes: anything more is dropped, never written past
    // the buffer.
    unsigned char answer[14] = {0};
    int gathered = 0;
    for (int i = 0; i < 11 && gathered < static_cast<int>(sizeof answer); ++i) {
        int n = serialRead(answer + gathered, static_cast<int>(sizeof answer) - gathered);
        if (n > 0) gathered += n;
    }
    debugPrint(answer, gathered);
    ApplyLineSettings();
    return gathered == static_cast<int>(sizeof answer) && answer[3] == 0x81;
}

int serialRead(unsigned char* data, int capacity) {
    int want = capacity < 11 ? capacity : 11;
    if (want <= 0) return 0;
    return MySerial::nread(reinterpret_cast<char*>(data), want, 0);
}

int setCH9350Rel() {
    serialcontrol(kCh9350RelMode, sizeof kCh9350RelMode, 0);
    return 1;
}

int ch9329Ini(unsigned char* data) {
    memset(data, 0, 56);
    const unsigned char head[] = {0x57, 0xAB, 0x00, 0x88, 0x32, 0x80, 0x80, 0x00, 0x00, 0x01, 0xC2, 0x00};
    memcpy(data, head, sizeof head);
    data[12] = 0x08;
    data[15] = 0x03;
    data[16] = 0x86;
    data[17] = 0x1A;
    data[18] = 0x29;
    data[19] = 0xE1;
    data[23] = 0x01;
    data[25] = 0x0D;
    data[55] = 0x42;
    return 13;
}

}  // namespace tolvane
