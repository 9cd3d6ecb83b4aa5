#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace rtsptest {

RawRtspClient::RawRtspClient(uint16_t port, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawRtspClient::~RawRtspClient() {
    if (fd_ >= 0) close(fd_);
}

bool RawRtspClient::SendRaw(const std::string& text) {
    return fd_ >= 0 && send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string RawRtspClient::Request(const std::string& method, const std::string& url, const std::string& headers,
                                   int timeoutMs) {
    ++cseq_;
    std::string req = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq_) + "\r\n" + headers + "\r\n";
    if (!SendRaw(req)) return "";
    return ReadResponse(timeoutMs);
}

bool RawRtspClient::Fill(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
}

bool RawRtspClient::TryParse() {
    bool any = false;
    for (;;) {
        if (buf_.empty()) return any;
        if (buf_[0] == '$') {
            if (buf_.size() < 4) return any;
            size_t len = (static_cast<unsigned char>(buf_[2]) << 8) | static_cast<unsigned char>(buf_[3]);
            if (buf_.size() < 4 + len) return any;
            Packet p{static_cast<unsigned char>(buf_[1]), std::vector<unsigned char>(buf_.begin() + 4, buf_.begin() + 4 + len)};
            packets_.push_back(std::move(p));
            buf_.erase(0, 4 + len);
            any = true;
            continue;
        }
        size_t end = buf_.find("\r\n\r\n");
        if (end == std::string::npos) return any;
        size_t total = end + 4;
        size_t cl = buf_.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) total += strtoul(buf_.c_str() + cl + 16, nullptr, 10);
        if (buf_.size() < total) return any;
        responses_.push_back(buf_.substr(0, total));
        buf_.erase(0, total);
        any = true;
    }
}

std::string RawRtspClient::ReadResponse(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        TryParse();
        if (!responses_.empty()) {
            std::string r = responses_.front();
            responses_.pop_front();
            return r;
        }
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || !Fill(left)) return "";
    }
}

bool RawRtspClient::ReadPacket(Packet& packet, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        TryParse();
        if (!packets_.empty()) {
            packet = std::move(packets_.front());
            packets_.pop_front();
            return true;
        }
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || !Fill(left)) return false;
    }
}

void RawRtspClient::Drain(int quietMs) {
    packets_.clear();
    while (Fill(quietMs)) {
        TryParse();
        packets_.clear();
    }
    TryParse();
    packets_.clear();
}

std::string SessionId(const std::string& response) {
    size_t s = response.find("Session: ");
    if (s == std::string::npos) return "";
    size_t e = response.find_first_of(";\r", s + 9);
    return response.substr(s + 9, e - s - 9);
}

}  // namespace rtsptest
