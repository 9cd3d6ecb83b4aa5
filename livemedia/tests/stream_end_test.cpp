#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FramedSource.h"
#include "MPEG4GenericRTPSink.h"
#include "OnDemandServerMediaSubsession.h"
#include "ServerMediaSession.h"
#include "server_harness.h"

namespace {

constexpr unsigned char kRtcpBye = 203;

// Frames are pushed into the sinks; nothing is ever asked of the source.
class SilentSource : public FramedSource {
public:
    explicit SilentSource(UsageEnvironment& env) : FramedSource(env) {}
    void doGetNextFrame() override {}
};

// One AAC track whose clients share the first stream state, as the live
// subsessions have it.
class SharedAudioSubsession : public OnDemandServerMediaSubsession {
public:
    explicit SharedAudioSubsession(UsageEnvironment& env) : OnDemandServerMediaSubsession(env, true) {}
    FramedSource* createNewStreamSource(unsigned, unsigned& estBitrate) override {
        estBitrate = 64;
        return new SilentSource(envir());
    }
    RTPSink* createNewRTPSink(Groupsock* gs, unsigned char payloadType, FramedSource*) override {
        return MPEG4GenericRTPSink::createNew(envir(), gs, payloadType, 48000, "audio", "AAC-hbr", "1190", 2);
    }
};

// True when the compound RTCP packet holds a packet of the given type.
bool HasRtcpType(const std::vector<unsigned char>& compound, unsigned char type) {
    size_t off = 0;
    while (off + 4 <= compound.size()) {
        if (compound[off + 1] == type) return true;
        off += (static_cast<size_t>((compound[off + 2] << 8) | compound[off + 3]) + 1) * 4;
    }
    return false;
}

// An RTSP client of the stepped server: over UDP it reads its RTCP port,
// over TCP the interleaved channels of its connection.
class Client {
public:
    Client(livetest::ServerHarness& h, bool tcp) : h_(h), tcp_(tcp) {
        fd_ = h.Connect();
        if (!tcp_) {
            rtp_ = livetest::BoundUdpSocket(rtpPort_);
            rtcp_ = livetest::BoundUdpSocket(rtcpPort_);
        }
    }
    ~Client() {
        for (int fd : {fd_, rtp_, rtcp_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool Setup(const std::string& url) {
        std::string transport =
            tcp_ ? "RTP/AVP/TCP;unicast;interleaved=0-1"
                 : "RTP/AVP;unicast;client_port=" + std::to_string(rtpPort_) + "-" + std::to_string(rtcpPort_);
        std::string reply = Request("SETUP", url, "Transport: " + transport + "\r\n");
        size_t at = reply.find("Session: ");
        if (reply.find("RTSP/1.0 200 OK") != 0 || at == std::string::npos) return false;
        session_ = reply.substr(at + 9, 8);
        return true;
    }
    bool Play(const std::string& url) { return Request("PLAY", url, "Session: " + session_ + "\r\n").find("200 OK") == 9; }
    bool Teardown(const std::string& url) {
        return Request("TEARDOWN", url, "Session: " + session_ + "\r\n").find("200 OK") == 9;
    }

    // Steps the server for up to realMs and tells whether a BYE reached the
    // client meanwhile (or already did).
    bool ByeWithin(int realMs) {
        if (bye_) return true;
        h_.StepUntil([&] { return Poll(); }, realMs);
        return bye_;
    }

private:
    std::string Request(const std::string& method, const std::string& url, const std::string& headers) {
        std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n" + headers + "\r\n";
        if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "";
        h_.StepUntil([&] { return Poll() && !reply_.empty(); }, 10000);
        std::string reply;
        reply.swap(reply_);
        return reply;
    }

    // Takes what has arrived; true when a response or a BYE is complete.
    bool Poll() {
        unsigned char buf[4096];
        ssize_t n;
        while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) stream_.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        while (!stream_.empty()) {
            if (stream_[0] == '$') {
                if (stream_.size() < 4) break;
                size_t size = (static_cast<unsigned char>(stream_[2]) << 8) | static_cast<unsigned char>(stream_[3]);
                if (stream_.size() < 4 + size) break;
                std::vector<unsigned char> packet(stream_.begin() + 4, stream_.begin() + 4 + static_cast<long>(size));
                if (stream_[1] == 1 && HasRtcpType(packet, kRtcpBye)) bye_ = true;
                stream_.erase(0, 4 + size);
                continue;
            }
            size_t end = stream_.find("\r\n\r\n");
            if (end == std::string::npos) break;
            reply_ = stream_.substr(0, end + 4);
            stream_.erase(0, end + 4);
        }
        if (rtcp_ >= 0) {
            while ((n = recv(rtcp_, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                if (HasRtcpType(std::vector<unsigned char>(buf, buf + n), kRtcpBye)) bye_ = true;
            }
        }
        return bye_ || !reply_.empty();
    }

    livetest::ServerHarness& h_;
    bool tcp_;
    int fd_ = -1, rtp_ = -1, rtcp_ = -1;
    uint16_t rtpPort_ = 0, rtcpPort_ = 0;
    int cseq_ = 0;
    std::string session_, stream_, reply_;
    bool bye_ = false;
};

class StreamEnd : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_NE(h_.server(), nullptr);
        ServerMediaSession* sms = ServerMediaSession::createNew(h_.env(), "s", "s", "test");
        sms->addSubsession(new SharedAudioSubsession(h_.env()));
        h_.server()->addServerMediaSession(sms);
        url_ = "rtsp://127.0.0.1:" + std::to_string(h_.server()->port()) + "/s";
    }

    livetest::ServerHarness h_;
    std::string url_;
};

}  // namespace

// The stream state goes with its last client, and its RTCP says BYE to that
// client; clients that leave a stream others still play are not sent one.
TEST_P(StreamEnd, TheLastClientToLeaveIsSentABye) {
    bool tcp = GetParam();
    Client lone(h_, tcp);
    ASSERT_TRUE(lone.Setup(url_));
    ASSERT_TRUE(lone.Play(url_));
    ASSERT_TRUE(lone.Teardown(url_));
    EXPECT_TRUE(lone.ByeWithin(5000));

    Client first(h_, tcp), second(h_, tcp);
    ASSERT_TRUE(first.Setup(url_));
    ASSERT_TRUE(first.Play(url_));
    ASSERT_TRUE(second.Setup(url_));
    ASSERT_TRUE(second.Play(url_));
    ASSERT_TRUE(first.Teardown(url_));
    EXPECT_FALSE(first.ByeWithin(300));
    EXPECT_FALSE(second.ByeWithin(300));
    ASSERT_TRUE(second.Teardown(url_));
    EXPECT_TRUE(second.ByeWithin(5000));
    EXPECT_FALSE(first.ByeWithin(300));
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tcp" : "Udp"; });
