// The signal and window commands' bookkeeping: which players run, which
// windows the map holds, relays, priorities and the malformed elements.

#include <string>

#include <gtest/gtest.h>

#include "box_root.h"
#include "json/commandmap.h"
#include "shell/global.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "players/signalsource.h"
#include "testing/temp_root.h"

using box::testing::LogCapture;

using json_test::Message;
using json_test::StoredModule;

namespace {

std::string Signals(const std::string& list) {
    return "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[" + list + "]}";
}
std::string Windows(const std::string& list) {
    return "{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Value\":[" + list + "]}";
}
std::string Window(int signal, int vochn) {
    return "{\"signal_id\":" + std::to_string(signal) + ",\"vochn\":" + std::to_string(vochn) +
           ",\"size\":{\"x\":0,\"y\":0,\"w\":640,\"h\":360,\"pri\":0},\"crop\":{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080}}";
}

class JsonSignalsTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::SetInterfaceName("eth0", "lo");
        g_shell.gSysEthUser = "eth0";
        g_shell.gMCtrllProtocol = 0;
        g_shell.gbLowLatency = 1;
        ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
        cmd_.reset(new CommandMap());
    }
    void TearDown() override {
        cmd_.reset();
        for (int i = 0; i < 16; ++i) g_shell.gSignalPri[i] = i;
    }
    SignalSource* Signal(int id) {
        auto it = cmd_->Signals().find(id);
        return it == cmd_->Signals().end() ? nullptr : it->second.get();
    }

    LogCapture log_;
    std::unique_ptr<CommandMap> cmd_;
};

TEST_F(JsonSignalsTest, PlayersRestartOnlyWhenTheirStreamChanges) {
    Message(*cmd_, Signals("{\"id\":1,\"url\":\"pte://a\",\"protocol\":\"pte\"}"));
    SignalSource* one = Signal(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->url_, "pte://a");
    EXPECT_EQ(one->b_closed_, 0);
    EXPECT_EQ(one->b_video_, 1);

    ASSERT_TRUE(log_.WaitFor("url is diff( -> pte://a)"));
    log_.Clear();
    Message(*cmd_, Signals("{\"id\":1,\"url\":\"pte://a\",\"protocol\":\"pte\"}"));
    EXPECT_EQ(Signal(1), one);
    EXPECT_FALSE(log_.WaitFor("url is diff", 200));

    // A new protocol for the same URL closes the old player first: it was
    // opened with the old one and could not be closed later otherwise.
    Message(*cmd_, Signals("{\"id\":1,\"url\":\"pte://a\",\"protocol\":\"rtp\"}"));
    EXPECT_EQ(one->protocol_, "rtp");
    EXPECT_TRUE(log_.WaitFor("url is diff( -> pte://a)"));

    const struct {
        const char* element;
        const char* message;
    } bad[] = {
        {"{\"id\":32,\"url\":\"pte://x\",\"protocol\":\"pte\"}", "can't find  signals' keyword - 'id'."},
        {"{\"id\":\"2\",\"url\":\"pte://x\",\"protocol\":\"pte\"}", "can't find  signals' keyword - 'id'."},
        {"{\"id\":3,\"protocol\":\"pte\"}", "can't find  signals' keyword - 'url'."},
        {"{\"id\":4,\"url\":5,\"protocol\":\"pte\"}", "signals->url Invalid format"},
        {"{\"id\":5,\"url\":\"pte://x\"}", "signals->protocol Invalid format"},
    };
    for (const auto& b : bad) {
        Message(*cmd_, Signals(b.element));
        EXPECT_TRUE(log_.WaitFor(b.message)) << b.element;
    }
    EXPECT_EQ(Signal(32), nullptr);
    EXPECT_EQ(Signal(2), nullptr);
    ASSERT_NE(Signal(5), nullptr);  // made, but not playing
    EXPECT_EQ(Signal(5)->url_, "");
}

// A URL the player refused is not taken as playing: the next command that
// names it tries it again.
TEST_F(JsonSignalsTest, ARefusedUrlIsTriedAgainByTheNextCommand) {
    const std::string refused = "{\"id\":1,\"url\":\"udp://224.168.3.9\",\"protocol\":\"multicast\"}";  // no port
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        log_.Clear();
        Message(*cmd_, Signals(refused));
        EXPECT_TRUE(log_.WaitFor("PLAY> protocol: multicast, url: udp://224.168.3.9 refused"));
        ASSERT_NE(Signal(1), nullptr);
        EXPECT_EQ(Signal(1)->url_, "");
        EXPECT_EQ(Signal(1)->b_closed_, 1);
    }
    // A URL that plays is kept, and the same command again leaves it alone.
    Message(*cmd_, Signals("{\"id\":1,\"url\":\"udp://224.168.3.9:15000@1300\",\"protocol\":\"multicast\"}"));
    EXPECT_EQ(Signal(1)->url_, "udp://224.168.3.9:15000@1300");
    EXPECT_EQ(Signal(1)->b_closed_, 0);
}

// A list of any length starts at most one player per signal id: the last
// whole element naming an id is the one carried out, so a huge list does
// not hold the command queue while players open and close in turn.
TEST_F(JsonSignalsTest, ALongListStartsAtMostOnePlayerPerSignal) {
    std::string list;
    for (int round = 0; round < 20; ++round) {
        for (int id = 0; id < 32; ++id) {
            if (!list.empty()) list += ",";
            list += "{\"id\":" + std::to_string(id) + ",\"url\":\"rtsp://127.0.0.1:9/" + std::to_string(round) + "-" +
                    std::to_string(id) + "\",\"protocol\":\"rtsp\"}";
        }
    }
    // An element without a URL replaces nothing: it ends where it always did.
    list += ",{\"id\":5,\"protocol\":\"rtsp\"}";
    log_.Clear();
    Message(*cmd_, Signals(list));
    EXPECT_TRUE(log_.WaitFor("can't find  signals' keyword - 'url'."));
    for (int id = 0; id < 32; ++id) {
        SignalSource* signal = Signal(id);
        ASSERT_NE(signal, nullptr) << id;
        EXPECT_EQ(signal->url_, "rtsp://127.0.0.1:9/19-" + std::to_string(id));
        EXPECT_EQ(signal->b_closed_, 0) << id;
    }
    // Each player start is logged as a changed URL.
    log_.WaitFor("no such line", 1000);
    size_t starts = 0;
    for (const std::string& line : log_.lines())
        if (line.find("url is diff") != std::string::npos) ++starts;
    EXPECT_GT(starts, 0u);
    EXPECT_LE(starts, 32u);
}

TEST_F(JsonSignalsTest, RelayFieldsAndTheirEnd) {
    Message(*cmd_, Signals("{\"id\":-1,\"url\":\"pte://relay\",\"protocol\":\"pte\",\"transmit\":{\"protocol\":"
                           "\"udp\",\"ip\":\"239.9.9.9\",\"port\":7000,\"length\":1000,\"sleep_ms\":3}}"));
    SignalSource* relay = Signal(-1);
    ASSERT_NE(relay, nullptr);
    EXPECT_STREQ(relay->ts_protocol_, "udp");
    EXPECT_STREQ(relay->ts_ip_, "239.9.9.9");
    EXPECT_EQ(relay->ts_port_, 7000u);
    EXPECT_EQ(relay->ts_length_, 1000u);
    EXPECT_EQ(relay->ts_sleep_us_, 3000u);
    EXPECT_EQ(relay->b_transmit_, 1);

    // A text longer than its field is cut, never overrun.
    Message(*cmd_, Signals("{\"id\":-1,\"url\":\"pte://relay\",\"protocol\":\"pte\",\"transmit\":{\"protocol\":"
                           "\"udp\",\"ip\":\"239.9.9.9.239.9.9.9.239.9.9.9\",\"port\":\"x\"}}"));
    EXPECT_TRUE(log_.WaitFor("transmit->port Invalid format"));
    EXPECT_TRUE(log_.WaitFor("signals->transmit Invalid format"));
    EXPECT_EQ(std::string(relay->ts_ip_), std::string("239.9.9.9.239.9.9.9.239.9.9.9").substr(0, 23));

    Message(*cmd_, Signals("{\"id\":-1,\"url\":\"pte://relay\",\"protocol\":\"pte\",\"transmit\":false}"));
    EXPECT_EQ(relay->b_transmit_, 0);

    // Emptying the list keeps the relay-only signal and closes the others.
    Message(*cmd_, Signals("{\"id\":2,\"url\":\"pte://b\",\"protocol\":\"pte\"}"));
    Message(*cmd_, Windows(Window(2, 0)));
    Message(*cmd_, Signals(""));
    EXPECT_NE(Signal(-1), nullptr);
    EXPECT_EQ(Signal(2), nullptr);
    EXPECT_TRUE(cmd_->wndinfomap_.empty());
    EXPECT_EQ(cmd_->function(), "");  // the message is over
}

TEST_F(JsonSignalsTest, WindowRecordsFollowTheirElements) {
    Message(*cmd_, Signals("{\"id\":1,\"url\":\"pte://a\",\"protocol\":\"pte\"}"));
    // A size without "pri": no window rectangle, the crop still counts.
    Message(*cmd_, Windows("{\"signal_id\":1,\"vochn\":3,\"size\":{\"x\":0,\"y\":0,\"w\":640,\"h\":360},"
                           "\"crop\":{\"x\":10,\"y\":20,\"w\":960,\"h\":540}}"));
    EXPECT_TRUE(log_.WaitFor("signals->windows->size->* Invalid format"));
    ASSERT_EQ(cmd_->wndinfomap_.count(3u), 1u);
    EXPECT_EQ(cmd_->wndinfomap_[3].stRect.u32Width, 0u);
    EXPECT_EQ(cmd_->wndinfomap_[3].stCrop.s32X, 10);
    EXPECT_EQ(cmd_->wndinfomap_[3].stCrop.u32Height, 540u);
    EXPECT_EQ(cmd_->wndinfomap_[3].s32VdChn, 1);

    const struct {
        const char* element;
        const char* message;
    } bad[] = {
        {"{\"vochn\":4}", "can't find  windows' keyword - 'signal_id'."},
        {"{\"signal_id\":9,\"vochn\":4}", "can't find corresponding 'signal_id'"},
        {"{\"signal_id\":1,\"vochn\":-4}", "signals->windows->vochn Invalid format"},
    };
    for (const auto& b : bad) {
        Message(*cmd_, Windows(b.element));
        EXPECT_TRUE(log_.WaitFor(b.message)) << b.element;
    }
    EXPECT_EQ(cmd_->wndinfomap_.size(), 1u);

    // The map holds at most 33 records; the 34th neither adds nor updates.
    std::string many;
    for (int c = 10; c < 42; ++c) many += (many.empty() ? "" : ",") + Window(1, c);
    Message(*cmd_, Windows(many));
    EXPECT_EQ(cmd_->wndinfomap_.size(), 33u);
    Message(*cmd_, Windows(Window(1, 50) + ",{\"signal_id\":1,\"vochn\":3,\"size\":{\"x\":7,\"y\":0,\"w\":9,\"h\":9,"
                                           "\"pri\":0},\"crop\":{\"x\":0,\"y\":0,\"w\":9,\"h\":9}}"));
    EXPECT_EQ(cmd_->wndinfomap_.count(50u), 0u);
    EXPECT_EQ(cmd_->wndinfomap_[3].stCrop.s32X, 10);

    // Closing without "update" leaves the layout unmarked once.
    cmd_->b_wndchanged_ = false;
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"closeWindowList\",\"Params\":{\"update\":false},\"Value\":[3]}");
    EXPECT_FALSE(cmd_->b_wndchanged_);
    EXPECT_EQ(cmd_->wndinfomap_.count(3u), 0u);
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"closeWindowList\",\"Value\":[77]}");
    EXPECT_TRUE(cmd_->b_wndchanged_);

    // Closing a signal erases every record it fed.
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"closeSignalList\",\"Value\":[1]}");
    EXPECT_TRUE(cmd_->wndinfomap_.empty());
    EXPECT_EQ(cmd_->function(), "");
    // Only the elements that never made a window stay stored.
    EXPECT_EQ(StoredModule(*cmd_, "setWindowList").find("\"size\""), std::string::npos);
    EXPECT_EQ(StoredModule(*cmd_, "setSignalList"), "");
}

TEST_F(JsonSignalsTest, PrioritiesTakeTheirSlot) {
    Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"setSignalPriority\",\"Value\":[{\"signal_id\":5,\"pri\":0},"
                   "{\"signal_id\":6,\"pri\":16},{\"signal_id\":7,\"pri\":-1},{\"signal_id\":\"8\",\"pri\":2},"
                   "{\"signal_id\":9,\"pri\":15}]}");
    EXPECT_EQ(g_shell.gSignalPri[0], 5);
    EXPECT_EQ(g_shell.gSignalPri[1], 1);
    EXPECT_EQ(g_shell.gSignalPri[2], 2);
    EXPECT_EQ(g_shell.gSignalPri[15], 9);
}

}  // namespace
