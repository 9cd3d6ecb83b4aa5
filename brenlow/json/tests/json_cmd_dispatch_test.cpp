// The JSON dialect as the front end sees it: commands put on the real
// command queue, taken by the receiver, answered by UDP on loopback.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "json/commandmap.h"
#include "box_root.h"
#include "common_fun.h"
#include "shell/global.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "tests/queue_receiver_fixture.h"
#include "shell/recv_message.h"
#include "players/signalsource.h"
#include "singleton.h"
#include "testing/temp_root.h"
#include "shell/wndinfo.h"

using box::testing::LogCapture;

using json_test::UdpPeer;
using json_test::WaitUntil;

namespace {

const char kAck[] = "{\"Type\":\"ACK\",\"Function\":\"setLogConfig\",\"Value\":0}";
const char kLogCommand[] = "\"Function\":\"setLogConfig\",\"Value\":{\"set_color\":\"off\"}";

class JsonQueueTest : public brenlow_test::QueueReceiverTest {
protected:
    void SetUp() override {
        EnterRootAndMakeQueue();
        if (HasFatalFailure()) return;
        box::MakeBoxDirs("/data");
        // The dispatcher reads its own address and the dialect once, when
        // it is made: eth0 is loopback here and the dialect is JSON.
        box::SetInterfaceName("eth0", "lo");
        g_shell.gMCtrllProtocol = 0;
        cmd_ = Singleton<CommandMap>::instance();
        StartReceiver();
    }

    void SendFrom(const UdpPeer& peer, const std::string& text) { Send("127.0.0.1", peer.port(), text); }

    // Sends a command that answers and waits for its reply, so that every
    // message sent before it has been handled.
    void Barrier(UdpPeer& peer) {
        SendFrom(peer, std::string("{\"Type\":\"System\",") + kLogCommand + "}");
        std::string reply;
        ASSERT_TRUE(peer.Recv(&reply)) << "barrier";
        ASSERT_EQ(reply, kAck);
    }

    LogCapture log_;
    std::shared_ptr<CommandMap> cmd_;
};

TEST_F(JsonQueueTest, AckReachesTheSenderByteForByte) {
    UdpPeer peer;
    SendFrom(peer, std::string("{\"Type\":\"System\",") + kLogCommand + "}");
    std::string reply;
    ASSERT_TRUE(peer.Recv(&reply));
    EXPECT_EQ(reply, kAck);  // no terminating NUL
    EXPECT_EQ(reply.size(), strlen(kAck));
    EXPECT_TRUE(log_.WaitFor("echo data: {\"Type\":\"ACK\""));

    // A second sender is answered at its own port.
    UdpPeer other;
    SendFrom(other, std::string("{\"Type\":\"System\",") + kLogCommand + "}");
    ASSERT_TRUE(other.Recv(&reply));
    EXPECT_EQ(reply, kAck);
    EXPECT_FALSE(peer.Recv(&reply, 100));
}

TEST_F(JsonQueueTest, ControlledListDecidesWhetherTheBoxRuns) {
    ASSERT_EQ(cmd_->LocalIp(), "127.0.0.1");
    const struct {
        const char* controlled;
        bool runs;
    } cases[] = {
        {"[]", false},
        {"[\"10.0.0.1\"]", false},
        {"[\"127.0.0.2\",\"127.0.0.1\"]", true},
        {"[\"127.0.0.1 \"]", false},
        {"\"127.0.0.9\"", true},  // not a list: no filter
    };
    UdpPeer peer;
    for (const auto& c : cases) {
        SendFrom(peer, std::string("{\"Type\":\"System\",\"Function\":\"setLogConfig\",\"Params\":{\"controlled\":") +
                           c.controlled + "},\"Value\":{}}");
        Barrier(peer);
        std::string extra;
        EXPECT_EQ(peer.Recv(&extra, 100), c.runs) << c.controlled;
    }
}

TEST_F(JsonQueueTest, EveryMessageStartsWithoutThePreviousCommand) {
    UdpPeer peer;
    // A message naming a command without running it, then one with only a
    // Value: the Value has no command.
    SendFrom(peer, "{\"Type\":\"System\",\"Function\":\"setLogConfig\"}");
    SendFrom(peer, "{\"Value\":{}}");
    ASSERT_TRUE(log_.WaitFor("First-level keyword - \"Value\" not found"));
    // A hold-back without a Value does not swallow the next message's Value.
    SendFrom(peer, "{\"Type\":\"System\",\"Function\":\"setLogConfig\",\"Params\":{\"controlled\":[]}}");
    SendFrom(peer, std::string("{\"Type\":\"System\",") + kLogCommand + "}");
    std::string reply;
    ASSERT_TRUE(peer.Recv(&reply));
    EXPECT_EQ(reply, kAck);
    EXPECT_FALSE(peer.Recv(&reply, 100));

    // Within one message, several Function/Value pairs run in turn.
    SendFrom(peer, std::string("[{\"Type\":\"System\",") + kLogCommand + "},{" + kLogCommand + "}]");
    ASSERT_TRUE(peer.Recv(&reply));
    ASSERT_TRUE(peer.Recv(&reply));
    EXPECT_EQ(reply, kAck);
}

TEST_F(JsonQueueTest, UnknownCommandsAndBrokenTextChangeNothing) {
    UdpPeer peer;
    const std::string storeBefore = cmd_->store().Print(false);
    const size_t windowsBefore = cmd_->wndinfomap_.size();
    SendFrom(peer, "{\"Type\":\"Video\",\"Function\":\"noSuchCommand\",\"Value\":[1]}");
    ASSERT_TRUE(log_.WaitFor("First-level keyword - \"Value\" not found"));
    SendFrom(peer, "{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Value\":[{\"signal_id\":");
    ASSERT_TRUE(log_.WaitFor("Currently Unsupported Protocols"));
    SendFrom(peer, "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":\"rtsp://x\"}");
    ASSERT_TRUE(log_.WaitFor("setSignalList->Value Invalid format."));
    Barrier(peer);
    std::string extra;
    EXPECT_FALSE(peer.Recv(&extra, 100)) << "only the barrier is answered";
    EXPECT_EQ(cmd_->store().Print(false), storeBefore);
    EXPECT_EQ(cmd_->wndinfomap_.size(), windowsBefore);
}

TEST_F(JsonQueueTest, LayoutCommandsAnswerNothingAndGetAudioInfoAnswersData) {
    UdpPeer peer;
    SendFrom(peer,
             "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":4,\"url\":\"pte://cam\","
             "\"protocol\":\"pte\"}]}");
    SendFrom(peer,
             "{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Value\":[{\"signal_id\":4,\"vochn\":2,"
             "\"size\":{\"x\":0,\"y\":0,\"w\":960,\"h\":540,\"pri\":0},\"crop\":{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080}}]}");
    SendFrom(peer, "{\"Type\":\"Audio\",\"Function\":\"getAudioInfo\",\"Value\":{\"signal_id\":4}}");
    std::string reply;
    ASSERT_TRUE(peer.Recv(&reply));
    EXPECT_EQ(reply,
              "{\"Type\":\"Audio\",\"Function\":\"getAudioInfo\",\"Value\":{\"status\":false,\"type\":\"g711a\","
              "\"sample\":0,\"nchannel\":0}}");
    // The window reached the display loop's copy.
    g_shell.l_mutlock.lock();
    ASSERT_EQ(g_shell.l_wndinfomap.count(2u), 1u);
    EXPECT_EQ(g_shell.l_wndinfomap[2].s32VdChn, 4);
    EXPECT_EQ(g_shell.l_wndinfomap[2].stRect.u32Width, 960u);
    g_shell.l_mutlock.unlock();

    // An id that is not open, or none, is not answered.
    SendFrom(peer, "{\"Type\":\"Audio\",\"Function\":\"getAudioInfo\",\"Value\":{\"signal_id\":9}}");
    SendFrom(peer, "{\"Type\":\"Audio\",\"Function\":\"getAudioInfo\",\"Value\":{}}");
    SendFrom(peer, "{\"Type\":\"Video\",\"Function\":\"closeSignalList\",\"Value\":[4]}");
    Barrier(peer);
    EXPECT_FALSE(peer.Recv(&reply, 100));
    // The receiver hands its map over under the lock after each message:
    // taking the lock orders this thread after the receiver's changes.
    g_shell.l_mutlock.lock();
    EXPECT_EQ(g_shell.l_wndinfomap.count(2u), 0u);
    g_shell.l_mutlock.unlock();
    EXPECT_EQ(cmd_->Signals().count(4), 0u);
    EXPECT_EQ(cmd_->wndinfomap_.count(2u), 0u);
}

TEST_F(JsonQueueTest, CredentialsStayOutOfTheLogButNotOutOfTheLayout) {
    UdpPeer peer;
    SendFrom(peer,
             "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":6,"
             "\"url\":\"pte://admin:s3cret@10.0.0.9/live\",\"protocol\":\"pte\"}]}");
    SendFrom(peer,
             "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":6,"
             "\"url\":\"pte://admin:s3cret@10.0.0.9/other\",\"protocol\":\"pte\"}]}");
    Barrier(peer);
    // The changed URL closes the old player first, which forgets its URL.
    ASSERT_TRUE(log_.WaitFor("url is diff( -> pte://admin:***@10.0.0.9/other)"));
    ASSERT_TRUE(log_.WaitFor("[Replace]old: {\"id\":6,\"url\":\"pte://admin:***@10.0.0.9/live\""));
    // The players' own "PLAY>" line is theirs to mask.
    for (const std::string& line : log_.lines()) {
        if (line.find("PLAY>") == std::string::npos) {
            EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        }
    }
    EXPECT_NE(cmd_->store().Print(false).find("pte://admin:s3cret@10.0.0.9/other"), std::string::npos);
    SendFrom(peer, "{\"Type\":\"Video\",\"Function\":\"closeSignalList\",\"Value\":[6]}");
    Barrier(peer);
}

TEST(JsonDispatcherTest, RepliesWithoutASenderCountAsSent) {
    box::testing::TempRoot root;
    CommandMap cmd;
    g_shell.gClientPort = 0;
    strcpy(g_shell.gClientIP, "127.0.0.1");
    EXPECT_EQ(cmd.LetMeTellYou("x"), 1);
    g_shell.gClientPort = 5000;
    g_shell.gClientIP[0] = '\0';
    EXPECT_EQ(cmd.ACK(CommandMap::kAckOk, "setLogConfig"), 1);

    UdpPeer peer;
    strcpy(g_shell.gClientIP, "127.0.0.1");
    g_shell.gClientPort = peer.port();
    EXPECT_EQ(cmd.ACK(CommandMap::kAckError1, 7, "removeFile"), 1);
    std::string reply;
    ASSERT_TRUE(peer.Recv(&reply));
    EXPECT_EQ(reply, "{\"Type\":\"ACK\",\"Function\":\"removeFile\",\"Value\":\"0x100007\"}");
    EXPECT_EQ(cmd.ACK(CommandMap::kAckError8, 12, "operateReg"), 1);
    ASSERT_TRUE(peer.Recv(&reply));
    EXPECT_EQ(reply, "{\"Type\":\"ACK\",\"Function\":\"operateReg\",\"Value\":\"0x800012\"}");
    g_shell.gClientPort = 0;
    g_shell.gClientIP[0] = '\0';
}

TEST(JsonDispatcherTest, LayoutCommandsExistOnlyInTheJsonDialect) {
    box::testing::TempRoot root;
    const int saved = g_shell.gMCtrllProtocol;
    g_shell.gMCtrllProtocol = 1;
    {
        CommandMap kalve;
        for (const char* name : {"setSignalList", "closeSignalList", "setWindowList", "closeWindowList", "openAudio",
                                 "setSignalPriority"})
            EXPECT_FALSE(kalve.HasCommand(name)) << name;
        EXPECT_TRUE(kalve.HasCommand("setLogConfig"));
        EXPECT_TRUE(kalve.HasCommand("getAudioInfo"));
    }
    g_shell.gMCtrllProtocol = 0;
    CommandMap json;
    EXPECT_TRUE(json.HasCommand("setWindowList"));
    EXPECT_TRUE(json.HasCommand("openAudio"));
    g_shell.gMCtrllProtocol = saved;
}

}  // namespace
