// The built brenlow program, JSON dialect, told through its command queue
// to restart cleanly: it closes its signals, leaves with status 0 and
// saves none of the settings the same command changed.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brenlow_process_harness.h"
#include "recv_message.h"

namespace {

using brenlow_test::BrenlowProcess;

class JsonConfigProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    void Queue(const std::string& text, int32_t port = 41299) {
        int id = msgget(ftok(root_.path().c_str(), 'a'), IPC_CREAT | 0777);
        ASSERT_GE(id, 0) << strerror(errno);
        std::vector<char> record(sizeof(long) + sizeof(int32_t) + kMainMsgIpSize + text.size() + 1, 0);
        long type = kMainMsgType;
        const char ip[] = "127.0.0.1";
        memcpy(record.data(), &type, sizeof(type));
        memcpy(record.data() + sizeof(long), &port, sizeof(port));
        memcpy(record.data() + sizeof(long) + sizeof(port), ip, sizeof(ip));
        memcpy(record.data() + sizeof(long) + sizeof(port) + kMainMsgIpSize, text.data(), text.size());
        ASSERT_EQ(msgsnd(id, record.data(), record.size() - sizeof(long), 0), 0) << strerror(errno);
    }
};

TEST_F(JsonConfigProcessTest, SafeRestartEndsTheProgramWithStatusZero) {
    root_.WriteFile("/data/software.ini", "kMCtrlProtocol=JSON\nkSysTTL=1\n");
    BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());

    Queue("{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":2,\"url\":\"pte://two\","
          "\"protocol\":\"pte\"}]}");
    ASSERT_TRUE(brenlow.WaitForOutput("url is diff( -> pte://two)", 20000)) << brenlow.output();
    Queue("{\"Type\":\"Config\",\"Function\":\"setAdvancedConfig\",\"Value\":{\"mlt_ttl\":9,\"safe_restart\":true}}");

    // No signal: the program leaves by itself within a few watchdog periods.
    EXPECT_EQ(0, brenlow.StopWith(0, 20000)) << brenlow.output();
    EXPECT_NE(brenlow.output().find("processor program exit!"), std::string::npos) << brenlow.output();
    // The TTL of the same command never reached the settings file.
    EXPECT_EQ(root_.ReadFile("/data/software.ini").find("kSysTTL=9"), std::string::npos);
}

}  // namespace
