// The serial channels against pty UARTs and loopback peers: datagrams to
// the UART and back, the line settings, and the RS-485 direction pin.

#include <termios.h>

#include <cstring>

#include "quillon_fixture.h"
#include "rs232.h"
#include "rs485.h"
#include "uart.h"

namespace quillon_test {
namespace {

class SerialTest : public QuillonUnitTest {
protected:
    void Controller(const char* ip, int port232, int port485) {
        std::snprintf(global_data.kctlip, sizeof global_data.kctlip, "%s", ip);
        global_data.kctl232port = port232;
        global_data.kctl485port = port485;
    }
    void SendTo232(const std::string& data) { ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16232, data)); }

    UdpPeer tool_;
};

struct ToUartCase {
    const char* name;
    unsigned ver;
    std::string datagram;
    std::string uart0;  // what UART 0 (com1) receives
    std::string uart1;  // what the second UART receives
};

TEST_F(SerialTest, DatagramsReachTheUartByPrefix) {
    const std::string zeros("a\0b\0\0c", 6);
    const ToUartCase cases[] = {
        {"prefix 0 with zero bytes", 0, "hd232_0=" + zeros, zeros, ""},
        {"prefix 0 alone", 0, "hd232_0=", "", ""},
        {"no prefix", 0, "hello", "hello", ""},
        {"prefix 1 inside", 0, "xxhd232_1=abc", "xxhd232_1=abc", ""},
        {"prefix 1 without a second UART", 0, "hd232_1=xyz", "", ""},
        {"prefix 1 on variant 21", 21, "hd232_1=xyz", "", "xyz"},
        {"prefix 0 on variant 22", 22, "hd232_0=abc", "abc", ""},
        {"prefix 1 on variant 22 (com1 twice)", 22, "hd232_1=q", "q", ""},
    };
    PtyLine com1("/dev/ttyAMA1");
    PtyLine com3("/dev/ttyAMA3");
    ASSERT_TRUE(com1.ok() && com3.ok());
    for (const ToUartCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_board.hd_ver = c.ver;
        auto channel = std::make_unique<rs232>();
        global_data.kTcpEnable = 0;
        channel->iniRs232();
        com1.Discard();
        com3.Discard();
        SendTo232(c.datagram);
        EXPECT_EQ(channel->rcvData2uart(), 1);
        // A marker behind the case tells "nothing" from "not yet".
        SendTo232("hd232_0=|");
        channel->rcvData2uart();
        std::string got0 = Text(com1.ReadExactly(c.uart0.size() + 1, 5000));
        EXPECT_EQ(got0, c.uart0 + "|");
        if (c.ver == 21) { EXPECT_EQ(Text(com3.Read(64, 2000)), c.uart1); }
    }
}

TEST_F(SerialTest, UartBytesGoToTheControllerOnlyWhenItIsSet) {
    PtyLine com1("/dev/ttyAMA1");
    PtyLine com3("/dev/ttyAMA3");
    UdpPeer ctl;
    struct Case {
        const char* name;
        unsigned ver;
        const char* ip;
        int port;
        bool second;
        bool sent;
        std::string prefix;
    } cases[] = {
        {"set", 0, "127.0.0.1", ctl.port(), false, true, ""},
        {"port 0 never counts", 0, "127.0.0.1", 0, false, false, ""},
        {"address too short", 0, "1.2.3", ctl.port(), false, false, ""},
        {"any-address counts", 0, "0.0.0.0", ctl.port(), false, true, ""},
        {"variant 21 prefixes UART 0", 21, "127.0.0.1", ctl.port(), false, true, "hd232_0="},
        {"variant 21 prefixes UART 1", 21, "127.0.0.1", ctl.port(), true, true, "hd232_1="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_board.hd_ver = c.ver;
        global_data.kTcpEnable = 0;
        auto channel = std::make_unique<rs232>();
        channel->iniRs232();
        Controller(c.ip, c.port, 0);
        std::string bytes(512, 'x');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
        ASSERT_TRUE((c.second ? com3 : com1).Write(bytes.data(), bytes.size()));
        std::string got;
        size_t total = 0;
        // The line hands its bytes over in reads of 64 or more.
        while (total < bytes.size()) {
            EXPECT_EQ(c.second ? channel->readUart2ctrl_vbk() : channel->readUart2ctrl(), 1);
            std::string d;
            if (!c.sent) {
                EXPECT_FALSE(ctl.Recv(&d, 300));
                break;
            }
            ASSERT_TRUE(ctl.Recv(&d, 5000));
            ASSERT_EQ(d.compare(0, c.prefix.size(), c.prefix), 0);
            // The whole block was waiting: one read of 512 bytes.
            if (got.empty()) { EXPECT_EQ(d.size(), c.prefix.size() + 512); }
            got += d.substr(c.prefix.size());
            total = got.size();
        }
        if (c.sent) { EXPECT_EQ(got, bytes); }
        ctl.Drain();
        com1.Discard();
        com3.Discard();
        channel.reset();
        // Whatever is left on the line belongs to no later case.
        tcflush(com1.master(), TCIOFLUSH);
    }
}

TEST_F(SerialTest, LineSettingsAsTheDeviceKeepsThem) {
    PtyLine com2("/dev/ttyAMA2");
    int fd = -1;
    ASSERT_EQ(open_port("com2", &fd), 1);
    struct Case {
        int speed, nbit, nstop;
        char parity;
        int ok;
        int baud, size;
        bool parenb, parodd, cstopb;
    } cases[] = {
        {9600, 8, 1, 'N', 1, 9600, CS8, false, false, false},
        {115200, 7, 2, 'E', 1, 115200, CS7, true, false, true},
        {19200, 6, 1, 'O', 1, 19200, CS5, true, true, false},
        {2400, 8, 3, 'M', 1, 2400, CS8, false, false, false},
        // Refused: the line keeps what it had.
        {1200, 8, 1, 'N', 0, 2400, CS8, false, false, false},
        {0, 8, 1, 'N', 0, 2400, CS8, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(set_optBak(c.speed, c.nbit, c.nstop, c.parity, 9, 9, fd), c.ok);
        termios t{};
        ASSERT_TRUE(com2.Requested(&t));
        EXPECT_EQ(platform::testing::BaudOfSpeed(cfgetospeed(&t)), c.baud);
        EXPECT_EQ(static_cast<int>(t.c_cflag & CSIZE), c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ(t.c_cc[VMIN], 64);
        EXPECT_EQ(t.c_cc[VTIME], 1);
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    }
    CloseDevice(&fd);
}

TEST_F(SerialTest, PortNamesOpenByTheirFirstFourCharacters) {
    PtyLine com1("/dev/ttyAMA1");
    PtyLine com3("/dev/ttyAMA3");
    PtyLine usb2("/dev/ttyUSB2");
    int fd = -1;
    EXPECT_EQ(open_port("com1-and-more", &fd), 1);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "k", 1), 1);
    EXPECT_EQ(Text(com1.Read(8, 5000)), "k");
    CloseDevice(&fd);
    EXPECT_EQ(open_port("usb2", &fd), 1);
    CloseDevice(&fd);
    EXPECT_EQ(open_port("tty0", &fd), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(open_port("com4", &fd), 0);  // no device there
    // UART 3's pins get their function first, except where they have it.
    box::ClearCommandJournal();
    EXPECT_EQ(open_port("com3", &fd), 1);
    CloseDevice(&fd);
    EXPECT_EQ(box::ReadCommandJournal(),
              (std::vector<std::string>{"himm 0x120F0218     0x1", "himm 0x120F021C     0x1"}));
    box::ClearCommandJournal();
    g_board.hd_ver = 21;
    EXPECT_EQ(open_port("com3", &fd), 1);
    CloseDevice(&fd);
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

struct CycleCase {
    const char* name;
    unsigned ver;
    const char* port;
    int speed;
    size_t bytes;
    uint32_t bank;
    int pin;
    bool timer;
};

// Drives one transmit cycle and checks the pin: high before the bytes, low
// only once they would have left the UART.
TEST_F(SerialTest, Rs485DirectionPinSpansTheWholeTransmission) {
    const CycleCase cases[] = {
        {"timer variant on com2", 0, "com2", 9600, 200, 0x12190000, 5, true},
        {"timer variant on com3", 4, "com3", 9600, 300, 0x12190000, 5, true},
        {"other variant, long datagram", 12, "com2", 9600, 500, 0x121C0000, 3, false},
        {"variant 22", 22, "com1", 19200, 100, 0x121C0000, 3, false},
    };
    PtyLine lines[] = {PtyLine("/dev/ttyAMA1"), PtyLine("/dev/ttyAMA2"), PtyLine("/dev/ttyAMA3")};
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_board.hd_ver = c.ver;
        std::snprintf(global_data.k485port, sizeof global_data.k485port, "%s", c.port);
        global_data.k485uartspeed = c.speed;
        box::ClearCommandJournal();
        auto channel = std::make_unique<rs485>();
        channel->iniRs485();
        EXPECT_EQ(platform::GpioPinLevel(c.bank, c.pin), 0);
        EXPECT_TRUE(platform::GpioPinIsOutput(c.bank, c.pin));
        std::vector<std::string> journal = box::ReadCommandJournal();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "insmod mytimer.ko"), c.timer ? 1 : 0);
        size_t logStart = platform::GpioPinLog().size();

        std::string data(c.bytes, 'r');
        UdpPeer tool;
        ASSERT_TRUE(tool.SendTo("127.0.0.1", 16485, data));
        EXPECT_EQ(channel->rcvData2uart(), 1);
        PtyLine& line = lines[c.port[3] - '1'];
        EXPECT_EQ(Text(line.ReadExactly(c.bytes, 5000)), data);

        std::vector<platform::GpioPinChange> log = platform::GpioPinLog();
        std::vector<platform::GpioPinChange> ours;
        for (size_t i = logStart; i < log.size(); ++i)
            if (log[i].bank == c.bank && log[i].pin == c.pin) ours.push_back(log[i]);
        ASSERT_EQ(ours.size(), 2u);
        EXPECT_EQ(ours[0].level, 1);
        EXPECT_EQ(ours[1].level, 0);
        // 50 ms of turn-around, then ten bits a byte at the line's speed.
        int64_t onLine = static_cast<int64_t>(c.bytes) * 10 * 1000000000LL / c.speed;
        EXPECT_GE(ours[1].atNs - ours[0].atNs, 50000000LL + onLine);
        channel.reset();
        journal = box::ReadCommandJournal();
        EXPECT_EQ(journal.back(), "rmmod mytimer.ko");
    }
}

}  // namespace
}  // namespace quillon_test
