#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "devices.h"
#include "testing/fake_input_device.h"
#include "testing/temp_root.h"

namespace {

using platform::testing::FakeInputDevice;
using platform::testing::InputDeclaration;

class InputDevicesTest : public box::testing::BoxTest {};

bool HasBit(const unsigned char* bits, unsigned code) { return bits[code / 8] & (1u << (code % 8)); }

TEST_F(InputDevicesTest, NodeCarriesNativeEventsBothWaysAndAnswersCapabilityQueries) {
    InputDeclaration kbd = InputDeclaration::Keyboard(2, "Test Keyboard");
    kbd.led = 0x2;
    FakeInputDevice dev(2, kbd);
    int fd = platform::DeviceOpen("/dev/input/event2", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(dev.WaitOpeners(1));

    unsigned char bits[KEY_MAX / 8 + 1] = {0};
    EXPECT_GT(platform::DeviceIoctl(fd, EVIOCGBIT(0, sizeof bits), bits), 0);
    EXPECT_TRUE(HasBit(bits, EV_KEY));
    EXPECT_FALSE(HasBit(bits, EV_REL));
    memset(bits, 0, sizeof bits);
    platform::DeviceIoctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits);
    EXPECT_TRUE(HasBit(bits, KEY_APOSTROPHE));
    EXPECT_FALSE(HasBit(bits, BTN_LEFT));
    uint32_t led = 0;
    platform::DeviceIoctl(fd, EVIOCGLED(sizeof led), &led);
    EXPECT_EQ(led, 0x2u);
    dev.SetLeds(0x1);
    platform::DeviceIoctl(fd, EVIOCGLED(sizeof led), &led);
    EXPECT_EQ(led, 0x1u);
    char name[64] = "";
    platform::DeviceIoctl(fd, EVIOCGNAME(sizeof name), name);
    EXPECT_STREQ(name, "Test Keyboard");

    dev.Key(KEY_A, 1);
    input_event ev{};
    ASSERT_EQ(read(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
    EXPECT_EQ(ev.type, EV_KEY);
    EXPECT_EQ(ev.code, KEY_A);
    EXPECT_EQ(ev.value, 1);
    ASSERT_EQ(read(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
    EXPECT_EQ(ev.type, EV_SYN);

    input_event out{};
    out.type = EV_LED;
    out.code = LED_CAPSL;
    out.value = 1;
    ASSERT_EQ(write(fd, &out, sizeof out), static_cast<ssize_t>(sizeof out));
    for (int i = 0; i < 200 && dev.Written().empty(); ++i) usleep(10000);
    ASSERT_EQ(dev.Written().size(), 1u);
    EXPECT_EQ(dev.Written()[0].code, LED_CAPSL);

    std::string list = root_.ReadFile("/proc/bus/input/devices");
    EXPECT_NE(list.find("N: Name=\"Test Keyboard\"\n"), std::string::npos);
    EXPECT_NE(list.find("H: Handlers=sysrq kbd event2 leds \n"), std::string::npos);

    dev.Unplug();
    EXPECT_EQ(read(fd, &ev, sizeof ev), 0);  // the device is gone
    EXPECT_EQ(root_.ReadFile("/proc/bus/input/devices").find("event2"), std::string::npos);
    EXPECT_FALSE(root_.Exists("/dev/input/event2"));
    platform::DeviceClose(fd);
    EXPECT_LT(platform::DeviceOpen("/dev/input/event2", O_RDWR), 0);
}

TEST_F(InputDevicesTest, UnplugKeepsTheOtherDevicesBlocksAndANodeThatIsNoDeviceReadsNothing) {
    FakeInputDevice mouse(3, InputDeclaration::Mouse(3));
    {
        FakeInputDevice kbd(4, InputDeclaration::Keyboard(4));
        std::string both = root_.ReadFile("/proc/bus/input/devices");
        EXPECT_NE(both.find("event3"), std::string::npos);
        EXPECT_NE(both.find("event4"), std::string::npos);
    }
    std::string left = root_.ReadFile("/proc/bus/input/devices");
    EXPECT_EQ(left, platform::testing::DeviceListBlock(InputDeclaration::Mouse(3)));

    root_.WriteFile("/dev/input/event9", "");
    int fd = platform::DeviceOpen("/dev/input/event9", O_RDWR);
    ASSERT_GE(fd, 0);
    char buf[24];
    EXPECT_EQ(read(fd, buf, sizeof buf), 0);
    unsigned char bits[4] = {0xff};
    EXPECT_GE(platform::DeviceIoctl(fd, EVIOCGBIT(0, sizeof bits), bits), 0);
    EXPECT_EQ(bits[0], 0);  // nothing declared
    platform::DeviceClose(fd);
}

}  // namespace
