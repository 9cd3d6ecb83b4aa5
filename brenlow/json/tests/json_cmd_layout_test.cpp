// The media layout of the JSON dialect: merged as commands arrive, written
// to media.json once per burst, multicast as the box's status every period
// and replayed by the next start. The saver runs on a fake clock.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "box_root.h"
#include "json/commandmap.h"
#include "shell/global.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "players/signalsource.h"
#include "testing/temp_root.h"
#include "shell/wndinfo.h"

using box::testing::LogCapture;

using json_test::Message;
using json_test::StoredModule;
using json_test::UdpPeer;
using json_test::WaitUntil;

namespace {

const char kSignals12[] =
    "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":["
    "{\"id\":1,\"url\":\"pte://one\",\"protocol\":\"pte\"},{\"id\":2,\"url\":\"pte://two\",\"protocol\":\"pte\"}]}";

std::string Window(int signal, int vochn, int x) {
    return "{\"signal_id\":" + std::to_string(signal) + ",\"vochn\":" + std::to_string(vochn) +
           ",\"size\":{\"x\":" + std::to_string(x) +
           ",\"y\":0,\"w\":960,\"h\":540,\"pri\":0},\"crop\":{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080}}";
}

std::string SetWindows(const std::string& type, const std::string& windows) {
    return "{\"Type\":\"" + type + "\",\"Function\":\"setWindowList\",\"Value\":[" + windows + "]}";
}

class JsonLayoutTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::SetClock(&clock_);
        box::SetInterfaceName("eth0", "lo");
        g_shell.gSysEthUser = "eth0";
        g_shell.gMCtrllProtocol = 0;
        g_shell.gbLowLatency = 1;
        ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
        cmd_.reset(new CommandMap());
    }
    void TearDown() override {
        cmd_.reset();
        box::SetClock(nullptr);
    }

    // One saver period on the fake clock, waited for.
    void Period() {
        unsigned before = cmd_->store().Periods();
        clock_.Advance(MediaJsonSave::kPeriodMs);
        ASSERT_TRUE(WaitUntil([&] { return cmd_->store().Periods() > before; })) << "saver period";
    }
    // Time that passes without completing a period.
    void Pass(int64_t ms) {
        clock_.Advance(ms);
        usleep(30000);
    }
    std::string MediaFile() { return root_.ReadFile("/data/media.json"); }
    bool MediaFileExists() { return root_.Exists("/data/media.json"); }

    box::FakeClock clock_;
    LogCapture log_;
    std::unique_ptr<CommandMap> cmd_;
};

TEST_F(JsonLayoutTest, BurstIsWrittenOnceAfterAQuietPeriod) {
    Message(*cmd_, kSignals12);
    Pass(1000);
    Message(*cmd_, SetWindows("Video", Window(1, 0, 0)));
    Pass(1000);  // first period ends: the burst is seen, nothing is written
    ASSERT_TRUE(WaitUntil([&] { return cmd_->store().Periods() == 1; }));
    Message(*cmd_, SetWindows("Video", Window(2, 1, 960)));
    Pass(1000);
    EXPECT_FALSE(MediaFileExists());
    Pass(1000);  // second period: another message came in, still no write
    ASSERT_TRUE(WaitUntil([&] { return cmd_->store().Periods() == 2; }));
    EXPECT_FALSE(MediaFileExists());
    Period();  // a quiet period: written
    ASSERT_TRUE(MediaFileExists());
    EXPECT_EQ(MediaFile(), cmd_->store().Print(true) + "\n");
    EXPECT_EQ(cmd_->store().cnt(), 0);
    EXPECT_TRUE(log_.WaitFor("save media.json config succeed"));

    // Quiet periods after it write nothing more.
    ASSERT_EQ(unlink(root_.Host("/data/media.json").c_str()), 0);
    Period();
    Period();
    EXPECT_FALSE(MediaFileExists());
}

TEST_F(JsonLayoutTest, OnlyVideoAndAudioMessagesAreCounted) {
    Message(*cmd_, kSignals12);  // counted
    Period();
    Period();
    ASSERT_TRUE(MediaFileExists());
    ASSERT_EQ(unlink(root_.Host("/data/media.json").c_str()), 0);
    Message(*cmd_, SetWindows("System", Window(1, 0, 0)));
    Period();
    Period();
    EXPECT_FALSE(MediaFileExists());
    EXPECT_NE(StoredModule(*cmd_, "setWindowList"), "");
    // SaveCommand writes at once and leaves the counter alone.
    cmd_->SaveCommand();
    EXPECT_EQ(MediaFile(), cmd_->store().Print(true) + "\n");
}

TEST_F(JsonLayoutTest, StatusIsMulticastEveryPeriodWithItsNul) {
    UdpPeer listener(MediaJsonSave::kStatusPort, MediaJsonSave::kStatusGroup);
    ASSERT_TRUE(listener.joined());
    std::string datagram;
    Period();
    ASSERT_TRUE(listener.Recv(&datagram));
    EXPECT_EQ(datagram, std::string("[]", 3));
    EXPECT_FALSE(listener.Recv(&datagram, 50)) << "one datagram a period";

    Message(*cmd_, kSignals12);
    Message(*cmd_, SetWindows("Video", Window(1, 0, 0)));
    Period();
    ASSERT_TRUE(listener.Recv(&datagram));
    const std::string expected = cmd_->store().Print(false);
    EXPECT_EQ(datagram, expected + std::string(1, '\0'));
    EXPECT_NE(expected.find("\"Function\":\"setWindowList\""), std::string::npos);
}

TEST_F(JsonLayoutTest, ModulesMergeByTheirKeys) {
    Message(*cmd_, kSignals12);
    Message(*cmd_,
            "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":2,\"url\":\"pte://new\","
            "\"protocol\":\"pte\"}]}");
    EXPECT_EQ(StoredModule(*cmd_, "setSignalList"),
              "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":["
              "{\"id\":1,\"url\":\"pte://one\",\"protocol\":\"pte\"},{\"id\":2,\"url\":\"pte://new\","
              "\"protocol\":\"pte\"}]}");
    EXPECT_EQ(cmd_->Signals().at(2)->url_, "pte://new");

    // Windows merge by "vochn" and carry the latest Params.
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Params\":{\"merge\":true},\"Value\":[" +
                       Window(1, 5, 0) + "," + Window(2, 6, 960) + "]}");
    Message(*cmd_, SetWindows("Video", Window(2, 5, 100)));
    std::string windows = StoredModule(*cmd_, "setWindowList");
    EXPECT_NE(windows.find("\"Params\":{\"merge\":true}"), std::string::npos) << windows;
    EXPECT_NE(windows.find("{\"signal_id\":2,\"vochn\":5,\"size\":{\"x\":100"), std::string::npos) << windows;
    EXPECT_EQ(windows.find("{\"signal_id\":1,\"vochn\":5"), std::string::npos) << windows;
    ASSERT_EQ(cmd_->wndinfomap_.size(), 2u);
    EXPECT_EQ(cmd_->wndinfomap_[5].s32VdChn, 2);
    EXPECT_EQ(cmd_->wndinfomap_[5].stRect.s32X, 100);

    // Closing takes elements out; the last one takes the module.
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"closeWindowList\",\"Value\":[5]}");
    windows = StoredModule(*cmd_, "setWindowList");
    EXPECT_EQ(windows.find("\"vochn\":5"), std::string::npos) << windows;
    EXPECT_NE(windows.find("\"vochn\":6"), std::string::npos) << windows;
    EXPECT_EQ(cmd_->wndinfomap_.count(5u), 0u);
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"closeWindowList\",\"Value\":[6]}");
    EXPECT_EQ(StoredModule(*cmd_, "setWindowList"), "");

    // Priorities are replaced whole.
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"setSignalPriority\",\"Value\":[{\"signal_id\":5,\"pri\":0}]}");
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"setSignalPriority\",\"Value\":[{\"signal_id\":7,\"pri\":1}]}");
    EXPECT_EQ(StoredModule(*cmd_, "setSignalPriority"),
              "{\"Type\":\"Video\",\"Function\":\"setSignalPriority\",\"Value\":[{\"signal_id\":7,\"pri\":1}]}");
    for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = i;
}

TEST_F(JsonLayoutTest, RestartReplaysSignalsFirstAndIgnoresTheStoredTargets) {
    // The stored file lists the windows before the signals, for a box that
    // has since changed its address.
    const std::string stored =
        "[{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Params\":{\"controlled\":[\"10.1.1.1\"]},"
        "\"Value\":[" +
        Window(3, 4, 0) +
        "]},"
        "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Params\":{\"controlled\":[\"10.1.1.1\"]},"
        "\"Value\":[{\"id\":3,\"url\":\"pte://three\",\"protocol\":\"pte\"}]}]";
    ASSERT_TRUE(root_.WriteFile("/data/media.json", stored));
    ASSERT_TRUE(cmd_->LoadInitialMediaJson());
    ASSERT_EQ(cmd_->Signals().count(3), 1u);
    EXPECT_EQ(cmd_->Signals().at(3)->url_, "pte://three");
    ASSERT_EQ(cmd_->wndinfomap_.count(4u), 1u);
    EXPECT_EQ(cmd_->wndinfomap_[4].s32VdChn, 3);
    EXPECT_TRUE(log_.WaitFor("stick SignalList Module"));
    // Written back at once, signals first.
    const std::string file = MediaFile();
    EXPECT_EQ(file, cmd_->store().Print(true) + "\n");
    EXPECT_LT(file.find("setSignalList"), file.find("setWindowList"));
    EXPECT_EQ(cmd_->store().cnt(), -1);
    // Nothing of the replay lingers for the first real message.
    EXPECT_EQ(cmd_->function(), "");
    EXPECT_TRUE(cmd_->controlled());

    // A restarted dispatcher reads back what this one stored.
    cmd_.reset(new CommandMap());
    ASSERT_TRUE(cmd_->LoadInitialMediaJson());
    EXPECT_EQ(cmd_->Signals().count(3), 1u);
    EXPECT_EQ(cmd_->wndinfomap_.count(4u), 1u);
}

TEST_F(JsonLayoutTest, MissingOrBrokenFileLeavesTheBoxEmpty) {
    EXPECT_FALSE(cmd_->LoadInitialMediaJson());
    ASSERT_TRUE(root_.WriteFile("/data/media.json", "[{\"Function\":\"setSignalList\","));
    EXPECT_FALSE(cmd_->LoadInitialMediaJson());
    EXPECT_TRUE(log_.WaitFor("Illegal format of JSON"));
    EXPECT_EQ(MediaFile(), "[{\"Function\":\"setSignalList\",");
    EXPECT_TRUE(cmd_->Signals().empty());
    EXPECT_TRUE(cmd_->wndinfomap_.empty());
}

TEST_F(JsonLayoutTest, HandOverKeepsAChangeWhoseFlagTheDisplayLoopCleared) {
    Message(*cmd_, kSignals12);
    Message(*cmd_, SetWindows("Video", Window(1, 0, 0)));
    ASSERT_TRUE(HandOverWndInfoMap(cmd_->b_wndchanged_, cmd_->wndinfomap_, true));
    std::atomic<bool> kalve{false};
    WndInfoMap shown;
    ASSERT_TRUE(TakeWndInfoMap(cmd_->b_wndchanged_, kalve, &shown));
    EXPECT_EQ(shown.size(), 1u);

    // The next message changes the map; the display loop, still taking the
    // previous layout, clears the flag before the receiver hands it over.
    Message(*cmd_, SetWindows("Video", Window(2, 1, 960)));
    cmd_->b_wndchanged_ = false;
    g_shell.is_newcmd = 0;
    ASSERT_TRUE(HandOverWndInfoMap(cmd_->b_wndchanged_, cmd_->wndinfomap_, true));
    ASSERT_TRUE(TakeWndInfoMap(cmd_->b_wndchanged_, kalve, &shown));
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].s32VdChn, 2);
}

}  // namespace
