// The built brenlow program restarted on a stored JSON layout: the signals
// are replayed before the windows that show them, and the file is written
// back in that order.

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"

namespace {

using brenlow_test::BrenlowProcess;

class JsonRestartTest : public brenlow_test::BrenlowRootTest {};

TEST_F(JsonRestartTest, StoredLayoutComesBackSignalsFirst) {
    root_.WriteFile("/data/software.ini", "kMCtrlProtocol=JSON\n");
    root_.WriteFile("/data/media.json",
                    "[{\"Type\":\"Video\",\"Function\":\"setWindowList\",\"Params\":{\"controlled\":[\"10.1.1.1\"]},"
                    "\"Value\":[{\"signal_id\":3,\"vochn\":4,\"size\":{\"x\":0,\"y\":0,\"w\":960,\"h\":540,\"pri\":0},"
                    "\"crop\":{\"x\":0,\"y\":0,\"w\":1920,\"h\":1080}}]},"
                    "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[{\"id\":3,\"url\":\"pte://three\","
                    "\"protocol\":\"pte\"}]}]");
    BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());
    ASSERT_TRUE(brenlow.WaitForOutput("save media.json config succeed")) << brenlow.output();
    const std::string& out = brenlow.output();
    EXPECT_NE(out.find("stick SignalList Module"), std::string::npos);
    // The window found its signal: no complaint about the id.
    EXPECT_EQ(out.find("can't find corresponding 'signal_id'"), std::string::npos);
    const std::string file = root_.ReadFile("/data/media.json");
    ASSERT_NE(file.find("setWindowList"), std::string::npos) << file;
    EXPECT_LT(file.find("setSignalList"), file.find("setWindowList")) << file;
    EXPECT_NE(file.find("\"vochn\":\t4"), std::string::npos) << file;
    EXPECT_EQ(brenlow.StopWith(SIGTERM), 1) << brenlow.output();  // a signalled end
}

}  // namespace
