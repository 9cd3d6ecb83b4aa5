#pragma once

// Test support of the encoder's command dispatcher: a fresh root with the
// settings read, the box's eth0 on loopback, the real command queue made in
// the root, a front end that queues commands with a loopback sender, and a
// pump that takes queued messages off as the receiver does.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "box_root.h"
#include "command_queue.h"
#include "command_runner.h"
#include "commandmap.h"
#include "common_fun.h"
#include "global.h"
#include "interface_names.h"
#include "json_parse.h"
#include "prt.h"
#include "settings_fixture.h"
#include "singleton.h"
#include "software_config.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace ostrel_testing {

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class CommandMapTest : public box::testing::BoxTest {
protected:
    static constexpr const char* kBoard = "KTPA23010a_200_V1";

    void SetUp() override {
        // The box's own address is eth0's: loopback in the test's namespace.
        box::SetInterfaceName("eth0", "lo");
        box::SetRoot(root_.path());
        box::ClearCommandJournal();
        box::ClearCommandOutputs();
        StartSettings(root_, Venc(), kBoard);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        queue_ = CreateMessageQueue(".");
        ASSERT_GE(queue_, 0);
        cmd_ = Singleton<CommandMap>::instance();
    }

    void TearDown() override {
        if (queue_ >= 0) msgctl(queue_, IPC_RMID, nullptr);
        if (!oldCwd_.empty()) {
            EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        }
        box::ClearCommandOutputs();
    }

    // The venc.ini the test starts from (none: the defaults).
    virtual std::string Venc() { return ""; }

    // The front end: one queued command from 127.0.0.1:port.
    void Send(int port, const std::string& text, const std::string& ip = "127.0.0.1") {
        ASSERT_EQ(PutQueuedCommand(queue_, ip, port, text.c_str(), text.size()), 0);
    }

    // What the receiver does with the next queued message: the sender
    // becomes the reply address, and every first-level member goes to the
    // dispatcher. Returns the console text the dispatcher wrote.
    std::string Pump() {
        std::vector<char> buffer(sizeof(long) + kMainMsgSize + 32, 0);
        ssize_t n = msgrcv(queue_, buffer.data(), kMainMsgSize, kMainMsgType, IPC_NOWAIT);
        EXPECT_GE(n, 0) << "no queued message";
        if (n < 0) return "";
        const mainmsg_st* msg = reinterpret_cast<const mainmsg_st*>(buffer.data());
        memset(gClientIP, 0, sizeof(gClientIP));
        memcpy(gClientIP, msg->ip, strnlen(msg->ip, sizeof(gClientIP) - 1));
        gClientPort = msg->port;
        ::testing::internal::CaptureStdout();
        cmd_->ClearCmdTypeAndFunc();
        cJSON* root = cJSON_Parse(msg->text);
        if (root) {
            JsonParse parse;
            for (cJSON* item = root->child; item; item = item->next) {
                if (item->string) {
                    if (!cmd_->ProcessCmd(item->string, item))
                        PRT("First-level keyword - \"%s\" not found", item->string);
                } else {
                    parse.ParsingJson(item);
                }
            }
            cJSON_Delete(root);
        }
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // Queue and handle one command in one go.
    std::string Run(int port, const std::string& text) {
        Send(port, text);
        return Pump();
    }

    static std::string Ack(const std::string& function) {
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}";
    }

    std::string Stored(int id) { return Singleton<SoftwareConfig>::instance()->GetConfig(id); }
    // The setting as venc.ini on disk holds it.
    std::string Saved(const std::string& key) {
        std::string file = root_.ReadFile("/data/venc.ini");
        size_t pos = file.find("\n" + key + "=");
        if (pos == std::string::npos) pos = file.rfind(key + "=", 0) == 0 ? 0 : std::string::npos;
        else pos += 1;
        if (pos == std::string::npos) return "<none>";
        size_t start = pos + key.size() + 1;
        size_t end = file.find_first_of("\r\n", start);
        return file.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    int queue_ = -1;
    std::shared_ptr<CommandMap> cmd_;

private:
    std::string oldCwd_;
};

}  // namespace ostrel_testing
