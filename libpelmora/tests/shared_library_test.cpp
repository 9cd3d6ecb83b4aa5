// libpelmora.so as a program loads it: the library's timers (keep-alive,
// the wait for an answer, the pause before a reconnect) run on the clock
// the program has installed, since the program and the library share one
// set of seams.
#include <gtest/gtest.h>

#include <string>

#include "box_clock.h"
#include "libpelmora.h"
#include "script_server.h"

using namespace pelmora_test;

namespace {

// A session made through the exported factory, on a fake clock the test
// (the program) installs before the session starts.
class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ASSERT_EQ(session->open_rtsp(kUrl.c_str(), 5, &rec), 0);
    }
    void TearDown() override {
        EXPECT_EQ(session->close_rtsp(), 0);
        delete_libpelmora(session);
    }

    ScopedFakeClock clock;
    ScriptServer server;
    Recorder rec;
    libpelmora_i* session = new_libpelmora();
};

TEST_F(SharedLibrary, TimersRunOnTheProgramsClock) {
    int cseq = 0;
    auto c = PlayThrough(server, &cseq);
    ASSERT_TRUE(c);
    c->SendBytes(VideoFrame(0));
    std::string req = c->ReadRequest();
    ASSERT_EQ(req.rfind("GET_PARAMETER ", 0), 0u) << req;
    c->Send(Ok(cseq + 1));
    // The next keep-alive is due 31 s later by the program's clock, however
    // little real time has passed.
    clock.Advance(30000);
    c->SendBytes(VideoFrame(1));
    EXPECT_EQ(c->ReadRequest(300), "");
    clock.Advance(1000);
    c->SendBytes(VideoFrame(2));
    req = c->ReadRequest();
    EXPECT_EQ(req.rfind("GET_PARAMETER ", 0), 0u) << req;
    ASSERT_TRUE(WaitFor([&] { return rec.video().size() == 3; }, 5000));

    // A server that never answers is waited for while the program's clock
    // stands still, and left once that clock has moved past the wait.
    c.reset();
    std::unique_ptr<Conn> mute;
    for (int i = 0; i < 100 && !mute; ++i) {
        clock.Advance(500);  // the pause before a reconnect runs on it too
        mute = server.Accept(100);
    }
    ASSERT_TRUE(mute);
    req = mute->ReadRequest();
    ASSERT_EQ(req.rfind("OPTIONS ", 0), 0u) << req;
    EXPECT_FALSE(mute->WaitClosed(1500));
    clock.Advance(60000);
    EXPECT_TRUE(mute->WaitClosed(10000));
}

// The library waits on the program's clock but never moves it: a session
// that keeps failing (a refused port) leaves a stopped clock where it was,
// and tries again only once that clock has moved past its pause.
TEST_F(SharedLibrary, NeverMovesTheProgramsClock) {
    const int64_t start = clock.NowMs();
    auto first = server.Accept(10000);
    ASSERT_TRUE(first);
    first.reset();  // hung up before any answer: a failed attempt
    EXPECT_FALSE(server.Accept(1500)) << "tried again while the clock stood still";
    EXPECT_EQ(clock.NowMs(), start);
    clock.Advance(10000);
    EXPECT_TRUE(server.Accept(10000)) << "no new attempt after the pause";
}

}  // namespace
