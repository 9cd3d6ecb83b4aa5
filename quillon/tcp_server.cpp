#include "tcp_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "box_addr.h"
#include "devices.h"
#include "global.h"

namespace {

struct Prefix {
    const char* text;
    bool ignored;
};

// Prefixes of other channels' traffic that share this stream; "HD232"
// carries RS-232 bytes behind it.
const Prefix kPrefixes[] = {
    {"HD485", true}, {"HDrelay", true}, {"HDio", true}, {"HDir", true}, {"HD232", false},
};

std::string AddressText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

}  // namespace

tcp_server::tcp_server() {
    port_ = global_data.kTcpServerPort;
    limit_ = std::clamp(global_data.kTcpLinkMax, 0, kMaxLinks);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("set tcp socket error");
        return;
    }
    int on = 1;
    // A restarted channel takes its port back while old connections linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = box::BoxAddressOr(htonl(INADDR_ANY));
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        perror("bind addr error");
        close(fd);
        return;
    }
    if (listen(fd, std::max(limit_, 1)) < 0) {
        perror("listen error");
        close(fd);
        return;
    }
    listenFd_ = fd;
    printf("tcp server init ok\n");
}

tcp_server::~tcp_server() {
    stop_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : clients_) close(fd);
    clients_.clear();
    addresses_.clear();
    dropped_.clear();
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
}

void tcp_server::Stop() {
    stop_ = true;
    uint64_t one = 1;
    if (wake_ >= 0 && write(wake_, &one, sizeof one) < 0) {
    }
}

int tcp_server::ClientCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
}

int tcp_server::tcp_running(int uartFd) {
    std::vector<pollfd> fds;
    std::vector<int> watched;
    while (!stop_) {
        fds.clear();
        watched.clear();
        fds.push_back({wake_, POLLIN, 0});
        if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : clients_) {
                fds.push_back({fd, POLLIN, 0});
                watched.push_back(fd);
            }
        }
        printf("start select\n");
        int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            perror("select error");
            break;
        }
        if (stop_) break;
        size_t first = 1;
        if (listenFd_ >= 0) {
            if (fds[1].revents) Accept();
            first = 2;
        }
        for (size_t i = first; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            int index = -1;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = std::find(clients_.begin(), clients_.end(), fds[i].fd);
                if (it != clients_.end()) index = static_cast<int>(it - clients_.begin());
            }
            if (index >= 0) Serve(index, uartFd);
        }
    }
    return 1;
}

void tcp_server::Accept() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        perror("accpet error");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(clients_.size()) >= limit_) {
        printf("current connect tcp client number :%d\n", static_cast<int>(clients_.size()));
        close(fd);
        return;
    }
    clients_.push_back(fd);
    addresses_.push_back(peer);
    dropped_.push_back(false);
    printf("current connect tcp client ip :%s  port :%d, current link number :%d \n", AddressText(peer).c_str(),
           ntohs(peer.sin_port), static_cast<int>(clients_.size()));
}

void tcp_server::RemoveLocked(int index) {
    printf("disconnect ip:%s port:%d \n", AddressText(addresses_[index]).c_str(), ntohs(addresses_[index].sin_port));
    close(clients_[index]);
    clients_.erase(clients_.begin() + index);
    addresses_.erase(addresses_.begin() + index);
    dropped_.erase(dropped_.begin() + index);
}

void tcp_server::Serve(int index, int uartFd) {
    char buf[512];
    int fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd = clients_[index];
    }
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only this thread removes clients: the index still names fd.
        RemoveLocked(index);
        return;
    }
    if (n < 0) return;
    const char* data = buf;
    size_t count = static_cast<size_t>(n);
    for (const Prefix& p : kPrefixes) {
        size_t len = std::strlen(p.text);
        if (count < len || std::memcmp(buf, p.text, len) != 0) continue;
        if (p.ignored) return;
        data += len;
        count -= len;
        break;
    }
    if (uartFd >= 0 && count > 0) platform::DeviceWrite(uartFd, data, count);
}

int tcp_server::tcp_send(const void* bytes, int count) {
    if (count <= 0) return 1;
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < clients_.size(); ++i) {
        if (dropped_[i]) continue;
        ssize_t sent = send(clients_[i], bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == count) continue;
        // A client that cannot take the block now would stall everyone
        // behind it; it loses the connection instead (the loop closes it).
        printf("tcp client %s:%d does not keep up, dropped\n", AddressText(addresses_[i]).c_str(),
               ntohs(addresses_[i].sin_port));
        dropped_[i] = true;
        shutdown(clients_[i], SHUT_RDWR);
    }
    return 1;
}
