#pragma once

// A scripted RTSP server on loopback for the session tests: it accepts the
// client's connections and the test reads its requests and writes answers
// and interleaved frames byte for byte.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "test_support.h"

namespace pelmora_test {

using Bytes = std::vector<unsigned char>;

const int kPort = 18554;
const std::string kUrl = "rtsp://127.0.0.1:18554/live";
const std::string kUa = "User-Agent: rtsp client version 1.0.0.1 (libpelmora, video platform team)\r\n\r\n";

// Real time of the test itself (the library may run on a fake clock).
inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One accepted connection of the scripted server.
class Conn {
public:
    explicit Conn(int fd) : fd_(fd) {}
    ~Conn() { close(fd_); }

    // Next whole request (up to its blank line), or "" after the time-out.
    std::string ReadRequest(int timeout_ms = 3000) {
        int64_t deadline = NowMs() + timeout_ms;
        for (;;) {
            size_t end = buf_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string req = buf_.substr(0, end + 4);
                buf_.erase(0, end + 4);
                return req;
            }
            int left = int(deadline - NowMs());
            if (left <= 0 || Fill(left) <= 0) return "";
        }
    }
    void Send(const std::string& s) { SendBytes(Bytes(s.begin(), s.end())); }
    void SendBytes(const Bytes& b) {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += size_t(n);
        }
    }
    // True when the peer closed the connection within the time.
    bool WaitClosed(int timeout_ms) {
        int64_t deadline = NowMs() + timeout_ms;
        for (;;) {
            int left = int(deadline - NowMs());
            if (left <= 0) return false;
            int got = Fill(left);
            if (got < 0) return true;
            if (got == 0) return false;
        }
    }
    std::string pending() const { return buf_; }

private:
    // 1 when bytes came, 0 when none came within the time, -1 when the peer closed.
    int Fill(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return 0;
        char tmp[4096];
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return -1;
        buf_.append(tmp, size_t(n));
        return 1;
    }
    int fd_;
    std::string buf_;
};

class ScriptServer {
public:
    ScriptServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kPort);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 8) == 0;
    }
    ~ScriptServer() { close(fd_); }
    bool ok() const { return ok_; }
    std::unique_ptr<Conn> Accept(int timeout_ms = 3000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return nullptr;
        int c = accept(fd_, nullptr, nullptr);
        return c < 0 ? nullptr : std::make_unique<Conn>(c);
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

inline std::string Ok(int cseq, const std::string& extra = "", const std::string& body = "") {
    std::string s = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra;
    if (!body.empty()) s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return s + "\r\n" + body;
}

const std::string kVideoOnlySdp =
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

inline Bytes VideoFrame(uint16_t seq, uint32_t ts = 0) {
    RtpOptions o;
    o.seq = seq;
    o.ts = ts;
    return Interleaved({0x41, 0x9a, uint8_t(seq)}, o);
}

inline bool WaitFor(const std::function<bool()>& pred, int timeout_ms) {
    int64_t deadline = NowMs() + timeout_ms;
    while (NowMs() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// Installs a fake clock for the whole process while it lives.
class ScopedFakeClock {
public:
    ScopedFakeClock() { box::SetClock(&clock_); }
    ~ScopedFakeClock() { box::SetClock(nullptr); }
    void Advance(int64_t ms) { clock_.Advance(ms); }
    int64_t NowMs() { return clock_.NowMs(); }

private:
    box::FakeClock clock_;
};

// Runs OPTIONS .. PLAY with a video-only stream; returns the connection.
inline std::unique_ptr<Conn> PlayThrough(ScriptServer& server, int* cseq) {
    auto c = server.Accept();
    if (!c) return nullptr;
    for (const char* method : {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}) {
        std::string req = c->ReadRequest();
        if (req.compare(0, strlen(method), method) != 0) {
            ADD_FAILURE() << "expected " << method << " got " << req;
            return nullptr;
        }
        int n = atoi(req.c_str() + req.find("CSeq: ") + 6);
        *cseq = n;
        if (!strcmp(method, "DESCRIBE"))
            c->Send(Ok(n, "Content-Type: application/sdp\r\n", kVideoOnlySdp));
        else if (!strcmp(method, "SETUP"))
            c->Send(Ok(n, "Session: 4242;timeout=60\r\n"));
        else
            c->Send(Ok(n));
    }
    return c;
}

}  // namespace pelmora_test
