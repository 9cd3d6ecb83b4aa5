// The encoder's command receiver on a real System V queue made in the
// test's own root (the working folder while the test runs), fed as the
// network front end feeds it.

#include "shell/recv_message.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "command_queue.h"
#include "common_fun.h"
#include "console_tap.h"
#include "settings/global.h"
#include "testing/ipc_namespace.h"
#include "testing/skip_unless.h"
#include "testing/log_capture.h"
#include "testing/temp_root.h"
#include "commands/commands_state.h"
#include "shell/shell_state.h"

namespace {

class OstrelReceiverTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        // The receiver raises its queue's byte limit, which a process may
        // do up to the namespace's limit.
        if (box::testing::InPrivateIpcNamespace()) {
            ASSERT_TRUE(box::testing::WriteSysctl("/proc/sys/kernel/msgmnb", 5L * 1024 * 1024));
        }
        tap_.reset(new ostrel_testing::ConsoleTap());
        g_shell.l_recvrunning = true;
        done_ = false;
        receiver_ = std::thread([this] {
            result_ = recvMessageProc(nullptr);
            done_ = true;
        });
        // The receiver makes the queue when it starts.
        for (int i = 0; i < 1000 && queue_ < 0; ++i) {
            queue_ = msgget(ftok(".", 'a'), 0);
            if (queue_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(queue_, 0);
    }

    void TearDown() override {
        StopReceiver();
        tap_.reset();
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }

    // The reply address is the receiver's own: read once it has ended.
    void StopReceiver() {
        if (!receiver_.joinable()) return;
        StopCommandReceiver();
        if (WaitDone()) {
            receiver_.join();
        } else {
            ADD_FAILURE() << "receiver did not end";
            receiver_.detach();
        }
    }

    bool WaitDone() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done_;
    }

    // A record as the front end writes it, the sender field given whole.
    void SendRecord(const char (&ip)[kMainMsgIpSize], int port, const std::string& text) {
        std::vector<char> record(sizeof(long) + sizeof(int32_t) + kMainMsgIpSize + text.size() + 1, 0);
        mainmsg_st* msg = reinterpret_cast<mainmsg_st*>(record.data());
        msg->type = kMainMsgType;
        msg->port = port;
        memcpy(msg->ip, ip, kMainMsgIpSize);
        memcpy(msg->text, text.data(), text.size());
        ASSERT_EQ(msgsnd(queue_, record.data(), record.size() - sizeof(long), 0), 0) << strerror(errno);
    }
    void Send(const std::string& text, int port = 41000) {
        ASSERT_EQ(PutQueuedCommand(queue_, "127.0.0.1", port, text.data(), text.size()), 0);
    }

    std::unique_ptr<ostrel_testing::ConsoleTap> tap_;
    int queue_ = -1;
    std::atomic<bool> done_{false};
    void* result_ = nullptr;

private:
    std::string oldCwd_;
    std::thread receiver_;
};

TEST_F(OstrelReceiverTest, QueueOfTheWorkingFolderWithRaisedLimit) {
    msqid_ds ds{};
    BOX_SKIP_UNLESS(box::testing::InPrivateIpcNamespace()) << "needs the private IPC namespace of the test runner";
    // The limit is raised just after the queue is made.
    for (int i = 0; i < 2000 && ds.msg_qbytes != 5242880u; ++i) {
        ASSERT_EQ(msgctl(queue_, IPC_STAT, &ds), 0);
        if (ds.msg_qbytes != 5242880u) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ds.msg_qbytes, 5242880u);
    EXPECT_EQ(ds.msg_perm.__key, ftok(root_.path().c_str(), 'a'));
}

TEST_F(OstrelReceiverTest, SenderAddressOfTwentyFourCharactersIsCutToNineteen) {
    box::testing::LogCapture log;
    const char ip[kMainMsgIpSize] = {'1', '2', '3', '.', '1', '2', '3', '.', '1', '2', '3', '.',
                                     '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2'};
    SendRecord(ip, 5555, "{\"Type\":\"System\"}");
    ASSERT_TRUE(log.WaitFor("You recv message:", 20000));
    EXPECT_TRUE(log.Contains("client ip: 123.123.123.1234567, port: 5555. You recv message:"));
    StopReceiver();
    EXPECT_STREQ(g_commands.gClientIP, "123.123.123.1234567");
    EXPECT_EQ(g_commands.gClientPort, 5555);
}

TEST_F(OstrelReceiverTest, TextThatIsNoJsonIsReportedAndNothingRuns) {
    Send("hello", 6001);
    ASSERT_TRUE(tap_->WaitFor("Illegal format of JSON"));
    EXPECT_EQ(tap_->Text().find("First-level keyword"), std::string::npos);
    // The reply address is the sender's all the same.
    StopReceiver();
    EXPECT_EQ(g_commands.gClientPort, 6001);
}

TEST_F(OstrelReceiverTest, MembersReachTheDispatcherInOrderMessageByMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::vector<std::string> keys;  // in the order the dispatcher saw them
    } cases[] = {
        {"two messages one after the other", {"{\"Foo\":1,\"Bar\":2}", "{\"Baz\":3}"}, {"Foo", "Bar", "Baz"}},
        {"an array of objects", {"[{\"Foo\":\"System\",\"Bar\":\"a\"},{\"Baz\":{\"x\":1}}]"},
         {"Foo", "Bar", "Baz"}},
        {"nested arrays", {"[[{\"A\":1}],{\"B\":2}]"}, {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t from = tap_->Mark();
        for (const std::string& m : c.messages) Send(m);
        const std::string last = "First-level keyword - \"" + c.keys.back() + "\" not found";
        ASSERT_TRUE(tap_->WaitFor(last, 20000, from));
        const std::string text = tap_->Text().substr(from);
        size_t at = 0;
        for (const std::string& key : c.keys) {
            const std::string line = "[ParsingJson]-";
            const std::string what = "First-level keyword - \"" + key + "\" not found";
            const size_t found = text.find(what, at);
            ASSERT_NE(found, std::string::npos) << key << " in " << text;
            EXPECT_NE(text.rfind(line, found), std::string::npos);
            at = found + what.size();
        }
    }
}

TEST_F(OstrelReceiverTest, QueueIsDeletedWhenTheThreadEnds) {
    // The flag is seen after the message in hand.
    g_shell.l_recvrunning = false;
    Send("{\"Foo\":1}");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(result_, reinterpret_cast<void*>(1));
    EXPECT_LT(msgget(ftok(".", 'a'), 0), 0);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(OstrelReceiverTest, CommonSenderToolFeedsTheQueue) {
    // Beside this suite in the build folder: <build>/ostrel/<suite>.
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    std::string tool = self;
    tool = tool.substr(0, tool.rfind('/'));
    tool = tool.substr(0, tool.rfind('/')) + "/common/box-sendcmd";
    pid_t pid = fork();
    if (pid == 0) {
        execl(tool.c_str(), tool.c_str(), "-i", "127.0.0.9", "-p", "7007", "{\"Tool\":1}", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(tap_->WaitFor("First-level keyword - \"Tool\" not found"));
    StopReceiver();
    EXPECT_STREQ(g_commands.gClientIP, "127.0.0.9");
    EXPECT_EQ(g_commands.gClientPort, 7007);
}

}  // namespace
