// The built brenlow program, JSON dialect, asked through its command queue
// for its settings and for shell commands by a maintenance tool on
// loopback: the answers arrive, the RTSP password stays home, and refused
// commands never reach the shell.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "command_runner.h"
#include "tests/json_cmd_fixture.h"
#include "shell/recv_message.h"
#include "shell/software_config.h"
#include "cipher_key.h"
#include "testing/settings_cipher.h"

namespace {

using brenlow_test::BrenlowProcess;

class JsonDiagProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    void Queue(const std::string& text, int32_t port) { brenlow_test::QueueCommand(root_.path(), text, port); }
};

TEST_F(JsonDiagProcessTest, MaintenanceToolGetsAnswersButNoSecretsAndNoReboot) {
    const std::string plain = "Pr0cessPw";
    const std::string cipher = box::testing::EncipherSetting(box::kDefaultCipherKeyTemplate,
                                                                  SoftwareConfig::kRtspPasswdWord, plain);
    root_.WriteFile("/data/software.ini",
                    "kMCtrlProtocol=JSON\nkRtspPWEnable=1\nkRtspUser=admin\nkRtspPasswd=" + cipher + "\n");
    BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());

    json_test::UdpPeer tool;
    Queue("{\"Type\":\"System\",\"Function\":\"getShellMsg\",\"Value\":{\"cmd\":\"reboot -f\",\"reply_way\":\"echo\"}}",
          tool.port());
    std::string reply;
    ASSERT_TRUE(tool.Recv(&reply, 20000)) << brenlow.output();
    EXPECT_EQ(reply, "[shell_cmd]\nrm/reboot/poweroff/halt/kill are not supported in this API");

    Queue("{\"Type\":\"System\",\"Function\":\"getShellMsg\",\"Value\":{\"cmd\":\"uname -a; reboot\","
          "\"reply_way\":\"echo\"}}",
          tool.port());
    ASSERT_TRUE(tool.Recv(&reply, 5000));
    EXPECT_EQ(reply.compare(0, 12, "[shell_cmd]\n"), 0);

    Queue("{\"Type\":\"System\",\"Function\":\"getSystemMsg\",\"Value\":{\"get_software_config\":\"echo\"}}",
          tool.port());
    ASSERT_TRUE(tool.Recv(&reply, 5000));
    EXPECT_EQ(reply.compare(0, 11, "[software]\n"), 0) << reply;
    EXPECT_NE(reply.find("\nkRtspPasswd=******\n"), std::string::npos) << reply;
    EXPECT_EQ(reply.find(cipher), std::string::npos);
    EXPECT_EQ(reply.find(plain), std::string::npos);
    EXPECT_NE(reply.find("\nkChn0_SrcFrmRate="), std::string::npos);

    Queue("{\"Type\":\"System\",\"Function\":\"removeFile\",\"Value\":{\"filename\":\"brenlow\"}}", tool.port());
    ASSERT_TRUE(tool.Recv(&reply, 5000));
    EXPECT_EQ(reply, "{\"Type\":\"ACK\",\"Function\":\"removeFile\",\"Value\":\"0x100002\"}");

    // A signal ends the program as an abnormal exit; it must end, that is all.
    EXPECT_NE(-1, brenlow.StopWith(SIGTERM, 20000)) << brenlow.output();
    for (const std::string& line : box::ReadCommandJournal()) {
        EXPECT_EQ(line.find("reboot"), std::string::npos) << line;
        EXPECT_EQ(line.find("uname"), std::string::npos) << line;
    }
    // Nor did the program print the password anywhere.
    EXPECT_EQ(brenlow.output().find(plain), std::string::npos);
}

}  // namespace
