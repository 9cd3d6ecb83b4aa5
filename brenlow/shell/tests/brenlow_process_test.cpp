// Runs the built brenlow program under a temporary root, as the box would
// run it, and acts as the network front end that feeds its command queue.

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "shell/recv_message.h"

namespace {

using brenlow_test::BrenlowProcess;

// Bounds for a starved machine: the end waits up to seconds for the display
// loop and the media threads before the teardown.
const int kSlowStartMs = 30000;
const int kSlowStopMs = 30000;

class BrenlowProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    // As the front end: one record on the queue of the program's folder.
    void SendCommand(const std::string& ip, int port, const std::string& text) {
        brenlow_test::QueueCommand(root_.path(), text, port, ip);
    }

    off_t WatchdogSize() {
        struct stat st;
        return stat(root_.Host("/dev/watchdog").c_str(), &st) == 0 ? st.st_size : -1;
    }

    // Start-up on a starved machine (sanitizer build, every core busy) can
    // take many seconds before the first feed.
    bool WaitForQueueEmpty(int timeoutMs = 30000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int id = msgget(ftok(root_.path().c_str(), 'a'), 0);
        while (id >= 0 && std::chrono::steady_clock::now() < deadline) {
            struct msqid_ds ds;
            if (msgctl(id, IPC_STAT, &ds) == 0 && ds.msg_qnum == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    bool WaitForWatchdogAbove(off_t size, int timeoutMs = 30000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (WatchdogSize() > size) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(BrenlowProcessTest, StartsTakesACommandFeedsTheWatchdogAndEndsOnSigterm) {
    // The frame-clock master's display threshold goes into its register; the
    // box also encodes, and its display snapshots ask for more than the
    // output rate.
    root_.WriteFile("/data/software.ini", "kTickModule=master\nkVoTth=1234\nkEnEncode=1\nkSnapFrmRate=90\n");
    // Queued before the program runs: handled once it starts.
    SendCommand("10.0.0.7", 6000, "{Foo;1}");

    BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());
    ASSERT_TRUE(brenlow.WaitForOutput("(Foo)Invalid KALVe CMD Header!", kSlowStartMs)) << brenlow.output();
    EXPECT_NE(brenlow.output().find("client ip: 10.0.0.7, port: 6000. You recv message:"), std::string::npos);
    EXPECT_NE(brenlow.output().find("hw_info: KTPB2301fd_100_V3"), std::string::npos);

    // The media engine is brought up in start-up order.
    const char* const order[] = {
        ">>> hw_version: 0_v500_20180120", "read_config:", "save config succeed", "SetHardwareInfo KTPB2301fd_100_V3",
        "InitHimpp sync 12 max 3840x2160 vdec 16 vpss 42 venc 5", "Load HIMPP succeed", "AllModuleInit",
        "himpp vdec module init succeed!", "himpp vpss module init succeed!", "himpp vo module init succeed!",
        "himpp vi module init succeed!", "SetVoLayerCSC", "SetVencStreamParam", "SetVencMcastStreamParam 0",
        "SetVencMcastStreamParam 4", "himpp venc module init succeed!", "SetSnapCropSize", "KALVe Version: 2.0.3",
        "(Foo)Invalid KALVe CMD Header!"};
    size_t last = 0;
    for (const char* step : order) {
        size_t at = brenlow.output().find(step, last);
        EXPECT_NE(at, std::string::npos) << step;
        if (at != std::string::npos) last = at;
    }

    SendCommand("192.168.1.20", 41234, "{Bar;rtsp://admin:s3cret@10.0.0.9/live}");
    ASSERT_TRUE(brenlow.WaitForOutput("(Bar)Invalid KALVe CMD Header!", kSlowStartMs)) << brenlow.output();
    EXPECT_NE(brenlow.output().find("client ip: 192.168.1.20, port: 41234."), std::string::npos);
    EXPECT_NE(brenlow.output().find("rtsp://admin:***@10.0.0.9/live"), std::string::npos);
    EXPECT_EQ(brenlow.output().find("s3cret"), std::string::npos);

    // Identity and settings files.
    EXPECT_TRUE(std::regex_match(root_.ReadFile("/version/version"),
                                 std::regex("\\{\n\"software_version\": \"3\\.22\\.0\\.[0-9]{14}_alpha\",\n"
                                            "\"hardware_version\": \"0_v500_20180120\"\n\\}\n")))
        << root_.ReadFile("/version/version");
    EXPECT_TRUE(std::regex_match(root_.ReadFile("/uuid/uuid"), std::regex("[0-9A-F]{2}(-[0-9A-F]{2}){15}\n")));
    EXPECT_NE(root_.ReadFile("/data/net.ini").find("kEth0Ip="), std::string::npos);
    EXPECT_NE(root_.ReadFile("/data/software.ini").find("kMCtrlProtocol=kalve"), std::string::npos);
    EXPECT_NE(root_.ReadFile("/.box/registers.log").find("W 0x1302c01c 0x000004d2"), std::string::npos)
        << root_.ReadFile("/.box/registers.log");

    // The watchdog is fed once a second with zero bytes.
    ASSERT_TRUE(WaitForWatchdogAbove(0));
    off_t fed = WatchdogSize();
    ASSERT_TRUE(WaitForWatchdogAbove(fed, 15000));
    EXPECT_EQ(root_.ReadFile("/dev/watchdog"), std::string(root_.ReadFile("/dev/watchdog").size(), '\0'));

    EXPECT_EQ(brenlow.StopWith(SIGTERM, kSlowStopMs), 1);
    EXPECT_NE(brenlow.output().find("================================= signo: 15"), std::string::npos);
    EXPECT_NE(brenlow.output().find("media engine teardown"), std::string::npos) << brenlow.output();
    EXPECT_NE(brenlow.output().find("processor program exit abnormally!"), std::string::npos);
    EXPECT_FALSE(root_.Exists("/data/log/abnormal_once.log"));
    EXPECT_FALSE(root_.Exists("/data/log/abnormal_long.log"));
}

TEST_F(BrenlowProcessTest, AbnormalEndsAreRecordedAndTheUuidSurvivesRestarts) {
    std::string uuid;
    {
        BrenlowProcess brenlow(root_.path(), {"i"});
        ASSERT_TRUE(WaitForWatchdogAbove(0)) << brenlow.output();
        uuid = root_.ReadFile("/uuid/uuid");
        ASSERT_EQ(uuid.size(), 48u);
        // A fault: records written from the handler, no teardown on the way.
        EXPECT_EQ(brenlow.StopWith(SIGSEGV, kSlowStopMs), 1) << brenlow.output();
        EXPECT_EQ(brenlow.output().find("Teardown"), std::string::npos);
    }
    EXPECT_EQ(root_.ReadFile("/data/log/abnormal_once.log"), "[11]-signal was triggered\n");

    root_.WriteFile("/dev/watchdog", "");
    {
        BrenlowProcess brenlow(root_.path(), {});
        ASSERT_TRUE(WaitForWatchdogAbove(0)) << brenlow.output();
        EXPECT_EQ(brenlow.StopWith(SIGQUIT, kSlowStopMs), 1) << brenlow.output();
        EXPECT_NE(brenlow.output().find("processor program exit abnormally!"), std::string::npos);
    }
    EXPECT_EQ(root_.ReadFile("/data/log/abnormal_once.log"), "[3]-signal was triggered\n");
    EXPECT_EQ(root_.ReadFile("/data/log/abnormal_long.log"),
              "[11]-signal was triggered\n[3]-signal was triggered\n");
    EXPECT_EQ(root_.ReadFile("/uuid/uuid"), uuid);
}

TEST_F(BrenlowProcessTest, AnArgumentWithoutALevelLetterLeavesTheLogSilent) {
    SendCommand("10.0.0.8", 1, "{Foo;1}");
    BrenlowProcess brenlow(root_.path(), {"x"});
    ASSERT_TRUE(WaitForWatchdogAbove(0)) << brenlow.output();
    // The receiver has taken the queued command once the queue is empty;
    // the handler's silence is then checked after the end below.
    ASSERT_TRUE(WaitForQueueEmpty()) << brenlow.output();
    EXPECT_EQ(brenlow.StopWith(SIGINT, kSlowStopMs), 1);
    EXPECT_NE(brenlow.output().find(">>> sw_version: 3.22.0."), std::string::npos);
    EXPECT_EQ(brenlow.output().find("Invalid KALVe CMD Header"), std::string::npos);
    EXPECT_EQ(brenlow.output().find("EasyLogger"), std::string::npos);
    EXPECT_EQ(brenlow.output().find("exit abnormally"), std::string::npos);
}

}  // namespace
