#include "uart.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "box_addr.h"
#include "box_clock.h"
#include "command_runner.h"
#include "devices.h"
#include "line_devices.h"
#include "global.h"
#include "main.h"
#include "serial_line.h"

namespace {

struct PortName {
    const char* name;
    const char* path;
    const char* failure;
    const char* opened;
};

const PortName kPorts[] = {
    {"com0", "/dev/ttyAMA0", "Can't Open Serial UART0 Port", "open port 0"},
    {"com1", "/dev/ttyAMA1", "Can't Open Serial UART1 Port", "open port 1"},
    {"com2", "/dev/ttyAMA2", "Can't Open Serial UART2 Port", "open port 2"},
    {"com3", "/dev/ttyAMA3", "Can't Open Serial UART3 Port", "open port 3"},
    {"com4", "/dev/ttyAMA4", "Can't Open Serial UART4 Port", "open port 4"},
    {"usb0", "/dev/ttyUSB0", "Can't Open Serial USB0 Port", "open USB 0"},
    {"usb1", "/dev/ttyUSB1", "Can't Open Serial USB1 Port", "open USB 1"},
    {"usb2", "/dev/ttyUSB2", "Can't Open Serial USB2 Port", "open USB 2"},
    {"usb3", "/dev/ttyUSB3", "Can't Open Serial USB3 Port", "open USB 3"},
    {"usb4", "/dev/ttyUSB4", "Can't Open Serial USB4 Port", "open USB 4"},
};

bool SpeedOf(int speed, speed_t* out) {
    switch (speed) {
        case 2400: *out = B2400; return true;
        case 4800: *out = B4800; return true;
        case 9600: *out = B9600; return true;
        case 19200: *out = B19200; return true;
        case 38400: *out = B38400; return true;
        case 57600: *out = B57600; return true;
        case 115200: *out = B115200; return true;
        default: return false;
    }
}

}  // namespace

int open_port(const char* name, int* fd) {
    const PortName* port = nullptr;
    for (const PortName& p : kPorts)
        if (name && std::strncmp(name, p.name, 4) == 0) {
            port = &p;
            break;
        }
    if (!port) {
        perror("fcntl failed!");
        return 0;
    }
    if (std::strcmp(port->name, "com3") == 0 && !Uart3PinsReady()) {
        // UART 3's pins serve other functions until told otherwise.
        box::RunCommand("himm 0x120F0218     0x1");
        box::RunCommand("himm 0x120F021C     0x1");
    }
    *fd = platform::DeviceOpen(port->path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (*fd < 0) {
        perror(port->failure);
        return 0;
    }
    printf("%s\n", port->opened);
    if (fcntl(*fd, F_SETFL, 0) < 0) {
        perror("fcntl failed!");
        return 0;
    }
    if (isatty(STDIN_FILENO) == 0) perror("standard input is not a terminal device");
    return 1;
}

int set_optBak(int speed, int nbit, int nstop, char event, int vtime, int vmin, int fd) {
    (void)vtime;
    (void)vmin;
    termios oldtio{};
    if (tcgetattr(fd, &oldtio) != 0) {
        perror("SetupSerial");
        return 0;
    }
    speed_t baud = B0;
    if (!SpeedOf(speed, &baud)) {
        // A zero speed would hang the line up; an odd one is not ours to guess.
        QL_LOG("speed %d not supported, line kept as it was\n", speed);
        return 0;
    }
    termios newtio{};
    newtio.c_cflag |= CLOCAL | CREAD;
    newtio.c_cflag &= ~CSIZE;
    switch (nbit) {
        case 7: newtio.c_cflag |= CS7; break;
        case 8: newtio.c_cflag |= CS8; break;
        default: newtio.c_cflag |= CS5; break;
    }
    switch (event) {
        case 'O':
            newtio.c_cflag |= PARENB | PARODD;
            newtio.c_iflag |= INPCK | ISTRIP;
            break;
        case 'E':
            newtio.c_cflag |= PARENB;
            newtio.c_cflag &= ~PARODD;
            newtio.c_iflag |= INPCK | ISTRIP;
            break;
        default: newtio.c_cflag &= ~PARENB; break;
    }
    cfsetispeed(&newtio, baud);
    cfsetospeed(&newtio, baud);
    if (nstop == 2) newtio.c_cflag |= CSTOPB;
    else newtio.c_cflag &= ~CSTOPB;
    newtio.c_cc[VTIME] = 1;
    newtio.c_cc[VMIN] = 64;
    tcflush(fd, TCIFLUSH);
    if (platform::SerialSetAttributes(fd, TCSANOW, &newtio) != 0) {
        perror("com set tcsetattr error");
        return 0;
    }
    return 1;
}

int GetNetworkInfo(const char* ethname, IF_CONFIG id, char* out) {
    NetworkInfo info;
    return info.GetNetworkInfo(ethname, id, out) ? 1 : 0;
}

int createUdp(unsigned port) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        perror("can't create socket file");
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Only what is sent to this box: boxes side by side each have their own.
    addr.sin_addr.s_addr = box::BoxAddressOr(htonl(INADDR_ANY));
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) perror("bind error");
    return sock;
}

int createGroupUdp(unsigned port, const char* group) {
    if (!box::HaveBoxAddress()) return createUdp(port);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        perror("can't create socket file");
        return -1;
    }
    // Every box beside this one listens on the same group and port; bound to
    // the group, each receives the group's datagrams and no other box's
    // unicast, and what it sends to the group leaves from its own address.
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, group, &addr.sin_addr) != 1 ||
        bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
        perror("bind error");
    in_addr source{};
    source.s_addr = box::BoxAddressOr(htonl(INADDR_ANY));
    setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &source, sizeof source);
    return sock;
}

ssize_t sendFromBox(int sock, const void* data, size_t length, const sockaddr_in& to) {
    iovec iov{const_cast<void*>(data), length};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // A socket bound to a group has no address of its own to answer from;
    // the answer names the box's.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (box::HaveBoxAddress()) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = box::BoxAddressOr(htonl(INADDR_ANY));
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    return sendmsg(sock, &msg, 0);
}

int AddMemberShip(int sock, const char* group, const char* ethname) {
    int loop = 1;
    if (setsockopt(sock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) < 0) {
        perror("setsockopt():IP_MULTICAST_LOOP");
        return 0;
    }
    ip_mreq req{};
    inet_pton(AF_INET, group, &req.imr_multiaddr);
    req.imr_interface.s_addr = htonl(INADDR_ANY);
    if (ethname) {
        char address[NetworkInfo::kInfoTextSize] = "";
        if (!GetNetworkInfo(ethname, NetworkInfo::kADDR, address)) return 0;
        if (inet_pton(AF_INET, address, &req.imr_interface) != 1) return 0;
    }
    if (setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) < 0) {
        perror("setsockopt():IP_ADD_MEMBERSHIP");
        return 0;
    }
    return 1;
}

int print0x(const void* bytes, int count) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    std::string line;
    char hex[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "0x%x ", b[i]);
        line += hex;
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

int timeRead(char* buf, int fd, int seconds) {
    if (!FitsFdSet(fd)) return -1;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{seconds, 0};
    int ready = select(fd + 1, &set, nullptr, nullptr, &wait);
    if (ready == 0) {
        printf("select read timeout\n");
        return 0;
    }
    if (ready < 0) {
        printf("select error\n");
        return -1;
    }
    return static_cast<int>(read(fd, buf, 512));
}

int UartOfPort(const char* name) {
    if (!name || std::strncmp(name, "com", 3) != 0) return -1;
    return name[3] >= '0' && name[3] <= '4' ? name[3] - '0' : -1;
}

long long LineTimeNs(int fd, size_t count) { return static_cast<long long>(count) * platform::LineCharacterNs(fd); }

void CloseSocket(int* fd) {
    UnregisterFd(*fd);
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

void RenewSocket(int* fd, int port) {
    CloseSocket(fd);
    box::SleepMs(1000);
    *fd = createUdp(static_cast<unsigned>(port));
    RegisterFd(*fd);
}

void CloseDevice(int* fd) {
    if (*fd >= 0) platform::DeviceClose(*fd);
    *fd = -1;
}
