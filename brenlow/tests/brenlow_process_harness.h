#pragma once

// Test harness: the built brenlow program run under a temporary root, as the
// box would run it, with its stdout and stderr collected for the test, and
// the records of its command queue.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/recv_message.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

namespace brenlow_test {

inline const char kBoard[] = "{\"board\":\"KTPB2301fd_100_V3\"}\n";
inline const char kProcVersion[] =
    "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n";

// The generic harness of common/testing, aimed at brenlow.
class BrenlowProcess : public box::testing::ProgramProcess {
public:
    BrenlowProcess(const std::string& root, const std::vector<std::string>& args)
        : ProgramProcess("brenlow/brenlow", root, args) {}
};

// One command-queue record as the front end makes it of a datagram from
// ip:port: type, port, 24 address bytes (not necessarily terminated) and
// the text with its zero byte, or `textBytes` bytes of it.
inline std::vector<char> QueueRecord(const std::string& ip, int port, const std::string& text, size_t textBytes) {
    std::vector<char> record(sizeof(long) + sizeof(int32_t) + kMainMsgIpSize + textBytes, 0);
    long type = kMainMsgType;
    int32_t p = port;
    memcpy(record.data(), &type, sizeof(type));
    memcpy(record.data() + sizeof(long), &p, sizeof(p));
    memcpy(record.data() + sizeof(long) + sizeof(p), ip.data(), std::min(ip.size(), kMainMsgIpSize));
    memcpy(record.data() + sizeof(long) + sizeof(p) + kMainMsgIpSize, text.data(), std::min(text.size(), textBytes));
    return record;
}

// That record on the command queue of the program running in `folder`.
inline void QueueCommand(const std::string& folder, const std::string& text, int port,
                         const std::string& ip = "127.0.0.1") {
    int id = msgget(ftok(folder.c_str(), 'a'), IPC_CREAT | 0777);
    ASSERT_GE(id, 0) << strerror(errno);
    std::vector<char> record = QueueRecord(ip, port, text, text.size() + 1);
    ASSERT_EQ(msgsnd(id, record.data(), record.size() - sizeof(long), 0), 0) << strerror(errno);
}

// A root holding what the program reads at start-up; the command queue of
// the root is removed after each test so none outlives it.
class BrenlowRootTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", kBoard);
        root_.WriteFile("/proc/version", kProcVersion);
        root_.WriteFile("/dev/watchdog", "");
    }

    void TearDown() override {
        int id = msgget(ftok(root_.path().c_str(), 'a'), 0);
        if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }
};

}  // namespace brenlow_test
