// Input devices coming and going: how the kernel's device list is sorted
// into keyboards, mice and touch screens, and how the running program
// follows plugs, unplugs and failing devices.

#include "inputevent.h"
#include "kestrow_fixture.h"

namespace kestrow_test {
namespace {

using kestrow::ClassifyHandlers;
using kestrow::DeviceScan;
using kestrow::inputevent_;
using kestrow::ScanNamedPanels;

std::string Block(const std::string& name, const std::string& handlers, const std::string& extra = "") {
    return "I: Bus=0003\nN: Name=\"" + name + "\"\nP: Phys=usb\n" + extra + "H: Handlers=" + handlers + "\n\n";
}

std::string HandlersOf(const std::string& list) {
    std::string out;
    size_t at = 0;
    while ((at = list.find("H: Handlers=", at)) != std::string::npos) {
        size_t eol = list.find('\n', at);
        out += list.substr(at, eol - at) + "\n";
        at = eol;
    }
    return out;
}

TEST(DeviceListTest, ClassificationOfDeviceLists) {
    struct Row {
        const char* what;
        std::string list;
        bool firstScan;
        std::vector<std::string> keys, mice, touch;
        int touchType, maxX, maxY;
        bool tpV06;
    } rows[] = {
        {"keyboard and mouse",
         Block("USB Keyboard", "sysrq kbd event0 leds ") + Block("USB Mouse", "mouse0 event1 "), true, {"event0"},
         {"event1"}, {}, -1, 0, 0, false},
        {"mouse handler then joystick: a touch screen",
         Block("Touch", "mouse0 event1 js0 ") + Block("USB Keyboard", "sysrq kbd event12 leds "), true, {"event12"},
         {}, {"event1"}, -1, 0, 0, false},
        {"kbd before a mouse handler: a mouse only", Block("Combo", "sysrq kbd mouse0 event5 "), true, {}, {"event5"},
         {}, -1, 0, 0, false},
        {"ILITEK-TP, firmware V06",
         Block("ILITEK ILITEK-TP", "mouse0 event3 js0 ", "S: Sysfs=/V06.00.00.00\n") +
             Block("USB Mouse", "mouse1 event4 "),
         true, {}, {"event4"}, {"event3"}, 0, 16384, 16384, false},
        {"V3000 lists no touch device", Block("ILITEK Multi-Touch-V3000", "mouse0 event3 "), true, {}, {"event3"}, {},
         1, 16384, 9600, false},
        {"two V5000", Block("ILITEK Multi-Touch-V5000", "mouse0 event3 ") + Block("ILITEK Multi-Touch-V5000", "mouse1 event7 "),
         true, {}, {}, {"event3", "event7"}, 1, 16384, 9600, false},
        {"Melfas", Block("Melfas LGDisplay Incell", "mouse0 event2 js0 "), true, {}, {}, {"event2"}, 2, 4080, 4080, false},
        {"Siliconworks at start", Block("Siliconworks Touch", "mouse0 event2 "), true, {}, {}, {"event2"}, 3, 32627, 32475,
         false},
        {"Siliconworks later", Block("Siliconworks Touch", "mouse0 event2 "), false, {}, {}, {"event2"}, 3, 32446, 32173,
         false},
    };
    // The V06 text stands after the panel's node in the list: the node is named first.
    rows[3].list = Block("ILITEK ILITEK-TP", "mouse0 event3 js0 ") + "S: Fw=V06.00.00.00\n\n" +
                   Block("USB Mouse", "mouse1 event4 ");
    rows[3].tpV06 = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        inputevent_ in;
        DeviceScan scan;
        scan.firstScan = row.firstScan;
        ScanNamedPanels(in, row.list, scan);
        ClassifyHandlers(in, HandlersOf(row.list), scan);
        std::vector<std::string> keys(in.keyName, in.keyName + in.keyNum);
        std::vector<std::string> mice(in.mouseName, in.mouseName + in.mouseNum);
        std::vector<std::string> touch(in.touchName, in.touchName + in.touchNum);
        EXPECT_EQ(keys, row.keys);
        EXPECT_EQ(mice, row.mice);
        EXPECT_EQ(touch, row.touch);
        if (row.touchType >= 0) {
            EXPECT_EQ(in.touchType, row.touchType);
            EXPECT_EQ(in.touchMaxX, row.maxX);
            EXPECT_EQ(in.touchMaxY, row.maxY);
        }
        EXPECT_EQ(in.tpV06, row.tpV06);
    }

    inputevent_ in;
    DeviceScan scan;
    std::string list;
    for (int i = 0; i < 10; ++i) list += Block("Kbd", "sysrq kbd event" + std::to_string(20 + i) + " ");
    ScanNamedPanels(in, list, scan);
    ClassifyHandlers(in, HandlersOf(list), scan);
    EXPECT_EQ(in.keyNum, 8);  // a ninth keyboard is not listed
}

using HotplugTest = KestrowProcessTest;

TEST_F(HotplugTest, EachPlugOrUnplugRestartsTheInputThreadOnce) {
    FakeInputBox input("127.0.0.2", 80);
    Start();
    FakeInputDevice& keyboard = Keyboard(2);
    EXPECT_EQ(k().Count(kLoop), 1u);
    RouteTo("127.0.0.2");

    FakeInputDevice& mouse = Mouse(1);
    EXPECT_EQ(k().Count("------------hot event"), 1u);
    EXPECT_EQ(k().Count(kLoop), 2u);
    // All devices closed and opened again: the new loop announces itself
    // before it has opened every device.
    const auto reopened = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (keyboard.OpenCount() < 2 && std::chrono::steady_clock::now() < reopened)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(keyboard.OpenCount(), 2);
    input.Clear();
    mouse.Move(10, 0);
    EXPECT_EQ(input.NextOfLength(10).size(), 10u);

    size_t mark = k().Mark();
    mouse.Unplug();
    ASSERT_TRUE(k().WaitForCount(kLoop, 3, 15000)) << k().output().substr(mark);
    keyboard.Unplug();
    ASSERT_TRUE(k().WaitForOutput("input thread cancel", 15000, mark));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(k().Count("input thread cancel", mark), 1u);
    EXPECT_EQ(k().Count(kLoop), 3u);

    FakeInputDevice& again = Keyboard(5);
    EXPECT_EQ(k().Count(kLoop), 4u);
    EXPECT_EQ(again.Openers(), 1);
    // Finding out what a device is writes nothing into it.
    EXPECT_TRUE(keyboard.Written().empty());
    EXPECT_TRUE(mouse.Written().empty());
    EXPECT_TRUE(again.Written().empty());
}

TEST_F(HotplugTest, AFailingDeviceIsOpenedAgain) {
    Start();
    FakeInputDevice& mouse = Mouse(1);
    size_t loops = k().Count(kLoop);
    mouse.DropOpeners();
    ASSERT_TRUE(k().WaitForOutput("read mouse input error", 10000)) << k().output();
    ASSERT_TRUE(k().WaitForCount(kLoop, loops + 1, 10000)) << k().output();
    EXPECT_TRUE(mouse.WaitOpeners(1, 5000));
    EXPECT_EQ(mouse.OpenCount(), 2);
}

TEST_F(HotplugTest, DevicesThatCannotDoTheirPartAreDropped) {
    Start();
    InputDeclaration keypad = InputDeclaration::Keyboard(3, "Keypad");
    keypad.key = {KEY_KP0, KEY_KP1, KEY_KPENTER};  // no apostrophe: not a keyboard
    InputDeclaration wheel = InputDeclaration::Mouse(4, "Wheel");
    wheel.rel = {REL_WHEEL};  // no X axis: not a mouse
    FakeInputDevice& a = Plug(3, keypad);
    FakeInputDevice& b = Plug(4, wheel);
    ASSERT_TRUE(k().WaitForOutput("get real mouse event 0, keyboard evnet 0", 10000)) << k().output();
    for (int i = 0; i < 100 && (a.Openers() > 0 || b.Openers() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(a.Openers(), 0);
    EXPECT_EQ(b.Openers(), 0);
}

TEST_F(HotplugTest, ShellDriverPlugsFeedsAndUnplugs) {
    FakeInputBox input("127.0.0.2", 80);
    Start();
    const char* source = getenv("BOX_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string command =
        "python3 " + std::string(source) + "/../tools/fake_input.py --root " + root_.path() + " plug 6 mouse";
    FILE* driver = popen(command.c_str(), "w");
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(k().WaitForCount(kLoop, 1, 20000)) << k().output();
    RouteTo("127.0.0.2");
    input.NextOfLength(10);
    fputs("move 7 8\n", driver);
    fflush(driver);
    EXPECT_EQ(Hex(input.NextOfLength(10)), Hex(Bytes({0x57, 0xAB, 0x04, 0x01, 0, 7, 0, 8, 0, 0})));
    size_t mark = k().Mark();
    pclose(driver);  // the end of its input unplugs the device
    EXPECT_TRUE(k().WaitForOutput("input thread cancel", 15000, mark)) << k().output().substr(mark);
    EXPECT_EQ(root_.ReadFile("/proc/bus/input/devices"), "");
    EXPECT_FALSE(root_.Exists("/dev/input/event6"));
}

}  // namespace
}  // namespace kestrow_test
