#include "testing/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "devices.h"
#include "serial_line.h"
#include "testing/temp_root.h"

namespace {

using box::testing::BoxTest;
using platform::testing::BaudOfSpeed;
using platform::testing::PtyLine;
using SerialLineTest = BoxTest;

std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// What a program does on any of the board's serial nodes: open, set the line
// up, talk both ways; the holder sees the settings and the bytes.
TEST_F(SerialLineTest, AnyNodeCarriesBytesAndSettingsBothWays) {
    const struct {
        const char* node;
        speed_t speed;
        int baud;
        tcflag_t size;
        bool parity;
    } cases[] = {
        {"/dev/ttyAMA0", B9600, 9600, CS8, false},
        {"/dev/ttyAMA3", B115200, 115200, CS7, true},
        {"/dev/ttyAMA4", B2400, 2400, CS8, false},
        {"/dev/ttyUSB0", B57600, 57600, CS5, false},
        {"/dev/ttyUSB4", B38400, 38400, CS8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        PtyLine line(c.node);
        ASSERT_TRUE(line.ok());
        struct stat st {};
        ASSERT_EQ(lstat(root_.Host(c.node).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));

        int fd = platform::DeviceOpen(c.node, O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(isatty(fd));
        termios t{};
        t.c_cflag = CLOCAL | CREAD | c.size | (c.parity ? PARENB : 0);
        cfsetispeed(&t, c.speed);
        cfsetospeed(&t, c.speed);
        t.c_cc[VTIME] = 10;
        t.c_cc[VMIN] = 1;
        termios none{};
        EXPECT_FALSE(line.Requested(&none));
        ASSERT_EQ(platform::SerialSetAttributes(fd, TCSADRAIN, &t), 0);

        termios seen{};
        ASSERT_TRUE(line.Attributes(&seen));
        EXPECT_EQ(line.Baud(), c.baud);
        EXPECT_EQ(seen.c_cc[VTIME], 10);
        termios asked{};
        ASSERT_TRUE(line.Requested(&asked));
        EXPECT_EQ(asked.c_cflag & CSIZE, c.size);
        EXPECT_EQ((asked.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ(BaudOfSpeed(cfgetospeed(&asked)), c.baud);

        // Binary bytes pass unchanged: no echo, no line editing, no CR/LF
        // translation, none of the control characters acted upon.
        const uint8_t frame[] = {0x57, 0xAB, 0x00, 0x0D, 0x0A, 0x03, 0x7F, 0x04, 0xFF};
        ASSERT_EQ(write(fd, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
        EXPECT_EQ(line.ReadExactly(sizeof frame, 10000), std::vector<uint8_t>(frame, frame + sizeof frame));
        ASSERT_TRUE(line.Write(frame, sizeof frame));
        uint8_t got[sizeof frame] = {0};
        size_t have = 0;
        while (have < sizeof frame) {
            ssize_t n = read(fd, got + have, sizeof frame - have);
            ASSERT_GT(n, 0);
            have += static_cast<size_t>(n);
        }
        EXPECT_EQ(memcmp(got, frame, sizeof frame), 0);
        EXPECT_TRUE(line.Read(16, 0).empty()) << "nothing echoed back";
        platform::DeviceClose(fd);
    }
    // Every link and record went with its line.
    for (const auto& c : cases) EXPECT_FALSE(root_.Exists(c.node)) << c.node;
    std::string left = root_.Host("/.box/serial");
    EXPECT_EQ(rmdir(left.c_str()), 0) << "the record folder is empty";
}

TEST_F(SerialLineTest, LineOutlivesTheProgramClosingAndReopeningIt) {
    PtyLine line("/dev/ttyAMA1");
    ASSERT_TRUE(line.ok());
    int fd = platform::DeviceOpen("/dev/ttyAMA1", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfsetospeed(&t, B115200);
    cfsetispeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    platform::DeviceClose(fd);
    EXPECT_EQ(line.Baud(), 115200) << "the kernel keeps the settings between opens";

    ASSERT_TRUE(line.Write(Bytes("held")));
    fd = platform::DeviceOpen("/dev/ttyAMA1", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ok", 2), 2);
    EXPECT_EQ(line.ReadExactly(2, 10000), Bytes("ok"));
    platform::DeviceClose(fd);
}

TEST_F(SerialLineTest, ReadsGiveUpAtTheirDeadlineAndDiscardEmpties) {
    PtyLine line("/dev/ttyAMA2");
    ASSERT_TRUE(line.ok());
    EXPECT_TRUE(line.Read(8, 20).empty());
    int fd = platform::DeviceOpen("/dev/ttyAMA2", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    EXPECT_EQ(line.ReadExactly(3, 10000), Bytes("abc"));
    ASSERT_EQ(write(fd, "abc", 3), 3);
    EXPECT_EQ(line.ReadExactly(5, 200), Bytes("abc")) << "a short read gives what came";
    ASSERT_EQ(write(fd, "stale", 5), 5);
    // Wait for the bytes to cross before throwing them away.
    pollfd p{line.master(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    line.Discard();
    EXPECT_TRUE(line.Read(8, 20).empty());
    platform::DeviceClose(fd);
}

TEST_F(SerialLineTest, LinkReplacesAStaleFileAndNothingOpensWithoutALine) {
    ASSERT_TRUE(root_.WriteFile("/dev/ttyAMA0", "left over"));
    {
        PtyLine line("/dev/ttyAMA0");
        ASSERT_TRUE(line.ok());
        int fd = platform::DeviceOpen("/dev/ttyAMA0", O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(isatty(fd));
        platform::DeviceClose(fd);
    }
    EXPECT_LT(platform::DeviceOpen("/dev/ttyAMA0", O_RDWR | O_NOCTTY), 0);
}

TEST(BaudOfSpeedTest, KnownCodes) {
    EXPECT_EQ(platform::testing::BaudOfSpeed(B9600), 9600);
    EXPECT_EQ(platform::testing::BaudOfSpeed(B115200), 115200);
    EXPECT_EQ(platform::testing::BaudOfSpeed(B0), 0);
}

}  // namespace
