#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BasicTaskScheduler.h"
#include "DigestAuthentication.h"
#include "RTPInterface.h"
#include "RTSPCommon.h"
#include "UserAuthenticationDatabase.h"
#include "our_MD5.h"

TEST(MD5, Rfc1321Vectors) {
    EXPECT_EQ(our_MD5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(our_MD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(our_MD5String("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Digest, ChecksResponsesAgainstTheDatabase) {
    UserAuthenticationDatabase db;
    db.addUserRecord("admin", "s3cret");
    Authenticator a;
    a.setRealmAndRandomNonce(db.realm());
    std::string uri = "rtsp://127.0.0.1/0";
    std::string ha1 = our_MD5String("admin:RTSPServer:s3cret");
    std::string good = our_MD5String(ha1 + ":" + a.nonce() + ":" + our_MD5String("DESCRIBE:" + uri));
    auto header = [&](const std::string& user, const std::string& nonce, const std::string& response) {
        return "Digest username=\"" + user + "\", realm=\"RTSPServer\", nonce=\"" + nonce + "\", uri=\"" + uri +
               "\", response=\"" + response + "\"";
    };
    EXPECT_TRUE(a.check(db, header("admin", a.nonce(), good), "DESCRIBE"));
    EXPECT_FALSE(a.check(db, header("admin", a.nonce(), good), "SETUP"));
    EXPECT_FALSE(a.check(db, header("admin", "stale", good), "DESCRIBE"));
    EXPECT_FALSE(a.check(db, header("nobody", a.nonce(), good), "DESCRIBE"));
    EXPECT_FALSE(a.check(db, "Basic YWRtaW46czNjcmV0", "DESCRIBE"));
    EXPECT_FALSE(a.check(db, "Digest username=\"admin", "DESCRIBE"));
}

TEST(RTSPCommon, ParsesRequestHeadsWithBounds) {
    RTSPRequest r;
    std::string text = "SETUP rtsp://h:8554/0/track1 RTSP/1.0\r\nCSeq: 3\r\nSession: ABCDEF01;timeout=60\r\nTransport: x";
    ASSERT_TRUE(parseRTSPRequestString(text.data(), static_cast<unsigned>(text.size()), r));
    EXPECT_EQ(r.cmdName, "SETUP");
    EXPECT_EQ(r.urlPreSuffix, "0");
    EXPECT_EQ(r.urlSuffix, "track1");
    EXPECT_EQ(r.cseq, "3");
    EXPECT_EQ(r.sessionId, "ABCDEF01");
    std::string longName = "DESCRIBE rtsp://h/" + std::string(300, 'a') + " RTSP/1.0\r\nCSeq: 1";
    EXPECT_FALSE(parseRTSPRequestString(longName.data(), static_cast<unsigned>(longName.size()), r));
    std::string http = "GET / HTTP/1.1\r\nHost: x";
    EXPECT_FALSE(parseRTSPRequestString(http.data(), static_cast<unsigned>(http.size()), r));
}

namespace {
void SetFlag(void* flag) { *static_cast<volatile char*>(flag) = 1; }
}  // namespace

TEST(BasicTaskScheduler, TasksFromOtherThreadsRunPromptly) {
    BasicTaskScheduler* s = BasicTaskScheduler::createNew(10000);
    volatile char done = 0;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->scheduleDelayedTask(0, SetFlag, const_cast<char*>(&done));
    });
    auto t0 = std::chrono::steady_clock::now();
    s->doEventLoop(&done);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    volatile char never = 0;
    TaskToken t = s->scheduleDelayedTask(1000, SetFlag, const_cast<char*>(&never));
    s->unscheduleDelayedTask(t);
    for (int i = 0; i < 5; ++i) s->SingleStep();
    EXPECT_EQ(never, 0);
    delete s;
}

namespace {

std::vector<unsigned char> ReadAll(int fd, int quietMs) {
    std::vector<unsigned char> out;
    unsigned char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace

TEST(RTPInterface, InterleavedFramingInOneSend) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RTPInterface rtp(nullptr, nullptr);
    rtp.addStreamSocket(sv[0], 0);
    rtp.addStreamSocket(sv[0], 0);  // once only
    std::vector<unsigned char> packet(1400, 0xAB);
    EXPECT_TRUE(rtp.sendPacket(packet.data(), 1400));
    std::vector<unsigned char> got = ReadAll(sv[1], 100);
    ASSERT_EQ(got.size(), 1404u);
    EXPECT_EQ(got[0], 0x24);
    EXPECT_EQ(got[1], 0x00);
    EXPECT_EQ(got[2], 0x05);
    EXPECT_EQ(got[3], 0x78);

    rtp.addStreamSocket(sv[0], 1);
    rtp.removeStreamSocket(sv[0], 0xFF);
    EXPECT_FALSE(rtp.hasStreamSocket(sv[0]));
    close(sv[0]);
    close(sv[1]);
}

TEST(RTPInterface, ShortSendIsFinishedWhileLaterPacketsAreDropped) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    RTPInterface rtp(nullptr, nullptr);
    rtp.addStreamSocket(sv[0], 2);
    std::vector<unsigned char> packet(1400);
    unsigned sentOk = 0, dropped = 0;
    for (unsigned i = 0; i < 200; ++i) {
        for (auto& b : packet) b = static_cast<unsigned char>(i);
        auto t0 = std::chrono::steady_clock::now();
        if (rtp.sendPacket(packet.data(), 1400)) ++sentOk; else ++dropped;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(RTPInterface::socketIsBusy(sv[0]));
    EXPECT_GT(dropped, 0u);
    // A response queued now comes after the unfinished packet, not inside it.
    const char response[] = "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n";
    EXPECT_TRUE(RTPInterface::sendResponseOverTCP(sv[0], reinterpret_cast<const unsigned char*>(response), sizeof response - 1));

    std::vector<unsigned char> stream = ReadAll(sv[1], 500);
    size_t pos = 0;
    unsigned whole = 0;
    while (pos + 4 <= stream.size() && stream[pos] == '$') {
        unsigned len = (stream[pos + 2] << 8) | stream[pos + 3];
        ASSERT_EQ(stream[pos + 1], 2);
        ASSERT_EQ(len, 1400u);
        ASSERT_LE(pos + 4 + len, stream.size());
        unsigned char first = stream[pos + 4];
        for (unsigned k = 0; k < len; ++k) ASSERT_EQ(stream[pos + 4 + k], first);
        pos += 4 + len;
        ++whole;
    }
    EXPECT_EQ(whole, sentOk);
    EXPECT_EQ(std::string(stream.begin() + pos, stream.end()), response);
    for (int i = 0; i < 50 && RTPInterface::socketIsBusy(sv[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(RTPInterface::socketIsBusy(sv[0]));
    rtp.removeStreamSocket(sv[0], 0xFF);
    close(sv[0]);
    close(sv[1]);
}
