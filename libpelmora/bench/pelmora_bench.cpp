// Receives one RTSP stream for a given time and prints the CPU time this
// process spent, for comparison with other clients: through the library, or
// (--bare) as the least any client must do: the RTSP handshake by hand, then
// one blocking 64 KB read after another of the interleaved bytes, parsing
// nothing.
//
//   pelmora_bench [--bare] URL SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libpelmora.h"

namespace {

class Counter final : public libpelmora_callback_i {
public:
    void on_video(int, int, int, void*, unsigned size, unsigned long long, unsigned) override {
        ++video_;
        bytes_ += size;
    }
    void on_audio(int, int, int, void*, unsigned size, unsigned long long, unsigned) override {
        ++audio_;
        bytes_ += size;
    }
    std::atomic<unsigned long long> video_{0}, audio_{0}, bytes_{0};
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

void PrintCpu(const char* who, const std::string& what) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("%s: %s; cpu user %.3f s sys %.3f s total %.3f s\n", who, what.c_str(), Seconds(usage.ru_utime),
           Seconds(usage.ru_stime), Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
}

// One RTSP response: the header block and its body, read byte-exactly so
// that nothing of the media behind it is taken.
bool ReadResponse(int fd, std::string* head, std::string* body) {
    head->clear();
    char c;
    while (head->size() < 65536 && head->find("\r\n\r\n") == std::string::npos) {
        if (recv(fd, &c, 1, 0) != 1) return false;
        head->push_back(c);
    }
    size_t length = 0;
    size_t at = head->find("Content-Length:");
    if (at == std::string::npos) at = head->find("Content-length:");
    if (at != std::string::npos) length = strtoul(head->c_str() + at + 15, nullptr, 10);
    body->assign(length, '\0');
    size_t got = 0;
    while (got < length) {
        ssize_t n = recv(fd, &(*body)[got], length - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return head->compare(0, 12, "RTSP/1.0 200") == 0;
}

bool Request(int fd, const std::string& text, std::string* head, std::string* body) {
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) return false;
    return ReadResponse(fd, head, body);
}

int Bare(const std::string& url, int seconds) {
    unsigned a, b, c, d, port = 554;
    char path[512] = "";
    if (sscanf(url.c_str(), "rtsp://%u.%u.%u.%u:%u%511s", &a, &b, &c, &d, &port, path) < 5) {
        fprintf(stderr, "numeric rtsp://a.b.c.d:port/path URLs only\n");
        return 2;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        perror("connect");
        return 1;
    }
    // A server that stalls ends the run instead of holding it.
    timeval patience{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string head, body;
    if (!Request(fd, "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n", &head, &body)) {
        fprintf(stderr, "DESCRIBE failed: %s\n", head.c_str());
        return 1;
    }
    // The first track's control; the benchmark streams have one.
    std::string control = url;
    size_t m = body.find("m=video");
    size_t at = body.find("a=control:", m == std::string::npos ? 0 : m);
    if (at != std::string::npos) {
        std::string value = body.substr(at + 10, body.find_first_of("\r\n", at) - at - 10);
        control = value.find("rtsp://") == 0 ? value : url + "/" + value;
    }
    if (!Request(fd, "SETUP " + control + " RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
                 &head, &body)) {
        fprintf(stderr, "SETUP failed: %s\n", head.c_str());
        return 1;
    }
    std::string session;
    at = head.find("Session:");
    if (at != std::string::npos) {
        size_t from = head.find_first_not_of(' ', at + 8);
        session = head.substr(from, head.find_first_of(";\r", from) - from);
    }
    std::string play = "PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session + "\r\nRange: npt=0-\r\n\r\n";
    if (!Request(fd, play, &head, &body)) {
        fprintf(stderr, "PLAY failed: %s\n", head.c_str());
        return 1;
    }
    std::vector<char> buffer(65536);
    unsigned long long bytes = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        bytes += static_cast<unsigned long long>(n);
    }
    close(fd);
    PrintCpu("bare reader", std::to_string(bytes) + " bytes");
    return bytes != 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool bare = argc > 1 && strcmp(argv[1], "--bare") == 0;
    if (argc < 3 + (bare ? 1 : 0)) {
        fprintf(stderr, "usage: %s [--bare] URL SECONDS\n", argv[0]);
        return 2;
    }
    if (bare) return Bare(argv[2], atoi(argv[3]));
    Counter counter;
    libpelmora_i* session = new_libpelmora();
    session->open_rtsp(argv[1], 0, &counter);
    std::this_thread::sleep_for(std::chrono::seconds(atoi(argv[2])));
    session->close_rtsp();
    delete_libpelmora(session);
    PrintCpu("libpelmora", std::to_string(counter.video_.load()) + " video units, " +
                               std::to_string(counter.audio_.load()) + " audio frames, " +
                               std::to_string(counter.bytes_.load()) + " bytes");
    return counter.video_ ? 0 : 1;
}
