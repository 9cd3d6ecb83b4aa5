// The serial line to the HID chip.

#include "myserial.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "devices.h"
#include "serial_line.h"
#include "sim_registers.h"

namespace tolvane {

std::atomic<int> MySerial::fd_{-1};
std::shared_mutex MySerial::useLock_;
std::atomic<bool> MySerial::closing_{false};

namespace {

const struct {
    const char* device;
    const char* failure;
} kPorts[MySerial::kCOMPortMax] = {
    {"/dev/ttyAMA0", "Can't Open Serial UART0 Port"},
    {"/dev/ttyAMA1", "Can't Open Serial UART1 Port"},
    {"/dev/ttyAMA2", "Can't Open Serial UART2 Port"},
    {"/dev/ttyAMA3", "Can't Open Serial UART3 Port\n"},
};

// A write that moves nothing this many times in a row is a dead line.
constexpr int kMaxIdleWrites = 100;

constexpr unsigned kUartBase = 0x12130000;
constexpr unsigned kUartFlags = kUartBase + 0x18;

}  // namespace

bool MySerial::open_port(ComPort comport) {
    std::unique_lock<std::shared_mutex> alone(useLock_);
    if (comport >= kUART0 && comport < kCOMPortMax) {
        fd_ = platform::DeviceOpen(kPorts[comport].device, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            perror(kPorts[comport].failure);
            return false;
        }
    }
    if (fcntl(fd_, F_SETFL, 0) < 0) {
        perror("fcntl failed!");
        return false;
    }
    if (isatty(STDIN_FILENO) == 0) {
        perror("standard input is not a terminal device");
        return false;
    }
    return true;
}

bool MySerial::set_opt(int nSpeed, int nBits, int nStop, char nEvent, int nVtime, int nVmin) {
    std::shared_lock<std::shared_mutex> use(useLock_);
    termios oldtio{};
    if (tcgetattr(fd_, &oldtio) != 0) {
        perror("SetupSerial");
        return false;
    }
    termios newtio{};
    newtio.c_cflag |= CLOCAL | CREAD;
    newtio.c_cflag &= ~CSIZE;
    if (nBits == 7) newtio.c_cflag |= CS7;
    if (nBits == 8) newtio.c_cflag |= CS8;
    switch (nEvent) {
        case 'O':
            newtio.c_cflag |= PARENB | PARODD;
            newtio.c_iflag |= INPCK | ISTRIP;
            break;
        case 'E':
            newtio.c_iflag |= INPCK | ISTRIP;
            newtio.c_cflag |= PARENB;
            newtio.c_cflag &= ~PARODD;
            break;
        case 'N':
            newtio.c_cflag &= ~PARENB;
            break;
        default:
            break;
    }
    speed_t speed = B9600;
    switch (nSpeed) {
        case 2400: speed = B2400; break;
        case 4800: speed = B4800; break;
        case 38400: speed = B38400; break;
        case 57600: speed = B57600; break;
        case 115200: speed = B115200; break;
        default: speed = B9600; break;
    }
    cfsetispeed(&newtio, speed);
    cfsetospeed(&newtio, speed);
    if (nStop == 2) newtio.c_cflag |= CSTOPB;
    else newtio.c_cflag &= ~CSTOPB;
    newtio.c_cc[VTIME] = static_cast<cc_t>(nVtime);
    newtio.c_cc[VMIN] = static_cast<cc_t>(nVmin);
    // What was written before goes out at the old speed first (a parameter
    // write just before a reopen must reach the chip); only then is the
    // output queue cleared.
    if (platform::SerialSetAttributes(fd_, TCSADRAIN, &newtio) != 0) {
        perror("com set tcsetattr error");
        return false;
    }
    tcflush(fd_, TCOFLUSH);
    return true;
}

int MySerial::nwrite(const char* data, int datalength) {
    if (closing_) return 0;
    std::shared_lock<std::shared_mutex> use(useLock_);
    if (datalength <= 0 || fd_ < 0) return 0;
    int done = 0;
    int idle = 0;
    while (done < datalength) {
        ssize_t n = write(fd_, data + done, static_cast<size_t>(datalength - done));
        if (n > 0) {
            done += static_cast<int>(n);
            idle = 0;
            continue;
        }
        // An interrupted or momentarily full write is tried again; a port
        // that is gone or keeps refusing is given up on.
        if (n < 0 && errno != EINTR && errno != EAGAIN) break;
        if (++idle >= kMaxIdleWrites) break;
    }
    return done;
}

int MySerial::nread(char* data, int datalength, int t_us) {
    std::shared_lock<std::shared_mutex> use(useLock_, std::defer_lock);
    if (!closing_) use.lock();
    const int fd = use.owns_lock() ? fd_.load() : -1;
    if (fd < 0) {
        printf("select error\n");
        return -1;
    }
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    timeval wait{0, t_us == 0 ? 60000 : t_us};
    int ready = select(fd + 1, &rd, nullptr, nullptr, &wait);
    if (ready < 0) {
        printf("select error\n");
        return -1;
    }
    if (ready == 0) {
        printf("select time out\n");
        return 0;
    }
    ssize_t n = read(fd, data, static_cast<size_t>(datalength));
    if (n < 1) printf("com read failed %X!\n", static_cast<unsigned>(n));
    return static_cast<int>(n);
}

void MySerial::close_port() {
    // New reads and writes stay away meanwhile, so the one under way is the
    // last to be waited for; a plain try, repeated, is a lock every build
    // of the program can see.
    closing_ = true;
    std::unique_lock<std::shared_mutex> alone(useLock_, std::defer_lock);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!alone.try_lock()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            printf("serial line still in use, left open\n");
            closing_ = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd_ > 0) platform::DeviceClose(fd_);
    fd_ = -1;
    closing_ = false;
}

void delaytime_(unsigned) {}

int MySerial::uartWrite(char* data, int len) {
    unsigned flags = 0;
    SAMPLE_SYS_GetReg(kUartFlags, &flags);
    if (len <= 0) return 1;
    for (int i = 0; i < len; ++i) {
        do SAMPLE_SYS_GetReg(kUartFlags, &flags);
        while (flags & (1u << 5));  // transmit FIFO full
        do SAMPLE_SYS_GetReg(kUartFlags, &flags);
        while (flags & (1u << 3));  // busy
        SAMPLE_SYS_SetReg(kUartBase, static_cast<unsigned char>(data[i]));
        delaytime_(1);
        do SAMPLE_SYS_GetReg(kUartFlags, &flags);
        while (!(flags & (1u << 7)));  // transmit FIFO empty
    }
    return 1;
}

int atoul(const char* str, unsigned* pulValue) {
    unsigned value = 0;
    if (*str == '\0') {
        *pulValue = 0;
        return 0;
    }
    if (*str < '0' || *str > '9') {
        *pulValue = 0;
        return -1;
    }
    for (; *str != '\0'; ++str) {
        if (*str < '0' || *str > '9' || value > 429496729u || (value == 429496729u && *str > '5')) {
            *pulValue = value;
            return -1;
        }
        value = value * 10 + static_cast<unsigned>(*str - '0');
    }
    *pulValue = value;
    return 0;
}

int atoulx(const char* str, unsigned* pulValue) {
    unsigned value = 0;
    for (; *str != '\0'; ++str) {
        char c = *str;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else {
            *pulValue = value;
            return -1;
        }
        if (value > 0x0FFFFFFFu) {
            *pulValue = value;
            return -1;
        }
        value = (value << 4) | digit;
    }
    *pulValue = value;
    return 0;
}

int StrToNumber(const char* str, unsigned* pulValue) {
    if (str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) {
        if (str[2] == '\0') return -1;
        return atoulx(str + 2, pulValue);
    }
    return atoul(str, pulValue);
}

}  // namespace tolvane
