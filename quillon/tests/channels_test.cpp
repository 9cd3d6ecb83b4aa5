// Relay, IR and IO channels over UDP, each a table of commands with the pin
// trace per board variant.

#include <sys/stat.h>
#include <unistd.h>

#include "box_clock.h"
#include "infrared.h"
#include "io.h"
#include "io_vbk.h"
#include "quillon_fixture.h"
#include "relay.h"
#include "testing/held_device.h"

namespace quillon_test {
namespace {

using platform::testing::HeldDevice;

// The channels' pauses (the IR module's load, the pace of IR codes) run on
// a clock that moves only when they wait, so the tests wait for what the
// channels do, never for the pauses themselves.
class ChannelsTest : public QuillonUnitTest {
protected:
    void SetUp() override {
        QuillonUnitTest::SetUp();
        box::SetClock(&clock_);
    }
    void TearDown() override { box::SetClock(nullptr); }

    bool FileGone() { return access(root_.Host("/data/quillon.ini").c_str(), F_OK) != 0; }
    void DropFile() { unlink(root_.Host("/data/quillon.ini").c_str()); }

    box::FakeClock clock_;
    UdpPeer tool_;
};

// ---- relay ----

TEST_F(ChannelsTest, RelayPinSetUpPerVariant) {
    struct Case {
        unsigned ver;
        std::vector<std::string> writes;
    } cases[] = {
        {7, {"0x120f00f0:=0x1", "0x121b0400:=0x4", "0x121b0010:=0x4"}},
        {9, {"0x120f02d0:=0x0", "0x122c0004:=0x1", "0x122c0400:=0x1"}},
        {12, {"0x120f0128:=0x1", "0x121b0100:=0x40", "0x121b0400:=0x40"}},
        {21, {"0x201e0400:=0x4", "0x201e0010:=0x4"}},
        {0, {"0x120f008c:=0x1", "0x12190100:=0x40", "0x12190400:=0x40"}},
        {15, {"0x120f008c:=0x1", "0x12190100:=0x40", "0x12190400:=0x40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ver);
        g_board.hd_ver = c.ver;
        global_data.krelayst = 1;
        platform::ClearRegisters();
        relay r;
        EXPECT_EQ(r.relayIni(), 1);
        EXPECT_EQ(RegisterWrites(), c.writes);
        EXPECT_EQ(r.state, 1);
    }
}

TEST_F(ChannelsTest, RelayCommands) {
    g_board.hd_ver = 0;
    relay r;
    r.relayIni();
    UdpPeer ctl;
    struct Step {
        const char* name;
        std::string datagram;
        bool controller;
        int result;
        int pin;             // relay 0's level afterwards
        const char* stored;  // krelayst in the file, or null: file not rewritten
        const char* answer;  // to the sender, or to the controller when set; null: none
    } steps[] = {
        {"ON stores", "ON", false, 1, 1, "1", nullptr},
        {"GET echoes", "GET", false, 1, 1, nullptr, "ON"},
        {"OFF with more text", "OFFxyz", false, 1, 0, "0", nullptr},
        {"OFF again saves nothing", "OFF", false, 1, 0, nullptr, nullptr},
        {"relay_0=ON does not store", "relay_0=ON", false, 1, 1, nullptr, nullptr},
        {"GET keeps the stored state", "GET", false, 1, 1, nullptr, "OFF"},
        {"relay_1 has no pin", "relay_1=OFF", false, 1, 1, nullptr, nullptr},
        {"lower case matches nothing", "get", false, 0, 1, nullptr, nullptr},
        {"long GET to the controller", "GET" + std::string(197, 'z'), true, 1, 1, nullptr, "OFF"},
        {"relay_0=OFF", "relay_0=OFF", false, 1, 0, nullptr, nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        std::snprintf(global_data.kctlip, sizeof global_data.kctlip, "127.0.0.1");
        global_data.kctlrelayport = s.controller ? ctl.port() : 0;
        DropFile();
        ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16456, s.datagram));
        EXPECT_EQ(r.rcvData2Relay(), s.result);
        EXPECT_EQ(platform::GpioPinLevel(0x12190000, 6), s.pin);
        if (s.stored) {
            EXPECT_NE(root_.ReadFile("/data/quillon.ini").find(std::string("\nkrelayst=") + s.stored + "\n"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(FileGone());
        }
        UdpPeer& to = s.controller ? ctl : tool_;
        EXPECT_EQ(to.Receive(s.answer ? 5000 : 200), s.answer ? s.answer : "<none>");
    }
}

// ---- IR ----

TEST_F(ChannelsTest, IrModuleAndPinsPerVariant) {
    struct Case {
        const char* name;
        unsigned ver;
        uint8_t out;
        int mode;
        const char* load;
        const char* unload;
        std::vector<std::string> writes;
    } cases[] = {
        {"variant 0 send", 0, 0, 1, "insmod gpio_ir_timer_nj.ko", "rmmod gpio_ir_timer_nj.ko",
         {"0x120f0018:=0x1", "0x12160400:=0x20", "0x12160080:=0x20"}},
        {"variant 16 out", 16, 1, 1, "insmod gpio_ir_timer.ko mode='out'", "rmmod gpio_ir_timer.ko",
         {"0x120f0018:=0x1", "0x12160400:=0x20", "0x12160080:=0x20"}},
        {"variant 17 in, learn", 17, 0, 2, "insmod gpio_ir_timer.ko mode='in'", "rmmod gpio_ir_timer.ko",
         {"0x120f001c:=0x1", "0x12160400:=0x40", "0x12160100:=0x40", "0x120f0020:=0x1", "0x12160400:=0xc0",
          "0x12160200:=0x80", "0x120f0018:=0x1", "0x12160400:=0xe0", "0x12160080:=0x0"}},
        {"variant 18 send", 18, 0, 1, "insmod gpio_ir_timer.ko", "rmmod gpio_ir_timer.ko",
         {"0x12210400:=0x8", "0x12210020:=0x8", "0x120f0018:=0x1", "0x12160400:=0x20", "0x12160080:=0x20"}},
        {"variant 20 learn", 20, 0, 2, "insmod gpio_ir_timer.ko", "rmmod gpio_ir_timer.ko",
         {"0x121b0080:=0x20", "0x12150400:=0x4", "0x12150010:=0x0"}},
        {"mode 0 sets no pin", 19, 0, 0, "insmod gpio_ir_timer.ko", "rmmod gpio_ir_timer.ko", {}},
    };
    HeldDevice device("/dev/gpio_ir");
    ASSERT_TRUE(device.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_board.hd_ver = c.ver;
        g_board.irTime = 1;
        g_board.outmode = c.out;
        platform::ClearRegisters();
        box::ClearCommandJournal();
        {
            infrared ir;
            EXPECT_EQ(ir.infraredIni(c.mode), 1);
            EXPECT_GE(ir.devFd, 0);
            EXPECT_EQ(RegisterWrites(), c.writes);
        }
        EXPECT_EQ(box::ReadCommandJournal(), (std::vector<std::string>{c.load, c.unload}));
    }
    // Without the device the channel has no socket.
    unlink(root_.Host("/dev/gpio_ir").c_str());
    infrared lost;
    EXPECT_EQ(lost.infraredIni(1), 0);
    EXPECT_EQ(lost.sockFd, -1);
}

// A learned code of `length` bytes, `zeros` of them zero.
std::string LearnedCode(size_t length, size_t zeros) {
    std::string c(length, 'c');
    for (size_t i = 0; i < zeros; ++i) c[i * 2] = '\0';
    return c;
}

const std::string kLearnRequest("\x55\xA1", 2);

struct IrStep {
    const char* name;
    int mode;
    std::string datagram;
    std::string deviceAnswer;  // what the device returns to a learn request
    std::string toDevice;      // the write the device sees, empty: none
    std::string answer;        // to the sender, "<none>": none
};

class IrChannelTest : public ChannelsTest {
protected:
    // Runs one datagram through a fresh channel in the step's mode.
    void Run(const IrStep& s) {
        SCOPED_TRACE(s.name);
        global_data.kenInfrared = s.mode;
        infrared ir;
        ASSERT_EQ(ir.infraredIni(s.mode), 1);
        device_.Answer(kLearnRequest, s.deviceAnswer);
        size_t before = device_.Written().size();
        ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16457, s.datagram));
        EXPECT_EQ(ir.rcvData2Ir(), 1);
        if (!s.toDevice.empty()) {
            ASSERT_TRUE(device_.WaitWritten(before + 1));
            EXPECT_EQ(device_.Written()[before], s.toDevice);
        }
        EXPECT_EQ(tool_.Receive(s.answer == "<none>" ? 200 : 5000), s.answer);
        EXPECT_TRUE(WaitFor([&] { return device_.Written().size() == before + (s.toDevice.empty() ? 0 : 1); }, 2000));
    }

    void SetUp() override {
        ChannelsTest::SetUp();
        g_board.hd_ver = 18;
        g_board.irTime = 1;
    }

    HeldDevice device_{"/dev/gpio_ir"};
};

TEST_F(IrChannelTest, SendModePassesEveryDatagramUnchanged) {
    const IrStep steps[] = {
        {"send passes anything", 1, kLearnRequest + "xyz", "", kLearnRequest + "xyz", "<none>"},
        {"send plain", 1, "code", "", "code", "<none>"},
    };
    for (const auto& s : steps) Run(s);
}

TEST_F(IrChannelTest, LearnModeAnswersTheCodeOrError) {
    const IrStep steps[] = {
        {"learn, 30 bytes with 10 zeros", 2, kLearnRequest, LearnedCode(30, 10), kLearnRequest, LearnedCode(30, 10)},
        {"learn, 11 zeros", 2, kLearnRequest + "more", LearnedCode(30, 11), kLearnRequest, "error"},
        {"learn, 29 bytes", 2, kLearnRequest, LearnedCode(29, 0), kLearnRequest, "error"},
        {"learn request needs 0xA1", 2, std::string("\x55\x00", 2), LearnedCode(30, 0), "", "<none>"},
    };
    for (const auto& s : steps) Run(s);
}

TEST_F(IrChannelTest, ModeZeroIgnoresEveryDatagram) {
    Run({"mode 0 ignores", 0, kLearnRequest, LearnedCode(30, 0), "", "<none>"});
}

TEST_F(IrChannelTest, SentCodesLeaveAtMostOneASecond) {
    global_data.kenInfrared = 1;
    infrared ir;
    ASSERT_EQ(ir.infraredIni(1), 1);
    for (const char* code : {"first", "second"}) {
        SCOPED_TRACE(code);
        size_t before = device_.Written().size();
        ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16457, code));
        int64_t start = clock_.NowMs();
        EXPECT_EQ(ir.rcvData2Ir(), 1);
        EXPECT_GE(clock_.NowMs() - start, 1000) << "the channel paused a second after the code";
        ASSERT_TRUE(device_.WaitWritten(before + 1));
        EXPECT_EQ(device_.Written()[before], code);
    }
}

TEST_F(IrChannelTest, LoadingTheModuleWaitsASecond) {
    int64_t start = clock_.NowMs();
    infrared ir;
    ASSERT_EQ(ir.infraredIni(1), 1);
    EXPECT_GE(clock_.NowMs() - start, 1000);
    EXPECT_EQ(box::ReadCommandJournal(), (std::vector<std::string>{"insmod gpio_ir_timer.ko"}));
}

TEST_F(ChannelsTest, IrLearnThatNeverEndsAnswersError) {
    g_board.hd_ver = 18;
    g_board.irTime = 1;
    global_data.kenInfrared = 2;
    HeldDevice device("/dev/gpio_ir");  // answers nothing
    infrared ir;
    ASSERT_EQ(ir.infraredIni(2), 1);
    ir.learnTimeoutMs = 300;
    ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16457, std::string("\x55\xA1", 2)));
    EXPECT_EQ(ir.rcvData2Ir(), 1);
    EXPECT_EQ(tool_.Receive(5000), "error");
}

// ---- IO ----

TEST_F(ChannelsTest, IoOutputsPerVariant) {
    struct Case {
        unsigned ver;
        uint8_t nj;
        uint8_t out;
        int line;
        uint32_t select, ioBank;
        int selectPin, ioPin;
    } cases[] = {
        {4, 0, 0, 0, 0x12160000, 0x12160000, 6, 7},
        {4, 0, 0, 1, 0x12160000, 0x12290000, 5, 5},
        {7, 0, 0, 0, 0x12150000, 0x12150000, 5, 7},
        {7, 0, 0, 1, 0x121A0000, 0x12220000, 0, 2},
        {16, 0, 1, 0, 0x121E0000, 0x121E0000, 7, 4},
        {17, 0, 1, 0, 0x12150000, 0x12150000, 3, 5},
        {18, 0, 0, 1, 0x12210000, 0x12210000, 3, 2},
        {19, 0, 0, 0, 0x12160000, 0x12240000, 6, 6},
        {20, 0, 0, 1, 0x12150000, 0x121B0000, 2, 7},
        {15, 0, 0, 0, 0x110A6000, 0x11091000, 5, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.ver << " line " << c.line);
        platform::ClearRegisters();
        platform::ReloadBoard();
        g_board.hd_ver = c.ver;
        g_board.ir_nj_700k = c.nj;
        g_board.outmode = c.out;
        global_data.kSet0IO = global_data.kSet1IO = 2;
        io line;
        ASSERT_EQ(line.ioIni(c.line), 1);
        EXPECT_TRUE(platform::GpioPinIsOutput(c.select, c.selectPin));
        EXPECT_EQ(platform::GpioPinLevel(c.select, c.selectPin), 1);
        EXPECT_TRUE(platform::GpioPinIsOutput(c.ioBank, c.ioPin));
        for (int level : {1, 0, 1}) {
            std::string command = "IO_" + std::to_string(c.line) + "=" + std::to_string(level);
            ASSERT_TRUE(tool_.SendTo("127.0.0.1", c.line == 0 ? 16458 : 16457, command));
            EXPECT_EQ(line.rcvData2IO(), 1);
            EXPECT_EQ(platform::GpioPinLevel(c.ioBank, c.ioPin), level);
            EXPECT_EQ(cfg_->GetConfig(c.line == 0 ? SoftwareConfig::kIO0st : SoftwareConfig::kIO1st),
                      std::to_string(level));
        }
    }
}

TEST_F(ChannelsTest, IoQueriesAndCommands) {
    UdpPeer ctl;
    struct Step {
        const char* name;
        unsigned ver;
        int mode0, mode1;
        std::vector<std::pair<uint32_t, uint32_t>> inputs;
        std::vector<std::string> datagrams;  // to line 0's socket
        bool controller;
        std::string answer;  // of the last datagram, "<none>": none
        const char* io0st;   // stored afterwards
        const char* io1st;
    } steps[] = {
        {"input high answers ON", 4, 1, 0, {{0x12160000, 0x80}}, {"getIO_0"}, false, "IO_0=ON", "0", "0"},
        {"input low answers OFF", 4, 1, 0, {}, {"getIO_0"}, false, "IO_0=OFF", "0", "0"},
        {"answer to the controller", 4, 1, 0, {{0x12160000, 0x80}}, {"getIO_0"}, true, "IO_0=ON", "0", "0"},
        {"variant 2 reads its own pin", 2, 1, 0, {{0x12150000, 0x40}}, {"getIO_0"}, false, "IO_0=ON", "0", "0"},
        {"variant 14 reads its own pin", 14, 1, 0, {{0x11091000, 0x80}}, {"getIO_0"}, false, "IO_0=ON", "0", "0"},
        {"output line gets no answer", 4, 2, 0, {{0x12160000, 0x80}}, {"getIO_0"}, false, "<none>", "0", "0"},
        {"line 1 through line 0's socket", 4, 2, 2, {}, {"IO_1=1"}, false, "<none>", "0", "1"},
        {"variant 7 line 1 state before any set", 7, 1, 1, {}, {"getIO_1"}, false, "IO_1=ON", "0", "0"},
        {"variant 7 line 1 after a set", 7, 1, 1, {}, {"IO_1=0", "getIO_1"}, false, "IO_1=OFF", "0", "0"},
        {"input written still stores", 4, 1, 0, {}, {"IO_0=1"}, false, "<none>", "1", "0"},
        {"unknown text", 4, 1, 0, {}, {"IO_2=1"}, false, "<none>", "0", "0"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        platform::ClearRegisters();
        SetInputs(s.inputs);
        platform::ReloadBoard();
        cfg_->reset();
        iniParam();
        g_board.hd_ver = s.ver;
        global_data.kSet0IO = s.mode0;
        global_data.kSet1IO = s.mode1;
        std::snprintf(global_data.kctlip, sizeof global_data.kctlip, "127.0.0.1");
        global_data.kctlIO0port = s.controller ? ctl.port() : 0;
        io line;
        line.ioIni(0);
        for (const std::string& d : s.datagrams) {
            ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16458, d));
            line.rcvData2IO();
        }
        UdpPeer& to = s.controller ? ctl : tool_;
        EXPECT_EQ(to.Receive(s.answer == "<none>" ? 200 : 5000), s.answer);
        EXPECT_EQ(cfg_->GetConfig(SoftwareConfig::kIO0st), s.io0st);
        EXPECT_EQ(cfg_->GetConfig(SoftwareConfig::kIO1st), s.io1st);
        tool_.Drain();
    }
}

TEST_F(ChannelsTest, IoSavesOnlyAChangedLevel) {
    g_board.hd_ver = 4;
    global_data.kSet0IO = 2;
    io line;
    line.ioIni(0);
    for (const char* command : {"IO_0=0", "getIO_0", "junk"}) {
        SCOPED_TRACE(command);
        DropFile();
        ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16458, command));
        line.rcvData2IO();
        EXPECT_TRUE(FileGone());
    }
}

TEST_F(ChannelsTest, IoLineModeOutsideOneAndTwo) {
    struct Case {
        unsigned ver;
        int line;
        int result;
    } cases[] = {{4, 0, 0}, {2, 1, 0}, {19, 0, 0}, {14, 0, 1}, {16, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ver);
        g_board.hd_ver = c.ver;
        global_data.kSet0IO = global_data.kSet1IO = 3;
        io line;
        EXPECT_EQ(line.ioIni(c.line), c.result);
        EXPECT_EQ(line.sockFd >= 0, c.result == 1);
    }
}

TEST_F(ChannelsTest, IoVbkDrivesSixPins) {
    g_board.hd_ver = 9;
    io_vbk pins;
    ASSERT_EQ(pins.ioIni_vbk(), 1);
    for (int pin = 0; pin < 6; ++pin) EXPECT_TRUE(platform::GpioPinIsOutput(0x122B0000, pin));
    struct Step {
        const char* datagram;
        int pin;
        int level;
    } steps[] = {
        {"IO_1=1", 1, 1}, {"IO_0=1", 0, 1}, {"IO_0=0", 0, 0}, {"IO_5=1", 5, 1},
        {"IO_7=1", 7, -1}, {"IO_", 1, 1}, {"io_1=0", 1, 1}, {"IO_1=0", 1, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.datagram);
        ASSERT_TRUE(tool_.SendTo("127.0.0.1", 16458, s.datagram));
        EXPECT_EQ(pins.rcvData2IO_vbk(), 1);
        if (s.pin <= 5) { EXPECT_EQ(platform::GpioPinLevel(0x122B0000, s.pin), s.level); }
    }
}

TEST_F(ChannelsTest, DescriptorsBeyondTheSetAreNotRegistered) {
    RegisterFd(5);
    EXPECT_EQ(g_channels.maxFd, 6);
    for (int fd : {FD_SETSIZE, FD_SETSIZE + 100, -1}) {
        RegisterFd(fd);
        UnregisterFd(fd);
        EXPECT_EQ(g_channels.maxFd, 6);
    }
    EXPECT_TRUE(FD_ISSET(5, &g_channels.readFd));
}

}  // namespace
}  // namespace quillon_test
