// The encoder's command dispatcher, fed through the real command queue and
// answering by UDP on loopback.

#include <string>

#include "commandmap_fixture.h"
#include "settings/global.h"

namespace ostrel_testing {
namespace {

using box::testing::UdpPeer;

class DispatchTest : public CommandMapTest {
protected:
    // An AudioReadBack that leaves a visible mark: the report port.
    static std::string ReadBack(int port, const std::string& params = "") {
        std::string text = "{\"Type\":\"Audio\",\"Function\":\"AudioReadBack\",";
        if (!params.empty()) text += "\"Params\":" + params + ",";
        return text + "\"Value\":{\"rback_port\":" + std::to_string(port) + "}}";
    }
    std::string ReportPort() { return Stored(SoftwareConfig::kChn0_A_RBackPort); }
};

TEST_F(DispatchTest, OwnAddressInControlledRunsAndAcksTheSenderExactly) {
    UdpPeer front;
    Run(front.port(), ReadBack(6001, "{\"controlled\":[\"10.1.1.1\",\"127.0.0.1\"]}"));
    EXPECT_EQ(front.Receive(), "{\"Type\":\"ACK\",\"Function\":\"AudioReadBack\",\"Value\":0}");
    EXPECT_EQ(ReportPort(), "6001");
    EXPECT_EQ(g_params.viParam.rback_port, 6001);
    EXPECT_EQ(Saved("kChn0_A_RBackPort"), "6001");
}

TEST_F(DispatchTest, ControlledListsWithoutTheOwnAddressRunNothingAndAnswerNothing) {
    const std::string lists[] = {
        "{\"controlled\":[\"10.1.1.1\"]}",
        "{\"controlled\":[]}",
        "{\"controlled\":[127001, null, \"127.0.0.10\"]}",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        UdpPeer front;
        Run(front.port(), ReadBack(6002, list));
        EXPECT_EQ(front.Receive(50), "<none>");
        EXPECT_NE(ReportPort(), "6002");
        // The next message is not held back.
        Run(front.port(), ReadBack(6003));
        EXPECT_EQ(front.Receive(), Ack("AudioReadBack"));
        EXPECT_EQ(ReportPort(), "6003");
    }
}

TEST_F(DispatchTest, ReceiverRedirectsTheReply) {
    UdpPeer front, elsewhere;
    Run(front.port(), ReadBack(6004, "{\"receiver\":\"127.0.0.1:" + std::to_string(elsewhere.port()) + "\"}"));
    EXPECT_EQ(elsewhere.Receive(), Ack("AudioReadBack"));
    EXPECT_EQ(front.Receive(50), "<none>");
}

TEST_F(DispatchTest, BadReceiversNeverMisdirect) {
    struct Case {
        const char* receiver;
        bool senderAnswered;  // else nobody is
    } cases[] = {
        {"127.0.0.1", false},                           // no port piece: nobody to answer
        {"127.0.0.1:", false},
        {"127.0.0.1:notaport", false},
        {"127.0.0.1:70000", false},
        {"127.000.000.001.000000000000:4000", true},  // too long for the reply address: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiver);
        UdpPeer front;
        Run(front.port(), ReadBack(6005, std::string("{\"receiver\":\"") + c.receiver + "\"}"));
        EXPECT_EQ(front.Receive(50), c.senderAnswered ? Ack("AudioReadBack") : "<none>");
        EXPECT_EQ(ReportPort(), "6005");  // the command itself ran
    }
}

TEST_F(DispatchTest, UnknownFunctionOrKeyPrintsTheNotFoundLineAndAnswersNothing) {
    UdpPeer front;
    std::string out = Run(front.port(), "{\"Type\":\"Video\",\"Function\":\"noSuchCommand\",\"Value\":{}}");
    EXPECT_NE(out.find("First-level keyword - \"Value\" not found"), std::string::npos) << out;
    EXPECT_EQ(front.Receive(50), "<none>");

    out = Run(front.port(), "{\"Type\":\"Audio\",\"Bogus\":1,\"Function\":\"AudioReadBack\",\"Value\":{\"rback_port\":6006}}");
    EXPECT_NE(out.find("First-level keyword - \"Bogus\" not found"), std::string::npos) << out;
    // The other members are still handled.
    EXPECT_EQ(front.Receive(), Ack("AudioReadBack"));
    EXPECT_EQ(ReportPort(), "6006");
}

TEST_F(DispatchTest, AnArrayOfTwoCommandsRunsBothInOrder) {
    UdpPeer front;
    Run(front.port(), "[" + ReadBack(6007) + "," +
                          "{\"Type\":\"Audio\",\"Function\":\"AudioReadBack\",\"Value\":{\"reply_time\":250}}]");
    EXPECT_EQ(front.Receive(), Ack("AudioReadBack"));
    EXPECT_EQ(front.Receive(), Ack("AudioReadBack"));
    EXPECT_EQ(ReportPort(), "6007");
    EXPECT_EQ(Stored(SoftwareConfig::kChn0_A_RBackFreq), "250");
}

// Each queued message names its own command and its own targets.
TEST_F(DispatchTest, NothingCarriesOverFromOneMessageToTheNext) {
    UdpPeer front;
    Run(front.port(), ReadBack(6008));
    ASSERT_EQ(front.Receive(), Ack("AudioReadBack"));

    // No Function: the previous one is not run again.
    std::string out = Run(front.port(), "{\"Type\":\"Audio\",\"Value\":{\"rback_port\":6009}}");
    EXPECT_NE(out.find("First-level keyword - \"Value\" not found"), std::string::npos) << out;
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_EQ(ReportPort(), "6008");

    // Value before Function: nothing runs; the Function is remembered for
    // the rest of this message only.
    Run(front.port(), "{\"Value\":{\"rback_port\":6010},\"Function\":\"AudioReadBack\"}");
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_EQ(ReportPort(), "6008");

    // A list that excludes this box, in a message without a Value, does
    // not silence the next message.
    Run(front.port(), "{\"Function\":\"AudioReadBack\",\"Params\":{\"controlled\":[\"10.9.9.9\"]}}");
    Run(front.port(), ReadBack(6011));
    EXPECT_EQ(front.Receive(), Ack("AudioReadBack"));
    EXPECT_EQ(ReportPort(), "6011");
}

TEST_F(DispatchTest, AFunctionThatIsNoTextNamesNoCommand) {
    UdpPeer front;
    std::string out = Run(front.port(), "{\"Type\":5,\"Function\":[\"AudioReadBack\"],\"Value\":{\"rback_port\":6012}}");
    EXPECT_NE(out.find("First-level keyword - \"Value\" not found"), std::string::npos) << out;
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_NE(ReportPort(), "6012");
}

TEST_F(DispatchTest, TheTableHoldsTheEncodersCommands) {
    const char* names[] = {"setNet", "setVenc", "setAudio", "setAuMulticast", "setMulticast", "setSnapMulticast",
                           "setSnap", "setBasicConfig", "setVo", "setViCrop", "setOsd", "setHardwareName",
                           "getSystemMsg", "getShellMsg", "removeFile", "getLog", "deleteConfig", "setGpioReg",
                           "setCorvale", "setViSync", "SEQ", "insertIDR", "AudioReadBack", "connect", "setGop"};
    for (const char* name : names) EXPECT_TRUE(cmd_->HasCommand(name)) << name;
    EXPECT_FALSE(cmd_->HasCommand("Value"));
    EXPECT_STREQ(cmd_->localip(), "127.0.0.1");
}

}  // namespace
}  // namespace ostrel_testing
