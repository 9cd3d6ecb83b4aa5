// The serial port module on a pseudo-terminal: line settings, timed reads,
// whole writes, the register-level UART writer and the module's number
// parsers.

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "myserial.h"
#include "testing/pty_line.h"
#include "tolvane_unit_fixture.h"

namespace tolvane {
namespace {

using SerialPortTest = TolvaneUnitTest;
using platform::testing::PtyLine;

TEST_F(SerialPortTest, LineSettingsReadBackFromTheTerminal) {
    PtyLine line("/dev/ttyAMA1");
    ASSERT_TRUE(line.ok());
    MySerial::open_port(MySerial::kUART1);
    ASSERT_GE(MySerial::fd(), 0);
    const struct {
        int speed, bits, stop;
        char parity;
        int wantBaud;
        tcflag_t wantSize;
        bool parenb, parodd, cstopb;
    } cases[] = {
        {9600, 8, 1, 'N', 9600, CS8, false, false, false},
        {19200, 8, 1, 'N', 9600, CS8, false, false, false},
        {115200, 7, 2, 'E', 115200, CS7, true, false, true},
        {57600, 8, 1, 'O', 57600, CS8, true, true, false},
        {2400, 6, 3, 'n', 2400, CS5, false, false, false},
        {4800, 8, 1, '\0', 4800, CS8, false, false, false},
        {38400, 8, 1, 'N', 38400, CS8, false, false, false},
        {1200, 8, 1, 'N', 9600, CS8, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.bits) + c.parity);
        ASSERT_TRUE(MySerial::set_opt(c.speed, c.bits, c.stop, c.parity, 10, 1));
        EXPECT_EQ(line.Baud(), c.wantBaud);
        termios kernel{};
        ASSERT_TRUE(line.Attributes(&kernel));
        EXPECT_EQ((kernel.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ(kernel.c_cc[VTIME], 10);
        EXPECT_EQ(kernel.c_cc[VMIN], 1);
        EXPECT_EQ(kernel.c_lflag & (ICANON | ECHO | ISIG), 0u);
        termios asked{};
        ASSERT_TRUE(line.Requested(&asked));
        EXPECT_EQ(asked.c_cflag & CSIZE, c.wantSize);
        EXPECT_EQ((asked.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ((asked.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((asked.c_iflag & INPCK) != 0, c.parenb);
    }
}

TEST_F(SerialPortTest, ReadsWaitTheirTimeAndWritesGoWhole) {
    PtyLine line("/dev/ttyAMA2");
    ASSERT_TRUE(line.ok());
    // Without a terminal on standard input the port opens but reports it.
    EXPECT_EQ(MySerial::open_port(MySerial::kUART2), isatty(STDIN_FILENO) != 0);
    int fd = MySerial::fd();
    ASSERT_GE(fd, 0);
    MySerial::open_port(MySerial::kCOMPortMax);
    EXPECT_EQ(MySerial::fd(), fd) << "no port named: the one held stays";
    ASSERT_TRUE(MySerial::set_opt(115200, 8, 1, 'N', 10, 1));

    char buf[16];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MySerial::nread(buf, sizeof buf, 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55)) << "0 means 60 ms";
    ASSERT_TRUE(line.Write("\x57\xAB\x00", 3));
    EXPECT_EQ(MySerial::nread(buf, sizeof buf, 10000000 / 10), 3);

    std::string big(3000, 'x');
    EXPECT_EQ(MySerial::nwrite(big.data(), static_cast<int>(big.size())), 3000);
    EXPECT_EQ(line.ReadExactly(3000, 10000).size(), 3000u);
    EXPECT_EQ(MySerial::nwrite(big.data(), 0), 0);

    MySerial::close_port();
    EXPECT_EQ(MySerial::fd(), -1);
    EXPECT_EQ(MySerial::nwrite("abc", 3), 0) << "a closed port writes nothing, at once";
    EXPECT_EQ(MySerial::nread(buf, sizeof buf, 0), -1);
    EXPECT_FALSE(MySerial::open_port(MySerial::kUART0)) << "no such device";
}

// The HID thread may be waiting in a read when the program ends and closes
// the line: the descriptor goes only after the read is over, never under it
// (its number could already belong to another file).
TEST_F(SerialPortTest, ClosingWaitsForAReadInProgress) {
    PtyLine line("/dev/ttyAMA3");
    ASSERT_TRUE(line.ok());
    MySerial::open_port(MySerial::KUART3);
    ASSERT_GE(MySerial::fd(), 0);
    ASSERT_TRUE(MySerial::set_opt(115200, 8, 1, 'N', 10, 1));
    std::atomic<bool> started{false}, returned{false};
    int result = -2;
    std::thread reader([&] {
        char buf[16];
        started = true;
        result = MySerial::nread(buf, sizeof buf, 900000);
        returned = true;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Long enough for the read to be waiting, well inside its time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MySerial::close_port();
    bool returnedBeforeClose = returned;
    reader.join();
    EXPECT_EQ(MySerial::fd(), -1);
    EXPECT_TRUE(returnedBeforeClose) << "the line was closed under a waiting read";
    EXPECT_EQ(result, 0) << "nothing was sent: the read times out";
}

TEST_F(SerialPortTest, RegisterWriterSendsEachByteToTheUartDataRegister) {
    // The UART flag register reads "transmit FIFO empty" and neither full
    // nor busy: each byte goes to the data register.
    platform::PresetRegister(0x12130018, 0x80);
    char data[] = {'O', 'K'};
    EXPECT_EQ(MySerial::uartWrite(data, 2), 1);
    std::vector<unsigned> sent;
    for (const auto& a : platform::RegisterTrace())
        if (a.op == 'W' && a.addr == 0x12130000) sent.push_back(a.value);
    EXPECT_EQ(sent, (std::vector<unsigned>{'O', 'K'}));
    EXPECT_EQ(MySerial::uartWrite(data, 0), 1);

}

TEST_F(SerialPortTest, HexAndDecimalNumberParsers) {
    const struct {
        const char* text;
        int result;
        unsigned value;
    } cases[] = {
        {"", 0, 0},           {"0", 0, 0},
        {"4294967295", 0, 4294967295u}, {"4294967296", -1, 429496729u},
        {"12a", -1, 12},      {"a", -1, 0},
        {"0x1F", 0, 31},      {"0X1f", 0, 31},
        {"0xFFFFFFFF", 0, 0xFFFFFFFFu}, {"0x123456789", -1, 0x12345678u},
        {"0xG", -1, 0},       {"017", 0, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned value = 12345;
        EXPECT_EQ(StrToNumber(c.text, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    unsigned untouched = 7;
    EXPECT_EQ(StrToNumber("0x", &untouched), -1);
    EXPECT_EQ(untouched, 7u) << "the bare prefix stores nothing";
    EXPECT_EQ(atoulx("", &untouched), 0);
    EXPECT_EQ(untouched, 0u);
}

}  // namespace
}  // namespace tolvane
