#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "BasicTaskScheduler.h"
#include "BasicUsageEnvironment.h"
#include "Groupsock.h"
#include "RTCPInstance.h"
#include "RTSPServer.h"
#include "box_clock.h"
#include "DigestAuthentication.h"
#include "RTPInterface.h"
#include "RTSPCommon.h"
#include "UserAuthenticationDatabase.h"
#include "our_MD5.h"
#include "server_harness.h"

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
void SetFlag(void* flag) { static_cast<std::atomic<char>*>(flag)->store(1); }
}  // namespace

TEST(BasicTaskScheduler, TasksFromOtherThreadsRunPromptly) {
    BasicTaskScheduler* s = BasicTaskScheduler::createNew(10000);
    std::atomic<char> done{0};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->scheduleDelayedTask(0, SetFlag, &done);
    });
    auto t0 = std::chrono::steady_clock::now();
    s->doEventLoop(&done);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    std::atomic<char> never{0};
    TaskToken t = s->scheduleDelayedTask(1000, SetFlag, &never);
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

TEST(RTPInterface, PacketsOfOnePushLeaveInOneSendPerConnection) {
    // A datagram-like stream socket: each send arrives as one record.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    RTPInterface rtp(nullptr, nullptr);
    rtp.addStreamSocket(sv[0], 4);
    std::vector<unsigned char> packet(1000);
    for (int i = 0; i < 3; ++i) {
        for (auto& b : packet) b = static_cast<unsigned char>(i);
        EXPECT_TRUE(rtp.sendPacket(packet.data(), 1000, i < 2));  // the third ends the push
    }
    std::vector<unsigned char> record(8192);
    ssize_t n = recv(sv[1], record.data(), record.size(), MSG_DONTWAIT);
    ASSERT_EQ(n, 3 * 1004);
    for (int i = 0; i < 3; ++i) {
        const unsigned char* framed = record.data() + i * 1004;
        EXPECT_EQ(framed[0], '$');
        EXPECT_EQ(framed[1], 4);
        EXPECT_EQ((framed[2] << 8) | framed[3], 1000);
        EXPECT_EQ(framed[4], i);
        EXPECT_EQ(framed[1003], i);
    }
    EXPECT_LT(recv(sv[1], record.data(), record.size(), MSG_DONTWAIT), 0);
    rtp.removeStreamSocket(sv[0], 0xFF);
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
        // The peer never reads: a send that waited for it would never
        // return. The bound only leaves room for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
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

namespace {

// Walks a '$'-framed stream: every packet must be whole, on `channel`, and
// filled with one byte (its push number); returns those numbers in order and
// what is left behind the last packet.
std::vector<unsigned> FramedPushes(const std::vector<unsigned char>& stream, unsigned char channel, unsigned len,
                                   size_t* end) {
    std::vector<unsigned> marks;
    size_t pos = 0;
    while (pos + 4 <= stream.size() && stream[pos] == '$') {
        unsigned got = (stream[pos + 2] << 8) | stream[pos + 3];
        EXPECT_EQ(stream[pos + 1], channel);
        EXPECT_EQ(got, len);
        if (got != len || pos + 4 + len > stream.size()) break;
        unsigned char first = stream[pos + 4];
        for (unsigned k = 0; k < len; ++k)
            if (stream[pos + 4 + k] != first) {
                ADD_FAILURE() << "packet at " << pos << " mixes two packets";
                break;
            }
        marks.push_back(first);
        pos += 4 + len;
    }
    *end = pos;
    return marks;
}

}  // namespace

TEST(RTPInterface, PushesReachEachConnectionWholeWhileAnotherStalls) {
    int fast[2], slow[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fast), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, slow), 0);
    int small = 4096;
    setsockopt(slow[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(slow[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    RTPInterface rtp(nullptr, nullptr);
    rtp.addStreamSocket(fast[0], 0);
    rtp.addStreamSocket(slow[0], 3);

    // Pushes of five packets each; the fast peer reads between pushes, the
    // slow one not at all until the end.
    constexpr unsigned kLen = 1200, kPushes = 40, kPerPush = 5;
    std::vector<unsigned char> packet(kLen), fastStream;
    for (unsigned push = 0; push < kPushes; ++push) {
        for (auto& b : packet) b = static_cast<unsigned char>(push);
        auto t0 = std::chrono::steady_clock::now();
        for (unsigned k = 0; k < kPerPush; ++k) rtp.sendPacket(packet.data(), kLen, k + 1 < kPerPush);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));  // never waits for the slow peer
        std::vector<unsigned char> got = ReadAll(fast[1], 20);
        fastStream.insert(fastStream.end(), got.begin(), got.end());
    }
    std::vector<unsigned char> rest = ReadAll(fast[1], 100);
    fastStream.insert(fastStream.end(), rest.begin(), rest.end());

    size_t end = 0;
    std::vector<unsigned> marks = FramedPushes(fastStream, 0, kLen, &end);
    EXPECT_EQ(end, fastStream.size());
    ASSERT_EQ(marks.size(), size_t{kPushes * kPerPush});
    for (unsigned i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], i / kPerPush);

    // The slow peer has whole packets of whole pushes, in order, some pushes
    // dropped while its tail was still being written.
    EXPECT_TRUE(RTPInterface::socketIsBusy(slow[0]));
    std::vector<unsigned char> slowStream = ReadAll(slow[1], 500);
    std::vector<unsigned> slowMarks = FramedPushes(slowStream, 3, kLen, &end);
    EXPECT_EQ(end, slowStream.size());
    EXPECT_LT(slowMarks.size(), size_t{kPushes * kPerPush});
    ASSERT_EQ(slowMarks.size() % kPerPush, 0u);
    for (size_t i = 0; i + 1 < slowMarks.size(); ++i) {
        EXPECT_LE(slowMarks[i], slowMarks[i + 1]);
        if (i % kPerPush != kPerPush - 1) {
            EXPECT_EQ(slowMarks[i], slowMarks[i + 1]);
        }
    }
    for (int i = 0; i < 100 && RTPInterface::socketIsBusy(slow[0]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(RTPInterface::socketIsBusy(slow[0]));
    rtp.removeStreamSocket(fast[0], 0xFF);
    rtp.removeStreamSocket(slow[0], 0xFF);
    for (int fd : {fast[0], fast[1], slow[0], slow[1]}) close(fd);
}

TEST(RTSPServerConnections, IdleConnectionWithoutSessionClosesAfterTheClientTimeout) {
    livetest::ServerHarness h;
    ASSERT_NE(h.server(), nullptr);
    int fd = h.Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(h.StepUntil([&] { return h.server()->numClientConnections() == 1; }));

    // A request restarts the wait.
    h.clock().Advance(60000);
    h.Steps(5);
    EXPECT_EQ(h.server()->numClientConnections(), 1u);
    const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    ASSERT_EQ(send(fd, options.data(), options.size(), 0), static_cast<ssize_t>(options.size()));
    std::string reply;
    ASSERT_TRUE(h.StepUntil([&] {
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) reply.append(buf, static_cast<size_t>(n));
        return reply.find("\r\n\r\n") != std::string::npos;
    }));
    EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
    h.clock().Advance(60000);
    h.Steps(5);
    EXPECT_EQ(h.server()->numClientConnections(), 1u);

    // 65 s after the last request, the connection is closed.
    h.clock().Advance(6000);
    EXPECT_TRUE(h.StepUntil([&] { return h.server()->numClientConnections() == 0; }));
    EXPECT_TRUE(h.StepUntil([&] { return livetest::PeerClosed(fd); }));
    close(fd);
}

TEST(RTSPServerConnections, AcceptBacksOffWhileDescriptorsAreExhausted) {
    livetest::ServerHarness h;
    ASSERT_NE(h.server(), nullptr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // No descriptor is free from here on: the lowest free number is the limit.
    int probe = dup(0);
    ASSERT_GE(probe, 0);
    close(probe);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(h.server()->port());
    // While no descriptor is free nothing may run for the first time: a
    // sanitizer build's first check of an object's type opens a pipe. One
    // client served before takes the server through its accept path.
    int first = h.Connect();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(h.StepUntil([&] { return h.server()->numClientConnections() == 1; }));
    close(first);
    ASSERT_TRUE(h.StepUntil([&] { return h.server()->numClientConnections() == 0; }));
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);

    // The pending connection keeps the listening socket readable; the loop
    // must not call accept() on every turn while nothing can be accepted.
    h.Steps(50);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    unsigned failures = h.server()->acceptFailures();
    ASSERT_EQ(connected, 0);
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 2u);
    EXPECT_EQ(h.server()->numClientConnections(), 0u);

    // Once descriptors are free again, the waiting client is taken.
    h.clock().Advance(1000);
    EXPECT_TRUE(h.StepUntil([&] { return h.server()->numClientConnections() == 1; }));
    close(fd);
}

TEST(RTSPServerConnections, ClientThatNeverReadsIsDropped) {
    livetest::ServerHarness h;
    ASSERT_NE(h.server(), nullptr);
    int fd = h.Connect(4096);
    ASSERT_GE(fd, 0);
    // Pipelined requests, as fast as the server takes them; the answers are
    // never read.
    std::atomic<bool> stop{false};
    std::atomic<bool> refused{false};
    std::thread writer([&] {
        std::string chunk;
        for (int i = 0; i < 2000; ++i) chunk += "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        size_t total = 0;
        while (!stop && total < (256u << 20)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                refused = true;
                break;
            }
            if (n > 0) total += static_cast<size_t>(n);
        }
    });
    ASSERT_TRUE(h.StepUntil([&] { return h.server()->numClientConnections() == 1; }));
    EXPECT_TRUE(h.StepUntil([&] { return h.server()->numClientConnections() == 0; }, 120000));
    stop = true;
    writer.join();
    EXPECT_TRUE(h.StepUntil([&] { return RTPInterface::numFinishingThreads() == 0; }));
    close(fd);
}

TEST(RTCPTiming, IntervalFollowsRfc3550) {
    const double bw = 3125;  // 5 % of 500 kbit/s, in octets per second
    const double c = 2.71828 - 1.5;
    struct Case {
        unsigned members, senders;
        bool weSent, initial;
        double avg, draw, expected;
    } cases[] = {
        {1, 1, true, false, 100, 0.0, 5 * 0.5 / c},         // the 5 s minimum, drawn low
        {1, 1, true, false, 100, 0.999999, 5 * 1.5 / c},    // and high
        {1, 0, false, true, 100, 0.5, 2.5 / c},             // the first report: half the minimum
        {1001, 1, false, false, 100, 0.5, 100.0 * 1000 / (bw * 0.75) / c},  // receivers share 3/4
        {1001, 1, true, false, 100, 0.5, 5 / c},            // the lone sender has 1/4 to itself
        {400, 200, false, false, 100, 0.5, 100.0 * 400 / bw / c},  // many senders: no split
    };
    for (const Case& k : cases) {
        double t = RTCPInstance::rtcpInterval(k.members, k.senders, bw, k.weSent, k.avg, k.initial, k.draw);
        EXPECT_NEAR(t, k.expected, 1e-3) << k.members << " members, " << k.senders << " senders";
    }
}

namespace {

// An RTCP instance on a stepped loop and a fake clock, sending to a local
// socket; reports from other participants come from a second socket.
class RTCPHarness {
public:
    explicit RTCPHarness(unsigned sessionKbps) {
        box::SetClock(&clock_);
        scheduler_ = BasicTaskScheduler::createNew(10000);
        env_ = BasicUsageEnvironment::createNew(*scheduler_);
        rx_ = livetest::BoundUdpSocket(rxPort_);
        peer_ = livetest::BoundUdpSocket(peerPort_);
        gs_ = new Groupsock(*env_, 0);
        gs_->addDestination(htonl(INADDR_LOOPBACK), rxPort_, 1);
        rtcp_ = RTCPInstance::createNew(*env_, gs_, sessionKbps, "box", nullptr);
    }
    ~RTCPHarness() {
        Medium::close(rtcp_);
        delete gs_;
        close(rx_);
        close(peer_);
        env_->reclaim();
        delete scheduler_;
        box::SetClock(nullptr);
    }
    RTCPInstance& rtcp() { return *rtcp_; }
    box::FakeClock& clock() { return clock_; }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) scheduler_->SingleStep(1000);  // the clock is ours: no need to wait
    }
    // Moves the clock in 100 ms steps until a report arrives; its fake time,
    // or -1 when none came within limitMs.
    int64_t NextReportMs(int64_t limitMs) {
        for (int64_t waited = 0; waited <= limitMs; waited += 100) {
            Steps(2);
            unsigned char buf[1500];
            if (recv(rx_, buf, sizeof buf, MSG_DONTWAIT) > 0) return clock_.NowMs();
            clock_.Advance(100);
        }
        return -1;
    }
    // Sends one compound packet to the instance and lets the loop read it.
    void FromPeer(const std::vector<unsigned char>& packet) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(gs_->port());
        sendto(peer_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        Steps(3);
    }

private:
    box::FakeClock clock_;
    BasicTaskScheduler* scheduler_;
    BasicUsageEnvironment* env_;
    uint16_t rxPort_ = 0, peerPort_ = 0;
    int rx_, peer_;
    Groupsock* gs_;
    RTCPInstance* rtcp_;
};

void Word(std::vector<unsigned char>& out, uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(w >> shift));
}

// An empty receiver report of the given SSRC, optionally followed by its BYE.
std::vector<unsigned char> ReceiverReport(uint32_t ssrc, bool bye) {
    std::vector<unsigned char> p;
    Word(p, 0x80C90001);  // RR, no report blocks
    Word(p, ssrc);
    if (bye) {
        Word(p, 0x81CB0001);
        Word(p, ssrc);
    }
    return p;
}

}  // namespace

TEST(RTCPTiming, ReportsScaleWithMembersAndSpeedUpWhenTheyLeave) {
    RTCPHarness h(10);  // 10 kbit/s: RTCP gets 62.5 octets per second
    // Alone: the first report within the randomised half minimum, the next
    // ones within the randomised minimum.
    int64_t start = h.clock().NowMs();
    int64_t first = h.NextReportMs(10000);
    ASSERT_GE(first, 0);
    EXPECT_GE(first - start, 1000);
    EXPECT_LE(first - start, 3200);
    int64_t second = h.NextReportMs(10000);
    ASSERT_GE(second, 0);
    EXPECT_GE(second - first, 2000);
    EXPECT_LE(second - first, 6300);

    // Fifty receivers report: the interval grows with them.
    for (uint32_t ssrc = 1; ssrc <= 50; ++ssrc) h.FromPeer(ReceiverReport(ssrc, false));
    EXPECT_EQ(h.rtcp().numMembers(), 51u);
    EXPECT_LT(h.rtcp().avgRTCPSize(), 80.0);
    int64_t a = h.NextReportMs(200000);
    int64_t b = h.NextReportMs(200000);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // At least 36 octets * 50 / (62.5 * 3/4) * 0.5 / 1.21828 seconds.
    EXPECT_GE(b - a, 15000);

    // Forty leave: the pending report is pulled in by 11/51.
    for (uint32_t ssrc = 1; ssrc <= 50; ++ssrc) h.FromPeer(ReceiverReport(ssrc, false));  // all heard recently
    int64_t now = h.clock().NowMs();
    int64_t before = h.rtcp().nextReportDueMs() - now;
    ASSERT_GT(before, 0);
    std::vector<unsigned char> byes;
    for (uint32_t ssrc = 11; ssrc <= 50; ++ssrc) {
        std::vector<unsigned char> one = ReceiverReport(ssrc, true);
        h.FromPeer(one);
    }
    EXPECT_EQ(h.rtcp().numMembers(), 11u);
    int64_t after = h.rtcp().nextReportDueMs() - now;
    EXPECT_NEAR(static_cast<double>(after), before * 11.0 / 51.0, 2.0 + before * 0.001);

    // The ten left that stay silent time out after five intervals.
    for (int i = 0; i < 40 && h.rtcp().numMembers() > 1; ++i) ASSERT_GE(h.NextReportMs(200000), 0);
    EXPECT_EQ(h.rtcp().numMembers(), 1u);
}
