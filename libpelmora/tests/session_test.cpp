// The session against a scripted RTSP server on loopback: request bytes,
// authentication, keep-alive, reconnects, closing, and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "box_clock.h"
#include "script_server.h"
#include "tiny_rtsp.h"

using namespace pelmora_test;

namespace {

const std::string kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=live\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n"
    "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:rtsp://127.0.0.1:18554/live/trackID=2\r\n";

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        session_.set_timing(500, 20, 200);
    }
    void TearDown() override { session_.close_rtsp(); }

    std::unique_ptr<Conn> Play(int* cseq) { return PlayThrough(server_, cseq); }

    ScriptServer server_;
    tiny_rtsp session_;
    Recorder rec_;
};

TEST_F(SessionTest, RequestBytesCSeqAndSessionSpacing) {
    ASSERT_EQ(session_.open_rtsp("rtsp://viewer:pw@127.0.0.1:18554/live", 9, &rec_), 0);
    auto c = server_.Accept();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ReadRequest(), "OPTIONS " + kUrl + " RTSP/1.0\r\nCSeq: 1\r\n" + kUa);
    c->Send(Ok(1, "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n"));
    EXPECT_EQ(c->ReadRequest(), "DESCRIBE " + kUrl + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n" + kUa);
    // The answer arrives in pieces: nothing moves until its body is complete.
    std::string describe = Ok(2, "Content-Type: application/sdp\r\n", kSdp);
    c->Send(describe.substr(0, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c->Send(describe.substr(20, describe.size() - 30));
    EXPECT_EQ(c->ReadRequest(100), "");
    c->Send(describe.substr(describe.size() - 10));
    EXPECT_EQ(c->ReadRequest(), "SETUP " + kUrl + "/trackID=1 RTSP/1.0\r\nCSeq: 3\r\n"
                                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + kUa);
    c->Send(Ok(3, "Session: 12345678;timeout=60\r\n"));
    EXPECT_EQ(c->ReadRequest(), "SETUP rtsp://127.0.0.1:18554/live/trackID=2 RTSP/1.0\r\nCSeq: 4\r\n"
                                "Session:  12345678\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + kUa);
    c->Send(Ok(4, "Session: 12345678;timeout=60\r\n"));
    EXPECT_EQ(c->ReadRequest(), "PLAY " + kUrl + " RTSP/1.0\r\nCSeq: 5\r\nSession: 12345678\r\n"
                                "Range: npt=0.000-\r\n" + kUa);
    // The PLAY answer and the first frames in one chunk.
    RtpOptions audio;
    audio.pt = 8;
    audio.channel = 2;
    const std::string ok5 = Ok(5);
    c->SendBytes(Cat({Bytes(ok5.begin(), ok5.end()), VideoFrame(1), Interleaved({0xd5, 0xd5}, audio)}));
    EXPECT_EQ(c->ReadRequest(), "GET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 6\r\nSession: 12345678\r\n" + kUa);
    ASSERT_TRUE(WaitFor([&] { return rec_.video().size() == 1 && rec_.audio().size() == 1; }, 2000));
    EXPECT_EQ(rec_.video()[0].data, Bytes({0, 0, 0, 1, 0x41, 0x9a, 1}));
    EXPECT_EQ(rec_.video()[0].id, 9u);
    EXPECT_EQ(rec_.audio()[0].a, 8000);
    EXPECT_EQ(rec_.audio()[0].b, 1);
}

TEST_F(SessionTest, DigestChallengeIsAnsweredAndRefusedCredentialsBackOff) {
    ASSERT_EQ(session_.open_rtsp("rtsp://admin:s3cret@127.0.0.1:18554/live", 1, &rec_), 0);
    auto c = server_.Accept();
    ASSERT_TRUE(c);
    c->ReadRequest();
    const std::string challenge =
        "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Digest realm=\"box realm\", "
        "nonce=\"n0nce42\"\r\n\r\n";
    c->Send(challenge);
    EXPECT_EQ(c->ReadRequest(),
              "OPTIONS " + kUrl + " RTSP/1.0\r\nCSeq: 2\r\nAuthorization: Digest username=\"admin\", "
              "realm=\"box realm\", nonce=\"n0nce42\", uri=\"" + kUrl +
              "\", response=\"528deb782871f64b2f5e652a21aa6b92\"\r\n" + kUa);
    c->Send(Ok(2));
    EXPECT_EQ(c->ReadRequest(),
              "DESCRIBE " + kUrl + " RTSP/1.0\r\nCSeq: 3\r\nAuthorization: Digest username=\"admin\", "
              "realm=\"box realm\", nonce=\"n0nce42\", uri=\"" + kUrl +
              "\", response=\"75baa05b7c3421b4fcdadbfb9e519d41\"\r\nAccept: application/sdp\r\n" + kUa);
    // The same challenge again: the credentials are wrong. The client hangs
    // up instead of retrying at once, then comes back with its credentials.
    c->Send(challenge);
    EXPECT_TRUE(c->WaitClosed(2000));
    auto again = server_.Accept();
    ASSERT_TRUE(again);
    std::string req = again->ReadRequest();
    EXPECT_NE(req.find("OPTIONS " + kUrl + " RTSP/1.0\r\nCSeq: 4\r\nAuthorization: Digest"), std::string::npos) << req;
}

TEST_F(SessionTest, BasicChallenge) {
    ASSERT_EQ(session_.open_rtsp("rtsp://admin:secret@127.0.0.1:18554/live", 1, &rec_), 0);
    auto c = server_.Accept();
    ASSERT_TRUE(c);
    c->ReadRequest();
    c->Send("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"box\"\r\n\r\n");
    EXPECT_EQ(c->ReadRequest(), "OPTIONS " + kUrl + " RTSP/1.0\r\nCSeq: 2\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n" + kUa);
    // A challenge without a realm cannot be answered: reconnect.
    c->Send("RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Basic\r\n\r\n");
    EXPECT_TRUE(c->WaitClosed(2000));
}

TEST_F(SessionTest, PercentEncodedCredentialsAreSentDecoded) {
    struct Case {
        const char* challenge;
        std::string authorization;
    } cases[] = {
        {"WWW-Authenticate: Basic realm=\"box\"", "Basic YWRtaW46czNjcj10"},
        {"WWW-Authenticate: Digest realm=\"box realm\", nonce=\"n0nce42\"",
         "Digest username=\"admin\", realm=\"box realm\", nonce=\"n0nce42\", uri=\"" + kUrl +
             "\", response=\"465190fa50fa630119d0b7b675f8114e\""},
    };
    for (const Case& k : cases) {
        tiny_rtsp session;
        session.set_timing(500, 20, 200);
        ASSERT_EQ(session.open_rtsp("rtsp://admin:s3cr%3Dt@127.0.0.1:18554/live", 1, &rec_), 0);
        auto c = server_.Accept();
        ASSERT_TRUE(c);
        c->ReadRequest();
        c->Send(std::string("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n") + k.challenge + "\r\n\r\n");
        EXPECT_EQ(c->ReadRequest(),
                  "OPTIONS " + kUrl + " RTSP/1.0\r\nCSeq: 2\r\nAuthorization: " + k.authorization + "\r\n" + kUa);
        session.close_rtsp();
    }
}

TEST_F(SessionTest, KeepAliveEvery31Seconds) {
    ScopedFakeClock clock;
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    int cseq = 0;
    auto c = Play(&cseq);
    ASSERT_TRUE(c);
    uint16_t seq = 0;
    c->SendBytes(VideoFrame(seq++));
    std::string first = c->ReadRequest();
    EXPECT_EQ(first.rfind("GET_PARAMETER ", 0), 0u) << first;
    EXPECT_NE(first.find("Session: 4242\r\n"), std::string::npos);
    c->Send(Ok(cseq + 1));
    clock.Advance(30000);
    c->SendBytes(VideoFrame(seq++));
    EXPECT_EQ(c->ReadRequest(300), "");
    clock.Advance(1000);
    c->SendBytes(VideoFrame(seq++));
    std::string second = c->ReadRequest();
    EXPECT_EQ(second.rfind("GET_PARAMETER ", 0), 0u) << second;
    EXPECT_NE(second.find("CSeq: " + std::to_string(cseq + 2)), std::string::npos);
    session_.close_rtsp();
}

TEST_F(SessionTest, SlowAnswersAreAwaited) {
    ScopedFakeClock clock;
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    auto c = server_.Accept();
    ASSERT_TRUE(c);
    std::string req = c->ReadRequest();
    ASSERT_EQ(req.rfind("OPTIONS ", 0), 0u) << req;
    // A server that prepares its stream before it answers: the socket idles
    // (half a second, real time) and the box clock comes near the answer
    // wait, yet the exchange goes on on the same connection.
    EXPECT_FALSE(c->WaitClosed(1500)) << "an answer still due outlasts the idle socket";
    clock.Advance(9000);
    c->Send(Ok(1));
    req = c->ReadRequest();
    ASSERT_EQ(req.rfind("DESCRIBE ", 0), 0u) << req;
    clock.Advance(9000);
    // The blank line that ends the headers comes in two pieces.
    std::string describe = Ok(2, "Content-Type: application/sdp\r\n", kVideoOnlySdp);
    size_t cut = describe.find("\r\n\r\n") + 3;
    c->Send(describe.substr(0, cut));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c->Send(describe.substr(cut));
    req = c->ReadRequest();
    ASSERT_EQ(req.rfind("SETUP ", 0), 0u) << req;
    c->Send(Ok(3, "Session: 77\r\n"));
    req = c->ReadRequest();
    ASSERT_EQ(req.rfind("PLAY ", 0), 0u) << req;
    clock.Advance(9000);
    c->Send(Ok(4));
    // With PLAY answered nothing more is due, and no media follows.
    EXPECT_TRUE(c->WaitClosed(10000));
    session_.close_rtsp();
}

TEST_F(SessionTest, SilenceAfterPlayOrAFruitlessAnswerEndsTheConnection) {
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    int cseq = 0;
    auto c = Play(&cseq);
    ASSERT_TRUE(c);
    // Once PLAY is answered, media that stops ends the connection.
    EXPECT_TRUE(c->WaitClosed(10000));
    // An answer that moves nothing on (404 to DESCRIBE) leaves nothing to
    // wait for: silence ends that connection too.
    auto again = server_.Accept(10000);
    ASSERT_TRUE(again);
    std::string req = again->ReadRequest();
    again->Send(Ok(atoi(req.c_str() + req.find("CSeq: ") + 6)));
    req = again->ReadRequest();
    ASSERT_EQ(req.rfind("DESCRIBE ", 0), 0u) << req;
    again->Send("RTSP/1.0 404 Not Found\r\nCSeq: " + std::to_string(atoi(req.c_str() + req.find("CSeq: ") + 6)) +
                "\r\n\r\n");
    EXPECT_TRUE(again->WaitClosed(10000));
}

TEST_F(SessionTest, AnswerWaitFollowsTheBoxClock) {
    ScopedFakeClock clock;
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    auto c = server_.Accept();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->ReadRequest().rfind("OPTIONS ", 0), 0u);
    // No answer: while the box clock stands still the client keeps waiting...
    EXPECT_FALSE(c->WaitClosed(1500));
    // ...and gives up once it has waited a few seconds by that clock.
    clock.Advance(20000);
    EXPECT_TRUE(c->WaitClosed(10000));
    session_.close_rtsp();
}

TEST_F(SessionTest, ReconnectsAfterTheServerDrops) {
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    int cseq = 0;
    auto c = Play(&cseq);
    ASSERT_TRUE(c);
    c->SendBytes(VideoFrame(1));
    ASSERT_TRUE(WaitFor([&] { return rec_.video().size() == 1; }, 2000));
    c.reset();  // the server drops the connection
    auto again = server_.Accept(2000);
    ASSERT_TRUE(again);
    std::string req = again->ReadRequest();
    EXPECT_EQ(req.rfind("OPTIONS " + kUrl, 0), 0u);
    // The CSeq keeps counting across connections.
    EXPECT_GT(atoi(req.c_str() + req.find("CSeq: ") + 6), cseq);
}

TEST_F(SessionTest, NoCallbackAfterCloseReturns) {
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    int cseq = 0;
    auto c = Play(&cseq);
    ASSERT_TRUE(c);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        uint16_t seq = 0;
        while (!stop) {
            c->SendBytes(VideoFrame(seq++));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(WaitFor([&] { return rec_.video().size() > 20; }, 2000));
    int64_t start = NowMs();
    session_.close_rtsp();
    EXPECT_LT(NowMs() - start, 5000);  // no waiting out the stream
    size_t after = rec_.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec_.calls(), after);
    stop = true;
    feeder.join();
    EXPECT_EQ(session_.close_rtsp(), 0);  // a second close does nothing
}

TEST_F(SessionTest, ServerRequestsAndGarbageAreSkipped) {
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    int cseq = 0;
    auto c = Play(&cseq);
    ASSERT_TRUE(c);
    std::string request = "SET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 5\r\n\r\n$$$$$";
    c->SendBytes(Cat({Bytes(request.begin(), request.end()), VideoFrame(1),
                      Bytes{0x00, 0x17, 0xff, 0x80, 0x01}, VideoFrame(2)}));
    ASSERT_TRUE(WaitFor([&] { return rec_.video().size() == 2; }, 2000));
    EXPECT_EQ(rec_.video()[1].data, Bytes({0, 0, 0, 1, 0x41, 0x9a, 2}));
}

TEST_F(SessionTest, BrokenStreamsReconnect) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"truncated interleaved frame", Bytes{'$', 0, 0x10, 0x00, 0x80, 0x60}},
        {"broken STAP-A", Interleaved({0x18, 0x00, 0x40, 0x41}, RtpOptions())},
        {"answer that never ends", Cat({Bytes{'R'}, Bytes(1100000, 'x')})},
        {"body larger than the pending limit",
         [] {
             std::string a = "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 999999999\r\n\r\n";
             return Bytes(a.begin(), a.end());
         }()},
        {"nothing at all", Bytes{}},
    };
    session_.set_answer_wait_ms(1000);
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    for (const Case& k : cases) {
        int cseq = 0;
        auto c = Play(&cseq);
        ASSERT_TRUE(c) << k.name;
        c->SendBytes(k.bytes);
        // Generous upper bounds: a loaded machine under the sanitizers is slow to
        // push a megabyte through, and a pass returns as soon as it closes.
        EXPECT_TRUE(c->WaitClosed(10000)) << k.name;
    }
    // A server that accepts but never answers OPTIONS is left once the wait
    // for an answer is over.
    auto mute = server_.Accept(10000);
    ASSERT_TRUE(mute);
    EXPECT_TRUE(mute->WaitClosed(10000));
    EXPECT_TRUE(server_.Accept(10000) != nullptr);
}

TEST_F(SessionTest, FailedAttemptsBackOff) {
    // A server that hangs up at once: attempts come further and further apart
    // (100, 200, 400, 400 ms here) instead of back to back.
    session_.set_timing(500, 100, 400);
    ASSERT_EQ(session_.open_rtsp(kUrl.c_str(), 1, &rec_), 0);
    int attempts = 0;
    int64_t end = NowMs() + 1500;
    while (NowMs() < end) {
        auto c = server_.Accept(int(std::max<int64_t>(1, end - NowMs())));
        if (c) ++attempts;
    }
    EXPECT_GE(attempts, 3);
    EXPECT_LE(attempts, 7);
}

TEST(SessionConnect, UnreachableServersNeverHoldClose) {
    struct Case {
        const char* url;
    } cases[] = {
        {"rtsp://127.0.0.1:18555/refused"},
        {"rtsp://camera.example/live"},  // host names are not resolved
        {"not a url"},
    };
    for (const Case& c : cases) {
        Recorder rec;
        tiny_rtsp session;
        // Pauses long enough that a close waiting one out would show plainly.
        session.set_timing(10000, 10000, 10000);
        ASSERT_EQ(session.open_rtsp(c.url, 1, &rec), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int64_t start = NowMs();
        EXPECT_EQ(session.close_rtsp(), 0);
        EXPECT_LT(NowMs() - start, 5000) << c.url;
    }
    // The factory pair: null is ignored, a running session is stopped first.
    delete_libpelmora(nullptr);
    Recorder rec;
    libpelmora_i* s = new_libpelmora();
    s->open_rtsp("rtsp://127.0.0.1:18555/x", 2, &rec);
    delete_libpelmora(s);
}

}  // namespace
