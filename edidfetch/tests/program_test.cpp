// The EDID reader as the box runs it, under a temporary root: requests by
// datagram on loopback, the board identity from its file, the switch
// command in the command journal, the custom EDID file, signals, and a real
// EDID decoder reading what the program stored.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_runner.h"
#include "ddc_monitor.h"
#include "edid_maker.h"
#include "soft_i2c.h"
#include "testing/program_process.h"
#include "testing/skip_unless.h"
#include "testing/run_tool.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace {

using box::testing::ProgramProcess;
using box::testing::UdpPeer;
using edid_test::Bytes;
using edid_test::MonitorEdid;

constexpr unsigned kPort = 65432;
constexpr const char* kSwitch12 = "/home/public/gpio 12_2 out high";
// A read of 512 bytes takes some 70 ms of bus time on the box; a loaded
// machine with sanitizers may take many times that.
constexpr int kReadMs = 60000;

class ProgramTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/home/public/.keep", "");
        Board("{\"board\":\"KTPA2301fa_100_V1\"}\n");
    }

    void Board(const std::string& hardwareInfo) { root_.WriteFile("/version/hardware_info", hardwareInfo); }
    void Monitor(const Bytes& edid) { ASSERT_TRUE(root_.WriteFile(platform::kDdcMonitorFile, edid_test::Text(edid))); }
    void NoMonitor() { std::remove(root_.Host(platform::kDdcMonitorFile).c_str()); }
    std::string Stored() const { return root_.ReadFile(kCustomEdidFile); }

    // The bus pauses are left out unless asked for: what they pace is the
    // model, which needs none, and a loaded machine stretches each of them.
    std::unique_ptr<ProgramProcess> Start(bool realPauses = false) {
        std::vector<std::pair<std::string, std::string>> env;
        if (!realPauses) env.emplace_back("BOX_I2C_PAUSE_US", "0");
        auto p = std::make_unique<ProgramProcess>("edidfetch/edidfetch", root_.path(), std::vector<std::string>{}, env);
        EXPECT_TRUE(p->started());
        return p;
    }

    // Sends a harmless six-letter datagram until the program prints it: its
    // socket is up, and everything sent before has been handled.
    bool Sync(ProgramProcess& p, int timeoutMs = kReadMs) {
        const std::string seen = "recv udp data: " + std::to_string(++probes_) + "-sync\n";
        const std::string probe = std::to_string(probes_) + "-sync";
        size_t from = p.Mark();
        for (int waited = 0; waited < timeoutMs; waited += 200) {
            peer_.SendTo("127.0.0.1", kPort, probe);
            if (p.WaitForOutput(seen, 200, from)) return true;
        }
        return false;
    }

    // One request, once the program listens, handled to its end.
    bool Request(ProgramProcess& p, const std::string& text = "GET_EDID") {
        return Sync(p) && peer_.SendTo("127.0.0.1", kPort, text) && Sync(p);
    }

    size_t Switches() const {
        size_t n = 0;
        for (const std::string& line : box::ReadCommandJournal()) n += line == kSwitch12;
        return n;
    }

    UdpPeer peer_;
    int probes_ = 0;
};

TEST_F(ProgramTest, EachRequestSwitchesAndStoresTheMonitorsEdid) {
    auto p = Start();
    ASSERT_TRUE(Sync(*p));
    EXPECT_TRUE(box::ReadCommandJournal().empty());
    for (uint8_t n = 0; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const Bytes edid = MonitorEdid(n);
        Monitor(edid);
        ASSERT_TRUE(Request(*p));
        EXPECT_EQ(Stored(), edid_test::Text(edid));
        // The switch comes with every request.
        EXPECT_EQ(Switches(), n + 1u);
    }
    const std::string kept = Stored();

    // Data without the header, and no monitor at all: the file stays.
    Bytes headerless = MonitorEdid(1);
    headerless[0] = 0xFF;
    edid_test::FixChecksum(headerless, 0);
    Monitor(headerless);
    ASSERT_TRUE(Request(*p));
    EXPECT_EQ(Stored(), kept);
    NoMonitor();
    size_t from = p->Mark();
    ASSERT_TRUE(Request(*p));
    EXPECT_TRUE(p->WaitForOutput("\n\r Rx device_addr Error - 0xa0", 1000, from)) << p->output();
    EXPECT_EQ(Stored(), kept);
    EXPECT_EQ(Switches(), 6u);
}

TEST_F(ProgramTest, OnlyTheExactRequestStartsARead) {
    Monitor(MonitorEdid(0));
    auto p = Start();
    ASSERT_TRUE(Sync(*p));
    size_t from = p->Mark();
    const std::string longOne(1000, 'x');
    for (const std::string& d : {std::string("GET_EDID\n"), std::string("GET_ED"), std::string("GET_E"), longOne,
                                 std::string("get_edid"), std::string("GET_EDID2")})
        ASSERT_TRUE(peer_.SendTo("127.0.0.1", kPort, d));
    ASSERT_TRUE(Sync(*p));
    std::string out = p->output().substr(from);
    EXPECT_NE(out.find("recv udp data: GET_EDID\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("recv udp data: GET_ED\n"), std::string::npos);
    EXPECT_EQ(out.find("recv udp data: GET_E\n"), std::string::npos);
    // Only the first 127 bytes of a long datagram are taken.
    EXPECT_NE(out.find("recv udp data: " + std::string(127, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(128, 'x')), std::string::npos);
    EXPECT_EQ(out.find("i= "), std::string::npos);
    EXPECT_TRUE(box::ReadCommandJournal().empty());
    EXPECT_FALSE(root_.Exists(kCustomEdidFile));

    // Zero bytes after the text still make it the request.
    ASSERT_TRUE(Request(*p, std::string("GET_EDID\0\0", 10)));
    EXPECT_EQ(Stored(), edid_test::Text(MonitorEdid(0)));
    EXPECT_EQ(Switches(), 1u);
}

TEST_F(ProgramTest, BoardIdentityPicksTheSwitch) {
    struct Row {
        const char* what;
        const char* hardwareInfo;  // nullptr: no file
        std::vector<std::string> journal;
        std::vector<std::string> printed;
        std::vector<std::string> absent;
    } rows[] = {
        {"listed board", "{\"board\":\"KTPB23015d_100_V2\"}\n", {"/home/public/gpio 0_1 out low"}, {}, {"failed!"}},
        {"board not in the table", "{\"board\":\"KTPB23015d_100_V1\"}", {}, {}, {"failed!"}},
        // A board that is a number: found, nothing copied, no message.
        {"board is a number", "{\"board\":23015}", {}, {}, {"failed!", "Error before"}},
        {"not JSON", "board=KTPA2301fa_100_V1\n",
         {},
         {"Error before: board=KTPA2301fa_100_V1", "GetJsonValue() from file-hardware_info failed!"},
         {}},
        {"no member board", "{\"model\":\"KTPA2301fa_100_V1\"}", {}, {"GetJsonValue() from file-hardware_info failed!"},
         {"Error before"}},
        {"no file", nullptr, {}, {"GetJsonValue() from file-hardware_info failed!"}, {"Error before"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.hardwareInfo)
            Board(row.hardwareInfo);
        else
            std::remove(root_.Host("/version/hardware_info").c_str());
        box::ClearCommandJournal();
        std::remove(root_.Host(kCustomEdidFile).c_str());
        Monitor(MonitorEdid(1));
        auto p = Start();
        ASSERT_TRUE(Sync(*p));
        ASSERT_TRUE(Request(*p));
        EXPECT_EQ(box::ReadCommandJournal(), row.journal);
        // The read happens whatever the board.
        EXPECT_EQ(Stored(), edid_test::Text(MonitorEdid(1)));
        std::string out = p->output();
        for (const std::string& s : row.printed) EXPECT_NE(out.find(s), std::string::npos) << out;
        for (const std::string& s : row.absent) EXPECT_EQ(out.find(s), std::string::npos) << out;
    }
}

TEST_F(ProgramTest, SignalsEndTheProgramWithStatus255) {
    struct Row {
        int signo;
        const char* line;
    } rows[] = {
        {SIGTERM, "handle signal -->0xf\n"},
        {SIGINT, "handle signal -->0x2\n"},
        {SIGHUP, "handle signal -->0x1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto p = Start();
        ASSERT_TRUE(Sync(*p));
        EXPECT_EQ(p->StopWith(row.signo), 255);
        EXPECT_NE(p->output().find(row.line), std::string::npos) << p->output();
    }
}

// Runs a command of the test (not of the program) and gives its output and
// exit status.
std::string RunPeer(const std::string& command, int* status) {
    box::testing::ToolResult r = box::testing::RunShell(command, 0, box::testing::ToolStderr::kPassed);
    *status = r.status;
    return r.output;
}

std::string LineWith(const std::string& text, const std::string& needle) {
    size_t at = text.find(needle);
    if (at == std::string::npos) return "";
    size_t begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

TEST_F(ProgramTest, StoredFileDecodesAsTheMonitorsEdid) {
    BOX_SKIP_UNLESS(system("command -v edid-decode >/dev/null 2>&1") == 0) << "edid-decode is not installed";
    Monitor(MonitorEdid(1));
    // The bus as the box paces it.
    auto p = Start(true);
    ASSERT_TRUE(Request(*p));
    ASSERT_TRUE(root_.Exists(kCustomEdidFile));

    int status = -1;
    std::string stored = RunPeer("edid-decode --check '" + root_.Host(kCustomEdidFile) + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << stored;
    EXPECT_NE(stored.find("EDID conformity: PASS"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("Failures:"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("(should be"), std::string::npos) << stored;  // a checksum that does not add up
    EXPECT_NE(stored.find("Block 1, CTA-861 Extension Block"), std::string::npos) << stored;

    // The preferred mode is the monitor's own.
    int monitorStatus = -1;
    std::string monitor = RunPeer("edid-decode '" + root_.Host(platform::kDdcMonitorFile) + "' 2>&1", &monitorStatus);
    EXPECT_NE(stored.find("First detailed timing is the preferred timing"), std::string::npos);
    std::string preferred = LineWith(stored, "DTD 1:");
    EXPECT_NE(preferred.find("1920x1080"), std::string::npos) << preferred;
    EXPECT_NE(preferred.find("60.000000 Hz"), std::string::npos) << preferred;
    EXPECT_EQ(preferred, LineWith(monitor, "DTD 1:"));
}

// A port another socket holds without sharing: the program waits for it
// rather than serving a socket that never got it.
TEST_F(ProgramTest, PortHeldElsewhereIsTakenOnceFree) {
    int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPort);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    Monitor(MonitorEdid(0));
    auto p = Start();
    EXPECT_TRUE(p->WaitForOutput("bind error", kReadMs)) << p->output();
    close(holder);
    ASSERT_TRUE(Request(*p));
    EXPECT_EQ(Stored(), edid_test::Text(MonitorEdid(0)));
}

}  // namespace
