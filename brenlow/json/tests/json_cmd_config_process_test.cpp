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

#include "tests/brenlow_process_harness.h"
#include "shell/recv_message.h"

namespace {

using brenlow_test::BrenlowProcess;

class JsonConfigProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    void Queue(const std::string& text, int32_t port = 41299) { brenlow_test::QueueCommand(root_.path(), text, port); }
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
