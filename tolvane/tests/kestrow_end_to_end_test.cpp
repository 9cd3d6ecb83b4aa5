// kestrow on an output box (127.0.0.1) and tolvane on an input box
// (127.0.0.2), each under its own root, on loopback: a key and a mouse move
// on the output box's devices reach the chip on the input box's UART.

#include <linux/input.h>

#include "testing/fake_input_device.h"
#include "tolvane_fixture.h"

namespace tolvane_test {
namespace {

using platform::testing::FakeInputDevice;
using platform::testing::InputDeclaration;

Frame Cmd(std::initializer_list<int> head) {
    Frame f;
    for (int b : head) f.push_back(static_cast<uint8_t>(b));
    unsigned sum = 0;
    for (uint8_t b : f) sum += b;
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

TEST(KestrowToTolvane, KeyAndMouseReachTheChip) {
    // The input box: tolvane with a CH9329 and a computer behind it.
    box::testing::TempRoot input;
    input.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.2\n");
    input.WriteFile("/version/hardware_info", "{\"board\": \"KTPB2301fa_100_V1\"}");
    input.WriteFile("/tolvane.ini", "buad_rate=115200\n");
    PtyLine line("/dev/ttyAMA3");
    ASSERT_TRUE(line.ok());
    FakeCh9329 chip(line, 115200);
    chip.SetHost(true);
    ProgramProcess tolvane("tolvane/tolvane", input.path(), {}, {{"BOX_CLOCK_SCALE", "20"}});
    ASSERT_TRUE(tolvane.WaitForOutput("command port ready", 60000)) << tolvane.output();
    ASSERT_TRUE(HidPortOpen());

    // The output box: kestrow with a keyboard and a mouse.
    box::testing::TempRoot output;
    output.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.1\n");
    output.WriteFile("/version/hardware_info", "{\"board\": \"KTPB2301fa_100_V1\"}");
    output.WriteFile("/proc/bus/input/devices", "");
    ProgramProcess kestrow("kestrow/kestrow", output.path());
    ASSERT_TRUE(kestrow.WaitForOutput("vi width and heigth thread create success", 30000)) << kestrow.output();
    FakeInputDevice keyboard(2, InputDeclaration::Keyboard(2));
    FakeInputDevice mouse(1, InputDeclaration::Mouse(1));
    ASSERT_TRUE(keyboard.WaitOpenCount(1, 20000));
    ASSERT_TRUE(mouse.WaitOpenCount(1, 20000));

    // The output's wall shows the input box's picture.
    size_t mark = kestrow.Mark();
    UdpPeer seat("127.0.0.1", 0);
    seat.SendTo("127.0.0.1", 41236, "relation&0,0,127.0.0.1");
    seat.SendTo("127.0.0.1", 41236, "details&127.0.0.1#0,0,127.0.0.2");
    ASSERT_TRUE(kestrow.WaitForOutput("get current ip-->127.0.0.2", 20000, mark)) << kestrow.output();

    // The first key after the layout changed brings the LED sync along.
    size_t before = chip.FrameCount();
    keyboard.Tap(KEY_A);
    auto keysAfter = [&] {
        std::vector<Frame> keys;
        std::vector<Frame> all = chip.Frames();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i][3] == 0x02) keys.push_back(all[i]);
        return keys;
    };
    ASSERT_TRUE(Eventually([&] { return keysAfter().size() >= 2; }))
        << tolvane.output() << "\n----\n" << kestrow.output();
    // The LED sync reached the chip as a get-info query (kestrow sends it
    // with the first key; which of the two the chip sees first depends on
    // kestrow's threads).
    EXPECT_TRUE(Eventually([&] { return !chip.Commands(0x01).empty(); }));
    std::vector<Frame> keys = keysAfter();
    EXPECT_EQ(Hex(keys[0]), "57 AB 00 02 08 00 00 04 00 00 00 00 00 10");
    EXPECT_EQ(Hex(keys[1]), "57 AB 00 02 08 00 00 00 00 00 00 00 00 0C");

    // kestrow learnt the input's size (1920 x 1080) from tolvane's link
    // answer; its pixel position becomes the chip's 0-4095 scale.
    size_t moves = chip.Commands(0x04).size();
    mouse.Move(960, 540);
    ASSERT_TRUE(Eventually([&] {
        for (const Frame& f : chip.Commands(0x04))
            if (f[7] != 0 || f[8] != 0) return true;
        return false;
    })) << kestrow.output();
    std::vector<Frame> abs = chip.Commands(0x04);
    Frame last;
    for (size_t i = moves; i < abs.size(); ++i)
        if (abs[i][7] != 0 || abs[i][8] != 0) last = abs[i];
    EXPECT_EQ(Hex(last), Hex(Cmd({0x57, 0xAB, 0x00, 0x04, 0x07, 0x02, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00})));
}

}  // namespace
}  // namespace tolvane_test
