#include "kvm/ast_telnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "devices.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "interface_names.h"
#include "kvm/kvm_data.h"
#include "serial_line.h"
#include "udp_socket.h"

namespace {

constexpr int kLocalTcpPort = 41250;
constexpr int kShellPort = 24;
constexpr const char* kNodeGroup = "225.1.0.0";
constexpr unsigned kNodePort = 3333;
constexpr unsigned kQueryPort = 3334;
constexpr int kQueryWaitMs = 1000;
constexpr int kChunk = 512;
// An output box that never prompts must not hold the seat's start.
constexpr int kLoginWaitMs = 5000;
// Rounds of the node query before the seat gives the output box up.
constexpr int kLookupRounds = 10;
constexpr int kPollSliceMs = 100;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ast_telnet::ast_telnet() {
    telnet = new TcpSocketClinet();
    telnet->CreateTcpClient(kLocalTcpPort);
    query = new UDPSocket();
    query_fd = query->CreateUDPClient(kNodeGroup, kNodePort, true, false);
    const std::string eth = box::InterfaceName(g_shell.gSysEthUser.empty() ? "eth0" : g_shell.gSysEthUser);
    query->BindLocalAddr(eth.c_str(), kQueryPort, true);
    query->AddMemberShip(kNodeGroup, eth.c_str(), true);
    logged_in = false;
    running = true;
}

ast_telnet::~ast_telnet() {
    running = false;
    delete telnet;
    telnet = nullptr;
    delete query;
    query = nullptr;
    if (serial_fd >= 0) platform::DeviceClose(serial_fd);
    serial_fd = -1;
}

int ast_telnet::Send(const std::string& text, bool blocking) {
    return telnet->SendToServer(text.c_str(), static_cast<int>(text.size()), blocking);
}

int ast_telnet::node_list() {
    static const char kQuery[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (query->SendTo(kQuery, sizeof kQuery) < 0) {
        printf("send query error\n");
        return 0;
    }
    int in = 0, out = 0;
    const int64_t end = SteadyMs() + kQueryWaitMs;
    char buf[kChunk + 1];
    for (;;) {
        const int64_t left = end - SteadyMs();
        pollfd p{query_fd, POLLIN, 0};
        int n = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (n == 0) {
            printf("node_list select time out\n");
            break;
        }
        if (n < 0) {
            perror("select error");
            break;
        }
        memset(buf, 0, sizeof buf);
        long got = query->RecvFrom(buf, kChunk);
        if (got < 0) {
            perror("rcv error");
            break;
        }
        last_peer = query->GetClientSockaddr();
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &last_peer.sin_addr, ip, sizeof ip);
        // The kind of box is told from byte 40 on.
        if (got <= 40) continue;
        const std::string tail(buf + 40, static_cast<size_t>(got - 40));
        if (tail.find("gateway") != std::string::npos) {
            if (in < 256) in_nodes[in++].ip = ip;
        } else if (tail.find("client") != std::string::npos) {
            if (out < 256) out_nodes[out++].ip = ip;
        }
    }
    in_count = in;
    out_count = out;
    return 1;
}

int ast_telnet::is_output_online(const char* ip) {
    for (int i = 0; i < out_count; ++i)
        if (out_nodes[i].ip == ip) return 1;
    printf("ast out %s not alive\n", ip);
    return 0;
}

int ast_telnet::is_input_online(const char* ip) {
    for (int i = 0; i < in_count; ++i)
        if (in_nodes[i].ip == ip) return 1;
    printf("ast in %s not alive\n", ip);
    return 0;
}

int ast_telnet::login_ast(const char* ip) {
    snprintf(login_ip, sizeof login_ip, "%s", ip ? ip : "");
    logged_in = false;
    if (!telnet->ConnectServer(login_ip, kShellPort) || !telnet->connected) {
        printf("connect error\n");
        return 0;
    }
    const int64_t end = SteadyMs() + kLoginWaitMs;
    char buf[kChunk + 1];
    while (!g_compositor.is_finishthd) {
        const int64_t left = end - SteadyMs();
        if (left <= 0) break;
        int ready = telnet->WaitReadable(static_cast<int>(left < kPollSliceMs ? left : kPollSliceMs));
        if (ready < 0) break;
        if (ready == 0) continue;
        memset(buf, 0, sizeof buf);
        int n = telnet->RcvFromServer(buf, true);
        if (n <= 0) {
            printf("rcv error\n");
            return 0;
        }
        printf("rcv data:%s\n", buf);
        if (strstr(buf, "login") == nullptr) continue;
        Send("root \n");
        // The answer to the user name ends the login; without one the
        // shell is still talking and the wait goes on.
        for (;;) {
            const int64_t rest = end - SteadyMs();
            if (rest <= 0 || g_compositor.is_finishthd) break;
            int r = telnet->WaitReadable(static_cast<int>(rest < kPollSliceMs ? rest : kPollSliceMs));
            if (r < 0) break;
            if (r == 0) continue;
            char answer[kChunk + 1] = {};
            int a = telnet->RcvFromServer(answer, true);
            if (a <= 0) {
                printf("rcv error\n");
                return 0;
            }
            printf("rcv :%s login server :%s\n", answer, login_ip);
            logged_in = true;
            return 1;
        }
        break;
    }
    printf("rcv error\n");
    return 0;
}

int ast_telnet::check_is_connect() {
    if (!logged_in) return 0;
    char buf[kChunk + 1] = {};
    telnet->RcvFromServer(buf, false);
    if (telnet->SendToServer("\n", 1, false) < 0) {
        printf("check_is_connect send error\n");
        logged_in = false;
        return 0;
    }
    memset(buf, 0, sizeof buf);
    if (telnet->RcvFromServer(buf, false) < 0) {
        printf("check_is_connect rcv error\n");
        logged_in = false;
        return 0;
    }
    printf("check_is_connect: %s\n", buf);
    return logged_in ? 1 : 0;
}

int ast_telnet::get_ast_id(const char* ip) {
    if (!ip) return 0;
    const char* dot = ip;
    for (int i = 0; i < 3 && dot; ++i) {
        dot = strchr(dot, '.');
        if (dot && i < 2) ++dot;
    }
    if (!dot || dot == ip) return 0;
    std::string id(1, dot[-1]);
    id.append(dot + 1, strnlen(dot + 1, 3));
    return static_cast<int>(strtol(id.c_str(), nullptr, 10));
}

int ast_telnet::set_connect_id(const char* ip) {
    link_id = get_ast_id(ip);
    return 1;
}

int ast_telnet::connect_id() {
    Send("e e_reconnect::" + std::to_string(link_id.load()) + "\n");
    return 1;
}

int ast_telnet::connect_ast_input(const char* ip) {
    set_connect_id(ip);
    return connect_id();
}

int ast_telnet::get_input_isconnect() {
    Send("\n");
    // The drain loop would take the answer away.
    running = false;
    Send("cat /var/info_local \n");
    char buf[kChunk + 1] = {};
    int n = telnet->RcvFromServer(buf, false);
    if (n < 0) {
        printf("get_input_isconnect rcv error\n");
        return 0;
    }
    return strcmp(buf, "s_srv_on") == 0 ? 1 : 0;
}

int ast_telnet::rcv_tcp_data(char* buf) {
    while (running && telnet->connected && !g_compositor.is_finishthd) {
        int ready = telnet->WaitReadable(kPollSliceMs);
        if (ready < 0) break;
        if (ready == 0) continue;
        memset(buf, 0, kChunk + 1);
        if (telnet->RcvFromServer(buf, true) <= 0) break;
    }
    return 1;
}

int ast_telnet::tftp_background(const char* host, const char* file) {
    if (host && file) Send(std::string("tftp -v ") + host + " -c get " + file + " \n");
    return 1;
}

int ast_telnet::mv_file(const char* from, const char* to) {
    if (from && to) Send(std::string("mv ") + from + " " + to + " \n");
    return 1;
}

int ast_telnet::set_default_picture(const char* file) {
    Send(std::string("e e_gui_show_picture::") + (file ? file : "") + " \n");
    return 1;
}

int ast_telnet::reconnect() {
    Send("e e_reconnect\n");
    return 1;
}

int ast_telnet::stop_ast_output() {
    Send("e e_stop_link \n");
    return 1;
}

int ast_telnet::reset_ch_on() {
    Send("astparam s reset_ch_on_boot n\n");
    return 1;
}

int ast_telnet::save_astparam() {
    Send("astparam save\n");
    return 1;
}

int ast_telnet::set_osd_size(int w, int h, int rate) {
    Send("ui_default_res " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(rate) + "\n");
    return 1;
}

int ast_telnet::set_txt_osd(const char* text) {
    Send(std::string("osd_on.sh \"") + (text ? text : "") + "\"\n");
    return 1;
}

int ast_telnet::close_txt_osd() {
    Send("osd_off.sh 0\n");
    return 1;
}

int ast_telnet::set_osd_position(int a, int b, int c) {
    Send("osd_position.sh " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n");
    return 1;
}

int ast_telnet::set_osd_param(int, int, int, int) { return 1; }

int ast_telnet::open_hdmi_port(const char* name) {
    if (!name || strncmp(name, "com", 3) != 0 || name[3] < '0' || name[3] > '3' || name[4] != '\0') return 0;
    const int n = name[3] - '0';
    const std::string path = "/dev/ttyAMA" + std::to_string(n);
    if (serial_fd >= 0) platform::DeviceClose(serial_fd);
    serial_fd = platform::DeviceOpen(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (serial_fd < 0) {
        char what[64];
        snprintf(what, sizeof what, "Can't Open Serial UART%d Port", n);
        perror(what);
        return 0;
    }
    printf("open port %d\n", n);
    int flags = fcntl(serial_fd, F_GETFL, 0);
    if (flags < 0 || fcntl(serial_fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        printf("fcntl failed!\n");
        return 0;
    }
    if (isatty(STDIN_FILENO) == 0) printf("standard input is not a terminal device\n");
    return 1;
}

int ast_telnet::set_opt(int baud, int data_bits, int stop_bits, char parity, int vtime, int vmin) {
    termios old{};
    if (tcgetattr(serial_fd, &old) != 0) {
        perror("SetupSerial");
        return 0;
    }
    termios t{};
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CSIZE;
    if (data_bits == 7) t.c_cflag |= CS7;
    if (data_bits == 8) t.c_cflag |= CS8;
    switch (parity) {
        case 'O':
            t.c_cflag |= PARENB | PARODD;
            t.c_iflag |= INPCK | ISTRIP;
            break;
        case 'E':
            t.c_cflag |= PARENB;
            t.c_cflag &= ~PARODD;
            t.c_iflag |= INPCK | ISTRIP;
            break;
        default:
            t.c_cflag &= ~PARENB;
            break;
    }
    speed_t speed = 0;
    switch (baud) {
        case 2400: speed = B2400; break;
        case 4800: speed = B4800; break;
        case 9600: speed = B9600; break;
        case 19200: speed = B19200; break;
        case 38400: speed = B38400; break;
        case 115200: speed = B115200; break;
        default: break;
    }
    if (speed) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    if (stop_bits == 1) t.c_cflag &= ~CSTOPB;
    if (stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VTIME] = static_cast<cc_t>(vtime);
    t.c_cc[VMIN] = static_cast<cc_t>(vmin);
    // Raw both ways: the switch speaks bytes, not lines.
    t.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
    t.c_oflag &= ~OPOST;
    tcflush(serial_fd, TCIFLUSH);
    if (platform::SerialSetAttributes(serial_fd, TCSANOW, &t) != 0) {
        perror("com set tcsetattr error");
        return 0;
    }
    return 1;
}

int ast_telnet::write_port(const void* data, int len) {
    if (serial_fd < 0 || !data || len <= 0) return -1;
    return static_cast<int>(platform::DeviceWrite(serial_fd, data, static_cast<size_t>(len)));
}

int ast_telnet::read_port(char* buf) {
    if (serial_fd < 0 || !buf) return -1;
    return static_cast<int>(platform::DeviceRead(serial_fd, buf, kChunk));
}

int ast_telnet::set_hdmi(int vo_type) {
    const unsigned char cmd[3] = {0xC0, 0x4F, static_cast<unsigned char>(vo_type == 0 ? 0x01 : 0x00)};
    write_port(cmd, sizeof cmd);
    return 1;
}

int astCmd() {
    if (!g_seat.ast) return 0;
    std::string ip;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        ip = g_seat.local_kvm.ast_output_ip;
    }
    if (IsNoneText(ip)) return 0;
    for (int round = 0; round < kLookupRounds && !g_compositor.is_finishthd; ++round) {
        g_seat.ast->node_list();
        if (g_seat.ast->is_output_online(ip.c_str())) return g_seat.ast->login_ast(ip.c_str());
    }
    return 0;
}
