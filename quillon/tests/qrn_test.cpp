// The QRN service in this process: what a datagram sets, and the apply step
// that re-creates channels.

#include <unistd.h>

#include "infrared.h"
#include "main.h"
#include "qrnset.h"
#include "quillon_fixture.h"
#include "rs232.h"
#include "rs485.h"
#include "sender_rule.h"
#include "testing/held_device.h"

namespace quillon_test {
namespace {

class QrnTest : public QuillonUnitTest {
protected:
    void SetUp() override {
        QuillonUnitTest::SetUp();
        g_channels.qrnP = new qrnSet();
        g_channels.qrnP->qrnIni();
    }
    void TearDown() override {
        for (int line : {0, 1})
            if ((line == 0 ? g_channels.ioP0 : g_channels.ioP1)) DestroyIo(line);
        if (g_channels.rs232P) DestroyRs232();
        if (g_channels.rs485P) DestroyRs485();
        if (g_channels.irP) DestroyIr();
        if (g_channels.relayP) DestroyRelay();
        delete g_channels.qrnP;
        g_channels.qrnP = nullptr;
    }
    // Sends one datagram to the service and runs what main would.
    int Deliver(const std::string& datagram) {
        EXPECT_TRUE(tool_.SendTo("127.0.0.1", qrnSet::kPort, datagram));
        int result = g_channels.qrnP->rcvData();
        if (result == 1) cfg_->reset();
        if (result == 2) ApplyQrnConfig(g_channels.qrnP->configdata);
        return result;
    }
    std::string FileValue(const std::string& key) {
        std::string text = root_.ReadFile("/data/quillon.ini");
        size_t at = text.find("\n" + key + "=");
        if (text.compare(0, key.size() + 1, key + "=") == 0) at = 0;
        else if (at == std::string::npos) return "<none>";
        else at += 1;
        size_t end = text.find('\n', at);
        return text.substr(at + key.size() + 1, end - at - key.size() - 1);
    }
    void DropFile() { unlink(root_.Host("/data/quillon.ini").c_str()); }
    bool FileGone() { return access(root_.Host("/data/quillon.ini").c_str(), F_OK) != 0; }

    UdpPeer tool_;
};

TEST_F(QrnTest, DatagramSetsTheFirstKeyItNames) {
    struct Case {
        const char* datagram;
        int result;
        int id;
        std::string value;  // in the snapshot
    } cases[] = {
        {"kctl232port=5000", 2, SoftwareConfig::kctl232port, "5000"},
        {"ken232=1 kenrelay=1", -1, SoftwareConfig::ken232, "1"},
        {"ken232=0 kenrelay=1", 2, SoftwareConfig::ken232, "0"},
        {"kenrelay=1 ken232=0", 2, SoftwareConfig::ken232, "0"},
        {"k232uartspeed=115200", -1, SoftwareConfig::k232uartspeed, "115200"},
        {"k232uartspeed:9600", 2, SoftwareConfig::k232uartspeed, "9600"},
        {"k232uartspeed=12345678", 2, SoftwareConfig::k232uartspeed, "1234567"},
        {"ken232=abc", 2, SoftwareConfig::ken232, "0"},
        {"k232port=com3456789", 2, SoftwareConfig::k232port, "com3456"},
        {"k232event=Even", 2, SoftwareConfig::k232event, "E"},
        {"ksvinfraredport=17000", 2, SoftwareConfig::kinfraredport, "17000"},
        {"kSetIO_0=2", 2, SoftwareConfig::kSet0IO, "2"},
        {"kctlip=0.0.0.00", 2, SoftwareConfig::kctlip, "0.0.0.00"},
        {"kctlip=", 2, SoftwareConfig::kctlip, ""},
        // Names the file uses but the tool does not: no setting at all.
        {"kinfraredport=17000", -1, SoftwareConfig::kinfraredport, "16457"},
        {"kSet0IO=1", -1, SoftwareConfig::kSet0IO, "0"},
        {"KEN232=0", -1, SoftwareConfig::ken232, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram);
        ASSERT_TRUE(tool_.SendTo("127.0.0.1", qrnSet::kPort, c.datagram));
        EXPECT_EQ(g_channels.qrnP->rcvData(), c.result);
        EXPECT_EQ(FieldText(g_channels.qrnP->configdata, c.id), c.value);
    }
}

TEST_F(QrnTest, ApplyRows) {
    PtyLine com1("/dev/ttyAMA1");
    g_board.hd_ver = 0;
    g_board.hd_485 = g_board.hd_relay = 1;
    CreateRs232();
    rs232* before = g_channels.rs232P;
    ASSERT_NE(before, nullptr);

    // The same value: nothing happens, nothing is written.
    DropFile();
    EXPECT_EQ(Deliver("k232uartspeed=115200"), -1);
    EXPECT_TRUE(FileGone());
    EXPECT_EQ(g_channels.rs232P, before);

    // No key: ignored, the channels keep their sockets.
    EXPECT_EQ(Deliver("kinfraredport=17000"), -1);
    EXPECT_TRUE(FileGone());

    // One key, the first in the tool's order, with the rest of the
    // datagram as its value.
    EXPECT_EQ(Deliver("ken232=0 kenrelay=1"), 2);
    EXPECT_EQ(g_channels.rs232P, nullptr);
    EXPECT_EQ(g_channels.en232, 0);
    EXPECT_EQ(g_channels.relayP, nullptr);
    EXPECT_EQ(FileValue("ken232"), "0");
    EXPECT_EQ(FileValue("kenrelay"), "0");

    EXPECT_EQ(Deliver("kenrelay=1"), 2);
    EXPECT_NE(g_channels.relayP, nullptr);
    EXPECT_EQ(FileValue("kenrelay"), "1");

    EXPECT_EQ(Deliver("ken232=1"), 2);
    EXPECT_NE(g_channels.rs232P, nullptr);

    // A listening port is parsed but not applied.
    EXPECT_EQ(Deliver("ksv232port=17232"), 2);
    EXPECT_EQ(global_data.ksv232port, 16232);

    EXPECT_EQ(Deliver("kctlip=127.0.0.10"), 2);
    EXPECT_STREQ(global_data.kctlip, "127.0.0.10");
    EXPECT_EQ(FileValue("kctlip"), "127.0.0.10");

    // "del": defaults on disk, the running channels untouched.
    rs232* running = g_channels.rs232P;
    EXPECT_EQ(Deliver("del"), 1);
    EXPECT_EQ(FileValue("kctlip"), "0.0.0.0");
    EXPECT_EQ(FileValue("kenrelay"), "0");
    EXPECT_EQ(g_channels.rs232P, running);
    EXPECT_NE(g_channels.relayP, nullptr);
    EXPECT_STREQ(global_data.kctlip, "127.0.0.10");
}

TEST_F(QrnTest, IrModeChangeRecreatesTheChannel) {
    platform::testing::HeldDevice device("/dev/gpio_ir");
    g_board.hd_ver = 18;
    g_board.hd_ir = 1;
    g_board.irTime = 1;
    global_data.kenInfrared = 1;
    CreateIr(1);
    box::ClearCommandJournal();
    EXPECT_EQ(Deliver("kenInfrared=2"), 2);
    ASSERT_NE(g_channels.irP, nullptr);
    EXPECT_EQ(global_data.kenInfrared, 2);
    EXPECT_EQ(FileValue("kenInfrared"), "2");
    EXPECT_EQ(box::ReadCommandJournal(), (std::vector<std::string>{"rmmod gpio_ir_timer.ko", "insmod gpio_ir_timer.ko"}));
    // Learn mode's pins: 0x12210000 pin 3 low, pin 4 high.
    EXPECT_EQ(platform::GpioPinLevel(0x12210000, 3), 0);
    EXPECT_EQ(platform::GpioPinLevel(0x12210000, 4), 1);
    EXPECT_EQ(Deliver("kenInfrared=0"), 2);
    EXPECT_EQ(g_channels.irP, nullptr);
}

TEST_F(QrnTest, SharedUartSwapsOnVariant7) {
    g_board.hd_ver = 7;
    g_board.hd_485 = 1;
    global_data.ken232 = 0;
    global_data.ken485 = 1;
    CreateRs485();
    EXPECT_EQ(Deliver("ken232=1"), 2);
    EXPECT_EQ(g_channels.rs485P, nullptr);
    EXPECT_NE(g_channels.rs232P, nullptr);
    EXPECT_EQ(FileValue("ken232"), "1");
    EXPECT_EQ(FileValue("ken485"), "0");
    // RS-232 drove the shared select pin high.
    EXPECT_EQ(platform::GpioPinLevel(0x12220000, 4), 1);

    EXPECT_EQ(Deliver("ken485=1"), 2);
    EXPECT_EQ(g_channels.rs232P, nullptr);
    EXPECT_NE(g_channels.rs485P, nullptr);
    EXPECT_EQ(FileValue("k485port"), "com2");  // the datagram's snapshot replaced com1 again
    EXPECT_EQ(platform::GpioPinLevel(0x12220000, 4), 0);
}

TEST_F(QrnTest, IoLineModes) {
    g_board.hd_ver = 4;
    g_board.hd_io = 1;
    global_data.kSet0IO = 2;
    CreateIo(0);
    EXPECT_EQ(Deliver("kSetIO_0=0"), 2);
    EXPECT_EQ(g_channels.ioP0, nullptr);
    EXPECT_EQ(FileValue("kSet0IO"), "0");
    EXPECT_EQ(Deliver("kSetIO_1=1"), 2);
    EXPECT_NE(g_channels.ioP1, nullptr);
    EXPECT_EQ(FileValue("kSet1IO"), "1");
}

TEST(QrnSender, OnlyTheBoxNetworkMayConfigure) {
    auto ip = [](int a, int b, int c, int d) { return static_cast<uint32_t>(a << 24 | b << 16 | c << 8 | d); };
    struct Case {
        uint32_t sender, box, mask;
        bool ok;
    } cases[] = {
        {ip(127, 0, 0, 5), 0, 0xFFFFFFFF, true},
        {ip(192, 168, 1, 20), ip(192, 168, 1, 10), 0xFFFFFF00, true},
        {ip(192, 168, 2, 20), ip(192, 168, 1, 10), 0xFFFFFF00, false},
        {ip(10, 1, 2, 3), ip(10, 9, 9, 9), 0xFF000000, true},
        {ip(192, 168, 1, 20), 0, 0xFFFFFF00, false},
    };
    for (const auto& c : cases) EXPECT_EQ(box::SenderOnBoxNetwork(c.sender, c.box, c.mask), c.ok);
}

}  // namespace
}  // namespace quillon_test
