#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace rtsptest {

// A minimal RTSP client over one TCP connection, for exact checks of the
// server's texts and of the interleaved packets it sends.
class RawRtspClient {
public:
    struct Packet {
        unsigned channel;
        std::vector<unsigned char> data;
    };

    explicit RawRtspClient(uint16_t port, int receiveBuffer = 0);
    ~RawRtspClient();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool SendRaw(const std::string& text);
    // Sends a request with the next CSeq and returns the response ("" on time-out).
    std::string Request(const std::string& method, const std::string& url, const std::string& headers = "",
                        int timeoutMs = 8000);
    // The next response (interleaved packets met on the way are queued).
    std::string ReadResponse(int timeoutMs);
    // The next interleaved packet; false on time-out or close.
    bool ReadPacket(Packet& packet, int timeoutMs);
    // Drops queued and incoming packets until the connection is quiet.
    void Drain(int quietMs);
    int lastCSeq() const { return cseq_; }

private:
    bool Fill(int timeoutMs);
    bool TryParse();

    int fd_ = -1;
    int cseq_ = 0;
    std::string buf_;
    std::deque<std::string> responses_;
    std::deque<Packet> packets_;
};

std::string SessionId(const std::string& response);

}  // namespace rtsptest
