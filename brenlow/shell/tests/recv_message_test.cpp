#include "shell/recv_message.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "json/commandmap.h"
#include "kalve/commandmap_kalve.h"
#include "common_fun.h"
#include "shell/global.h"
#include "testing/log_capture.h"
#include "testing/skip_unless.h"
#include "log_mask.h"
#include "tests/queue_receiver_fixture.h"
#include "singleton.h"
#include "testing/ipc_namespace.h"
#include "testing/temp_root.h"
#include "shell/wndinfo.h"

using box::testing::LogCapture;

namespace {

WND_INFO_S Window(int vdchn) {
    WND_INFO_S wnd;
    wnd.s32VdChn = vdchn;
    wnd.stCrop = {0, 0, 1920, 1080};
    wnd.stRect = {0, 0, 960, 540};
    return wnd;
}

using box::testing::InPrivateIpcNamespace;
using box::testing::WriteSysctl;

class ReceiverTest : public brenlow_test::QueueReceiverTest {
protected:
    void SetUp() override {
        EnterRootAndMakeQueue();
        if (HasFatalFailure()) return;
        // The dialect is set before the receiver runs, as the program's
        // start-up sets it.
        g_shell.gMCtrllProtocol = Dialect();
        kalve_ = Singleton<CommandMap_KALVe>::instance();
        json_ = Singleton<CommandMap>::instance();
        kalve_->b_wndchanged_ = false;
        json_->b_wndchanged_ = false;
        kalve_->wndinfomap_.clear();
        json_->wndinfomap_.clear();
        CopyWndInfoMap(WndInfoMap());
        g_shell.is_newcmd = 0;
        StartReceiver();
    }

    void TearDown() override {
        QueueReceiverTest::TearDown();
        g_shell.gMCtrllProtocol = 0;
    }

    virtual int Dialect() const { return 1; }

    LogCapture log_;
    std::shared_ptr<CommandMap_KALVe> kalve_;
    std::shared_ptr<CommandMap> json_;
};

TEST_F(ReceiverTest, KalveCommandReachesDispatcherWithItsSender) {
    Send("10.1.2.3", 5555, "  {Foo;1}\r\n");
    ASSERT_TRUE(log_.WaitFor("(Foo)Invalid KALVe CMD Header!"));
    EXPECT_TRUE(log_.Contains("client ip: 10.1.2.3, port: 5555. You recv message:"));
    // The receiver's sender globals, read once it has no message left:
    // nothing orders them against a later message's.
    EXPECT_STREQ(g_shell.gClientIP, "10.1.2.3");
    EXPECT_EQ(g_shell.gClientPort, 5555);
}

TEST_F(ReceiverTest, MalformedKalveTextIsDroppedAndTheNextHandled) {
    // A malformed KALVe text is dropped without a word; the next one is
    // handled normally.
    Send("10.1.2.4", 6000, "{Broken;1");
    Send("10.1.2.5", 6001, "{Next}");
    ASSERT_TRUE(log_.WaitFor("(Next)Invalid KALVe CMD Header!"));
    EXPECT_FALSE(log_.Contains("(Broken"));
    EXPECT_FALSE(log_.Contains("Currently Unsupported Protocols"));
}

TEST_F(ReceiverTest, SenderAddressIsCutTo23Characters) {
    Send("123456789012345678901234", 7, "{Foo}");
    ASSERT_TRUE(log_.WaitFor("(Foo)Invalid KALVe CMD Header!"));
    EXPECT_STREQ(g_shell.gClientIP, "12345678901234567890123");
    EXPECT_TRUE(log_.Contains("client ip: 12345678901234567890123, port: 7."));
}

class JsonDialectReceiverTest : public ReceiverTest {
protected:
    int Dialect() const override { return 0; }
};

TEST_F(JsonDialectReceiverTest, KalveTextWhileTheProtocolIsJson) {
    Send("10.0.0.1", 1, "{GetWindows;3}");
    ASSERT_TRUE(log_.WaitFor("Currently Unsupported Protocols"));
    EXPECT_FALSE(log_.Contains("Invalid KALVe CMD Header"));
}

TEST_F(ReceiverTest, JsonCommandWhileTheProtocolIsKalveRaisesTheFlagWithoutACopy) {
    {
        // The receiver reads the handler's map under this lock.
        g_shell.l_mutlock.lock();
        json_->wndinfomap_[5] = Window(2);
        json_->b_wndchanged_ = true;
        g_shell.l_mutlock.unlock();
    }
    Send("10.0.0.2", 2, "[{\"Bogus\":1},{\"Bogus2\":2}]");
    Send("10.0.0.2", 2, "{\"Sentinel\":1}");
    ASSERT_TRUE(log_.WaitFor("First-level keyword - \"Sentinel\" not found"));
    EXPECT_TRUE(log_.Contains("First-level keyword - \"Bogus\" not found"));
    EXPECT_TRUE(log_.Contains("First-level keyword - \"Bogus2\" not found"));
    EXPECT_EQ(g_shell.is_newcmd, 1);
    g_shell.l_mutlock.lock();
    EXPECT_TRUE(g_shell.l_wndinfomap.empty());
    g_shell.l_mutlock.unlock();
}

TEST_F(ReceiverTest, ChangedKalveWindowMapIsHandedToTheDisplayLoop) {
    {
        g_shell.l_mutlock.lock();
        kalve_->wndinfomap_[1] = Window(0);
        kalve_->wndinfomap_[2] = Window(3);
        kalve_->b_wndchanged_ = true;  // as a window handler leaves it
        g_shell.l_mutlock.unlock();
    }
    Send("10.0.0.3", 3, "{Foo}");
    ASSERT_TRUE(log_.WaitFor("(Foo)Invalid KALVe CMD Header!"));
    Send("10.0.0.3", 3, "{Sentinel}");
    ASSERT_TRUE(log_.WaitFor("(Sentinel)Invalid KALVe CMD Header!"));
    EXPECT_EQ(g_shell.is_newcmd, 1);
    g_shell.l_mutlock.lock();
    EXPECT_TRUE(SameWndInfoMap(g_shell.l_wndinfomap, kalve_->wndinfomap_));
    g_shell.l_mutlock.unlock();
}

TEST_F(ReceiverTest, CredentialsInUrlsNeverReachTheLog) {
    // A layout for another wall: handled without a word of its own, so a
    // sentinel marks the end of what it logged.
    Send("10.0.0.4", 4, "{SetWindows;1;cam,rtsp://admin:s3cret@10.0.0.9:554/live,0,0,960,540}");
    Send("10.0.0.4", 4, "{Sentinel}");
    ASSERT_TRUE(log_.WaitFor("(Sentinel)Invalid KALVe CMD Header!"));
    EXPECT_TRUE(log_.Contains("rtsp://admin:***@10.0.0.9:554/live"));
    for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(ReceiverTest, OversizedMessageDoesNotJamTheQueue) {
    BOX_SKIP_UNLESS(InPrivateIpcNamespace()) << "needs the private IPC namespace of the test runner";
    // Within this namespace only: let single messages exceed the receive
    // size and the queue hold a few of them.
    ASSERT_TRUE(WriteSysctl("/proc/sys/kernel/msgmax", 2L * 1024 * 1024));
    ASSERT_TRUE(WriteSysctl("/proc/sys/kernel/msgmnb", 5L * 1024 * 1024));
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(queue_, IPC_STAT, &ds), 0);
    ds.msg_qbytes = 5L * 1024 * 1024;
    ASSERT_EQ(msgctl(queue_, IPC_SET, &ds), 0) << strerror(errno);

    std::string huge(kMainMsgTextSize + 4096, 'x');
    SendRaw("10.0.0.5", 5, huge, huge.size());
    // A text that fills the whole text area, with no zero byte of its own.
    std::string full = "{" + std::string(kMainMsgTextSize - 2, 'F') + "}";
    SendRaw("10.0.0.6", 6, full, full.size());
    Send("10.0.0.7", 7, "{Next}");
    ASSERT_TRUE(log_.WaitFor("(Next)Invalid KALVe CMD Header!"));
    EXPECT_TRUE(log_.Contains("dropped"));
    EXPECT_TRUE(log_.Contains("(FFFFFFFF"));
}

TEST(MaskUrlCredentialsTest, MasksPasswordsOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"rtsp://admin:pw@1.2.3.4/live", "rtsp://admin:***@1.2.3.4/live"},
        {"{A;x,rtsp://u:p@h:554/s,0;rtsp://v:q@k}", "{A;x,rtsp://u:***@h:554/s,0;rtsp://v:***@k}"},
        {"{\"url\":\"rtsp:\\/\\/admin:pw@1.2.3.4\\/live\"}", "{\"url\":\"rtsp:\\/\\/admin:***@1.2.3.4\\/live\"}"},
        {"rtsp://admin:p@ss@1.2.3.4/x", "rtsp://admin:***@1.2.3.4/x"},
        {"rtsp://1.2.3.4:554/live", "rtsp://1.2.3.4:554/live"},
        {"rtsp://user@1.2.3.4:554/live", "rtsp://user@1.2.3.4:554/live"},
        {"no url here: a@b", "no url here: a@b"},
        {"u:v@x;rtsp://h:1/s", "u:v@x;rtsp://h:1/s"},
        {"rtsp://", "rtsp://"},
        {"rtsp://@", "rtsp://@"},
        {"rtsp://:@h", "rtsp://:***@h"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskUrlCredentials(c.in), c.out) << c.in;
}

}  // namespace
