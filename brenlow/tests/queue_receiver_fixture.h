#pragma once

// Runs the program's command receiver on a real System V queue made in the
// test's own root (the working folder while the test runs), and acts as the
// front end that feeds it.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "common_fun.h"
#include "shell/global.h"
#include "shell/recv_message.h"
#include "testing/temp_root.h"

namespace brenlow_test {

class QueueReceiverTest : public box::testing::BoxTest {
protected:
    // First step of a SetUp: into the root, and the queue made there. The
    // test then sets what the dispatchers read when they are made and calls
    // StartReceiver.
    void EnterRootAndMakeQueue() {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        queue_ = CreateMessageQueue(".");
        ASSERT_GE(queue_, 0);
    }

    void StartReceiver() {
        g_shell.l_recvrunning = true;
        done_ = false;
        receiver_ = std::thread([this] {
            recvMessageProc(nullptr);
            done_ = true;
        });
    }

    void TearDown() override {
        g_shell.l_recvrunning = false;
        if (receiver_.joinable()) {
            // Removing the queue wakes the blocked receive; the receiver
            // then sees the run flag cleared and ends.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done_ && std::chrono::steady_clock::now() < deadline) {
                int id = msgget(ftok(".", 'a'), 0);
                if (id >= 0) msgctl(id, IPC_RMID, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (done_) {
                receiver_.join();
            } else {
                ADD_FAILURE() << "receiver did not end";
                receiver_.detach();
            }
        }
        if (!oldCwd_.empty()) {
            EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        }
    }

    void SendRaw(const std::string& ip, int port, const std::string& text, size_t textBytes) {
        std::vector<char> record = QueueRecord(ip, port, text, textBytes);
        ASSERT_EQ(msgsnd(queue_, record.data(), record.size() - sizeof(long), 0), 0) << strerror(errno);
    }
    void Send(const std::string& ip, int port, const std::string& text) { SendRaw(ip, port, text, text.size() + 1); }
    // What the front end does with a datagram from 127.0.0.1:port.
    void Send(int port, const std::string& text) { Send("127.0.0.1", port, text); }

    int queue_ = -1;

private:
    std::string oldCwd_;
    std::thread receiver_;
    std::atomic<bool> done_{false};
};

}  // namespace brenlow_test
