#include "line_devices.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "box_root.h"

namespace platform {

namespace {

enum class LineKind { kUart, kTimer, kSocket };

struct Line {
    LineKind kind;
    int uart = -1;        // 0..4 for /dev/ttyAMA<n>
    uint32_t pending = 0;  // the timer's last written value
};

std::mutex g_mutex;
std::map<int, Line> g_lines;
int64_t g_busyUntil[kUartCount] = {};
int64_t g_charNs[kUartCount] = {};

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int UartNumber(const std::string& boxPath) {
    static const char kPrefix[] = "/dev/ttyAMA";
    if (boxPath.size() != sizeof kPrefix || boxPath.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return -1;
    char digit = boxPath.back();
    return digit >= '0' && digit < '0' + kUartCount ? digit - '0' : -1;
}

long BitsPerSecond(speed_t speed) {
    switch (speed) {
        case B50: return 50;
        case B300: return 300;
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        case B230400: return 230400;
        case B460800: return 460800;
        case B921600: return 921600;
        default: return 0;
    }
}

// Time one character takes on the line as the descriptor is set now: start
// bit, data bits, parity bit, stop bits. 0 for a line without a speed.
}  // namespace

int64_t LineCharacterNs(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return 0;
    long bps = BitsPerSecond(cfgetospeed(&t));
    if (bps == 0) return 0;
    int data = 8;
    switch (t.c_cflag & CSIZE) {
        case CS5: data = 5; break;
        case CS6: data = 6; break;
        case CS7: data = 7; break;
        default: data = 8; break;
    }
    int bits = 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    return static_cast<int64_t>(bits) * 1000000000LL / bps;
}

int ConnectDeviceSocket(const std::string& host, int flags) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (host.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, host.c_str(), host.size());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | ((flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool IsLineDevicePath(const std::string& boxPath) {
    if (UartNumber(boxPath) >= 0 || boxPath == "/dev/precisetimer") return true;
    struct stat st{};
    return boxPath.compare(0, 5, "/dev/") == 0 && stat(box::HostPath(boxPath).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

int LineDeviceOpen(const std::string& boxPath, int flags) {
    Line line{LineKind::kUart};
    int fd = -1;
    std::string host = box::HostPath(boxPath);
    struct stat st{};
    if (boxPath == "/dev/precisetimer") {
        line.kind = LineKind::kTimer;
        fd = eventfd(0, EFD_CLOEXEC);
    } else if (stat(host.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        line.kind = LineKind::kSocket;
        fd = ConnectDeviceSocket(host, flags);
    } else {
        line.uart = UartNumber(boxPath);
        fd = ::open(host.c_str(), flags | O_CLOEXEC);
    }
    if (fd < 0) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines[fd] = line;
    return fd;
}

bool LineDeviceWrite(int fd, const void* buf, size_t count, ssize_t* result) {
    Line line;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_lines.find(fd);
        if (it == g_lines.end()) return false;
        line = it->second;
        if (line.kind == LineKind::kTimer) {
            if (count < sizeof(uint32_t) || !buf) {
                errno = EINVAL;
                *result = -1;
                return true;
            }
            std::memcpy(&it->second.pending, buf, sizeof(uint32_t));
            *result = static_cast<ssize_t>(count);
            return true;
        }
    }
    if (line.kind == LineKind::kSocket) {
        *result = send(fd, buf, count, MSG_NOSIGNAL);
        return true;
    }
    *result = ::write(fd, buf, count);
    if (line.uart >= 0 && *result > 0) {
        int64_t charNs = LineCharacterNs(fd);
        std::lock_guard<std::mutex> lock(g_mutex);
        int64_t now = MonotonicNs();
        int64_t& until = g_busyUntil[line.uart];
        until = std::max(until, now) + charNs * *result;
        g_charNs[line.uart] = charNs;
    }
    return true;
}

bool LineDeviceRead(int fd, void* buf, size_t count, ssize_t* result) {
    uint32_t wait = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_lines.find(fd);
        if (it == g_lines.end() || it->second.kind != LineKind::kTimer) return false;
        wait = it->second.pending;
    }
    if (count < sizeof(uint32_t) || !buf) {
        errno = EINVAL;
        *result = -1;
        return true;
    }
    // The timer module answers after the microseconds it was given.
    timespec pause{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    std::memcpy(buf, &wait, sizeof wait);
    *result = sizeof wait;
    return true;
}

void LineDeviceForget(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.erase(fd);
}

void UartRegisterRead(uint32_t addr, uint32_t* value) {
    if (!value || addr < kUartFlagRegister0) return;
    uint32_t offset = addr - kUartFlagRegister0;
    if (offset % kUartFlagStride != 0 || offset / kUartFlagStride >= kUartCount) return;
    int uart = static_cast<int>(offset / kUartFlagStride);
    std::lock_guard<std::mutex> lock(g_mutex);
    int64_t left = g_busyUntil[uart] - MonotonicNs();
    if (left <= 0) {
        *value = 0x90;  // transmit FIFO empty, receive FIFO empty, not busy
    } else {
        // The last character is in the shift register once the FIFO is empty.
        *value = 0x10 | 0x08 | (left <= g_charNs[uart] ? 0x80 : 0);
    }
}

int64_t UartBusyNs(int uart) {
    if (uart < 0 || uart >= kUartCount) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::max<int64_t>(0, g_busyUntil[uart] - MonotonicNs());
}

}  // namespace platform
