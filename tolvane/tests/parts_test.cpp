// tolvane's parts in this process: the settings file, the serial line on a
// pseudo-terminal, the number parsers, the socket variant, the "[seq]"
// parser, the chip set-up against a speed-aware chip, the lock query and
// the firmware upload.

#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "cmd_ch9329.h"
#include "command_runner.h"
#include "kvm_comm.h"
#include "myserial.h"
#include "myupdata.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"
#include "testing/hid_chip.h"
#include "testing/pty_line.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "tolvane.h"

namespace tolvane {
namespace {

using platform::testing::FakeCh9329;
using platform::testing::Frame;
using platform::testing::PtyLine;

// Each test works in a fresh root that is also its working folder (the
// settings file is ./tolvane.ini), with fresh settings and no open port.
class PartsTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        Cfg() = SoftwareConfig::kSoftWareConfigIDMax;  // no-op; keeps the singleton made
        ResetSettings();
        MySerial::close_port();
        platform::ClearRegisters();
    }
    void TearDown() override {
        MySerial::close_port();
        box::SetClock(nullptr);
        if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
    }
    static SoftwareConfig::SoftWareConfigID& Cfg() {
        static SoftwareConfig::SoftWareConfigID unused;
        return unused;
    }
    static std::shared_ptr<SoftwareConfig> Settings() { return Singleton<SoftwareConfig>::instance(); }
    static void ResetSettings() {
        SoftwareConfig defaults;
        for (int id = 0; id < SoftwareConfig::kSoftWareConfigIDMax; ++id) {
            auto i = static_cast<SoftwareConfig::SoftWareConfigID>(id);
            Settings()->SetConfig(i, defaults.GetConfig(i));
        }
    }
    std::string cwd_;
};

// ---- Settings ----

TEST_F(PartsTest, SettingsFileHoldsTheSectionAndTwentyFiveLines) {
    SoftwareConfig cfg;
    EXPECT_TRUE(cfg.ReadConfig());
    ASSERT_TRUE(cfg.SaveConfig());
    const std::string expected =
        "[serial]\ncom_port=COM3\nbuad_rate=9600\ndata_bits=8\nparity=N\nstop_bits=1\nvtime=10\nvmin=1\n"
        "udpserver_port=80\nper_enable=0\nusb_power=0\nkvm_is_link_pc=\nip=128.0.111.55\ndelay=20\n"
        "chip_vision=CH9329\nchip_model=abs\nconnect_name=\nconnect_per=0\nconnect_ip0=\nconnect_ip1=\n"
        "connect_ip2=\nconnect_ip3=\nconnect_ip4=\nconnect_ip5=\nconnect_ip6=\nconnect_ip7=\n";
    EXPECT_EQ(root_.ReadFile("/tolvane.ini"), expected);
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kSoftWareConfigIDMax), expected);
    EXPECT_FALSE(cfg.SetConfig(SoftwareConfig::kSoftWareConfigIDMax, "x"));
    EXPECT_EQ(cfg.GetConfig(static_cast<SoftwareConfig::SoftWareConfigID>(26)), "");
    EXPECT_FALSE(cfg.SetConfig(SoftwareConfig::kComPort, "COM1\nper_enable=1"));
}

TEST_F(PartsTest, ATemporaryFileLeftByAKilledSaveIsRemovedWhenTheSettingsAreRead) {
    root_.WriteFile("/tolvane.ini", "[serial]\nbuad_rate=115200\n");
    root_.WriteFile("/tolvane.ini.tmp", "[serial]\nbuad_ra");
    SoftwareConfig cfg;
    EXPECT_TRUE(cfg.ReadConfig());
    EXPECT_EQ(cfg.GetConfig(SoftwareConfig::kBaudRate), "115200");
    EXPECT_FALSE(root_.Exists("/tolvane.ini.tmp"));
}

TEST_F(PartsTest, SettingsLinesAreReadByKeyAtTheirStart) {
    const struct {
        const char* what;
        const char* file;
        SoftwareConfig::SoftWareConfigID id;
        const char* want;
    } cases[] = {
        {"line feeds", "com_port=COM1\n", SoftwareConfig::kComPort, "COM1"},
        {"carriage returns", "com_port=COM2\r\nbuad_rate=115200\r\n", SoftwareConfig::kBaudRate, "115200"},
        {"empty value keeps", "com_port=\n", SoftwareConfig::kComPort, "COM3"},
        {"comment", ";com_port=COM1\n#com_port=COM1\n!com_port=COM1\n", SoftwareConfig::kComPort, "COM3"},
        {"first of two wins", "buad_rate=2400\nbuad_rate=4800\n", SoftwareConfig::kBaudRate, "2400"},
        {"no last line feed", "vmin=5", SoftwareConfig::kVMin, "5"},
        // A key inside another line is no key: a holder name may hold any
        // text, and must not set the priority.
        {"key inside a value", "connect_name=1.2.3.4-connect_per=9\nconnect_per=3\n", SoftwareConfig::kConnectPer,
         "3"},
        {"key inside a value, alone", "connect_name=x connect_per=9\n", SoftwareConfig::kConnectPer, "0"},
        {"text before the key", "xcom_port=COM1\n", SoftwareConfig::kComPort, "COM3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root_.WriteFile("/tolvane.ini", c.file));
        SoftwareConfig cfg;
        cfg.ReadConfig();
        EXPECT_EQ(cfg.GetConfig(c.id), c.want);
    }
}

// ---- Serial line ----

TEST_F(PartsTest, LineSettingsReadBackFromTheTerminal) {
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

TEST_F(PartsTest, ReadsWaitTheirTimeAndWritesGoWhole) {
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

TEST_F(PartsTest, NumberParsers) {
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

TEST_F(PartsTest, RegisterWritersOfTheBoard) {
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

    // Through /dev/mem: mapped, written or read, unmapped.
    EXPECT_EQ(hi_sys_set_reg(0x120F0170, 0x1234), 0);
    unsigned value = 0;
    EXPECT_EQ(hi_sys_get_reg(0x120F0170, &value), 0u);
    EXPECT_EQ(hi_sys_get_reg(0x120F0170, nullptr), 0xA0028006u);
    EXPECT_EQ(hi_sys_io_mmap(0x120F0000, 0), nullptr);
}

// ---- Socket ----

TEST_F(PartsTest, SocketTimeOutEchoAndDrain) {
    UDPSocket quiet;
    ASSERT_GE(quiet.CreateUDPServer(0, 1, true, true), 0);
    EXPECT_EQ(quiet.EchoTo("x", 1), -1) << "nobody to answer yet";
    char buf[256];
    EXPECT_EQ(quiet.RecvFrom(buf, sizeof buf), 0) << "a second of silence";

    UDPSocket plain;
    ASSERT_GE(plain.CreateUDPServer(0, 0, false, true), 0);
    EXPECT_FALSE(plain.delRcvBuff());
    EXPECT_EQ(plain.SendTo(nullptr, 1, "x", 1), -1);

    sockaddr_in self{};
    socklen_t len = sizeof self;
    getsockname(quiet.GetSocket(), reinterpret_cast<sockaddr*>(&self), &len);
    box::testing::UdpPeer peer("127.0.0.1", 0);
    for (int i = 0; i < 5; ++i) peer.SendTo("127.0.0.1", ntohs(self.sin_port), std::string(200, 'a' + i));
    EXPECT_TRUE(quiet.delRcvBuff());
    EXPECT_EQ(quiet.RecvFrom(buf, sizeof buf), 0) << "all five were drained";
    peer.SendTo("127.0.0.1", ntohs(self.sin_port), "hello");
    EXPECT_EQ(quiet.RecvFrom(buf, 3), 3) << "cut to the buffer";
    EXPECT_EQ(quiet.EchoTo("back", 4), 4);
    EXPECT_EQ(peer.Receive(5000), "back");
}

// ---- "[seq]" parser ----

TEST_F(PartsTest, SeqRequests) {
    const struct {
        const char* text;
        bool ok;
        const char* ctrl;
        const char* dst;
        int port;
    } cases[] = {
        {"[seq]\n[controlled]=10.0.0.5\n[reply]=10.0.0.9:4001\nusb_is_link_pc", true, "10.0.0.5", "10.0.0.9", 4001},
        {"[seq]\nc=10.0.0.5\nshort=1.2.3.4:9\nusb_is_link_pc", true, "10.0.0.5", "keep", 77},
        {"[seq]\nnoequals\n[reply_address]=10.0.0.9\nx", true, "noequals", "10.0.0.9", 0},
        {"[seq]\n[controlled]=10.0.0.5123456789\n[reply_address]=10.0.0.9:x\nx", true, "10.0.0.51234567", "10.0.0.9",
         0},
        {"[seq]\n[controlled]=10.0.0.5\n[reply]=10.0.0.9:4001", false, "keep", "keep", 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char ctrl[16] = "keep";
        char dst[16] = "keep";
        int port = 77;
        EXPECT_EQ(get_seq_ip(c.text, ctrl, dst, &port), c.ok);
        EXPECT_STREQ(ctrl, c.ctrl);
        EXPECT_STREQ(dst, c.dst);
        EXPECT_EQ(port, c.port);
    }
}

// ---- Chip set-up ----

class ChipSetupTest : public PartsTest {
protected:
    void SetUp() override {
        PartsTest::SetUp();
        // The probe's 1 s pauses pass at once.
        box::SetClock(&clock_);
        line_ = std::make_unique<PtyLine>("/dev/ttyAMA3");
        ASSERT_TRUE(line_->ok());
    }
    void TearDown() override {
        chip_.reset();
        line_.reset();
        PartsTest::TearDown();
    }
    std::string Baud() { return Settings()->GetConfig(SoftwareConfig::kBaudRate); }
    // A fresh line with a CH9329 at `baud` on it, for one case of a table.
    void FreshChip(int baud) {
        MySerial::close_port();
        chip_.reset();
        line_.reset();  // its end takes the device's name away
        line_ = std::make_unique<PtyLine>("/dev/ttyAMA3");
        ASSERT_TRUE(line_->ok());
        chip_ = std::make_unique<FakeCh9329>(*line_, baud);
    }
    box::FakeClock clock_;
    std::string output_;
    std::unique_ptr<PtyLine> line_;
    std::unique_ptr<FakeCh9329> chip_;
};

TEST_F(ChipSetupTest, ChipAlreadyAt115200IsFoundFromEitherSetting) {
    for (const char* stored : {"9600", "115200"}) {
        SCOPED_TRACE(stored);
        chip_ = std::make_unique<FakeCh9329>(*line_, 115200);
        Settings()->SetConfig(SoftwareConfig::kBaudRate, stored);
        EXPECT_NE(setCh9329(), 0);
        EXPECT_EQ(Baud(), "115200");
        EXPECT_EQ(line_->Baud(), 115200);
        EXPECT_GE(MySerial::fd(), 0);
        EXPECT_TRUE(chip_->Commands(0x09).empty()) << "nothing rewritten";
        MySerial::close_port();
    }
}

TEST_F(ChipSetupTest, ChipAt9600IsRewrittenAndAskedToRestart) {
    chip_ = std::make_unique<FakeCh9329>(*line_, 9600);
    Settings()->SetConfig(SoftwareConfig::kBaudRate, "9600");
    testing::internal::CaptureStdout();
    EXPECT_NE(setCh9329(), 0);
    output_ = testing::internal::GetCapturedStdout();
    std::vector<Frame> writes = chip_->Commands(0x09);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].size(), 56u);
    EXPECT_EQ(writes[0][8], 0x00);
    EXPECT_EQ(writes[0][9], 0x01);
    EXPECT_EQ(writes[0][10], 0xC2);
    EXPECT_EQ(writes[0][11], 0x00);
    EXPECT_EQ(writes[0][4], 0x32) << "the chip's own parameters otherwise";
    EXPECT_EQ(writes[0][5], 0x80);
    EXPECT_EQ(chip_->StoredBaud(), 115200);
    EXPECT_EQ(chip_->Baud(), 9600) << "runs on until reset";
    EXPECT_EQ(Baud(), "115200");
    // "reboot": the port is closed for good and writes fail at once.
    EXPECT_EQ(MySerial::fd(), -1);
    EXPECT_EQ(MySerial::nwrite("\x57\xAB", 2), 0);
    // Read at 9600, read at 115200 (the chip, still at 9600, never hears
    // it), read at 9600 again.
    EXPECT_EQ(chip_->Commands(0x08).size(), 2u) << output_;
    EXPECT_NE(output_.find("---115200 ch9329 not echo---"), std::string::npos);
}

TEST_F(ChipSetupTest, LongAnswerIsNoParameterAnswer) {
    chip_ = std::make_unique<FakeCh9329>(*line_, 115200);
    chip_->SetParameterAnswerExtra(1);
    Settings()->SetConfig(SoftwareConfig::kBaudRate, "115200");
    openPort();
    unsigned char data[64];
    EXPECT_EQ(ch9329Rata(data), 0);
    chip_->SetParameterAnswerExtra(0);
    EXPECT_EQ(ch9329Rata(data), 1);
    EXPECT_EQ(getRate(data, 56), 115200);
}

TEST_F(ChipSetupTest, ProbeGivesUpWithoutAChip) {
    Settings()->SetConfig(SoftwareConfig::kBaudRate, "9600");
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::thread counter([&] {
        while (!stop) {
            std::vector<uint8_t> got = line_->Read(64, 20);
            for (size_t i = 0; i + 5 < got.size() + 1 && got.size() >= 6; ++i)
                if (got[i] == 0x57 && i + 3 < got.size() && got[i + 3] == 0x08) ++requests;
        }
    });
    EXPECT_EQ(setCh9329(), 0);
    stop = true;
    counter.join();
    EXPECT_EQ(requests.load(), kMaxParameterReads);
}

TEST_F(ChipSetupTest, LockQueryReadsTheLedByte) {
    chip_ = std::make_unique<FakeCh9329>(*line_, 115200);
    Settings()->SetConfig(SoftwareConfig::kBaudRate, "115200");
    openPort();
    for (unsigned leds = 0; leds < 8; ++leds) {
        SCOPED_TRACE(leds);
        chip_->SetLeds(leds);
        bool caps = !(leds & 2), num = !(leds & 1), scroll = !(leds & 4);
        EXPECT_TRUE(queryKeyLock(&caps, &num, &scroll));
        EXPECT_EQ(num, (leds & 1) != 0);
        EXPECT_EQ(caps, (leds & 2) != 0);
        EXPECT_EQ(scroll, (leds & 4) != 0);
    }
    chip_->SetSilent(true);
    bool caps = true, num = true, scroll = true;
    EXPECT_FALSE(queryKeyLock(&caps, &num, &scroll));
    EXPECT_FALSE(caps || num || scroll);
}

// The older set-up helpers that nothing calls: one parameter read decides.
TEST_F(ChipSetupTest, OlderSpeedSettingTakesOneRead) {
    const struct {
        const char* what;
        int chipBaud;
        const char* stored;
        int extra;  // bytes after the parameter answer
        int result;
        const char* wantStored;
        size_t writes, resets;
    } cases[] = {
        {"chip at 9600 is rewritten", 9600, "9600", 0, 1, "115200", 1, 0},
        {"chip at 115200 is left alone", 115200, "115200", 0, 1, "115200", 0, 0},
        {"a garbled answer resets the chip", 115200, "115200", 1, 0, "9600", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshChip(c.chipBaud);
        chip_->SetParameterAnswerExtra(c.extra);
        Settings()->SetConfig(SoftwareConfig::kBaudRate, c.stored);
        openPort();
        EXPECT_EQ(timeSetCH9329BaudRate(), c.result);
        EXPECT_EQ(Baud(), c.wantStored);
        EXPECT_NE(root_.ReadFile("/tolvane.ini").find(std::string("\nbuad_rate=") + c.wantStored + "\n"),
                  std::string::npos)
            << "saved";
        EXPECT_EQ(chip_->Commands(0x09).size(), c.writes);
        EXPECT_EQ(chip_->Commands(0x0F).size(), c.resets);
    }
}

TEST_F(ChipSetupTest, ParameterAndResetQueriesEndWithoutAnAnswer) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent chip" : "answering chip");
        FreshChip(115200);
        chip_->SetSilent(silent);
        Settings()->SetConfig(SoftwareConfig::kBaudRate, "115200");
        testing::internal::CaptureStdout();
        int byte8 = getKvmBaudRate();
        output_ = testing::internal::GetCapturedStdout();
        EXPECT_GE(MySerial::fd(), 0) << "the port was opened";
        EXPECT_EQ(chip_->Commands(0x08).size(), 1u);
        // 115200 is 00 01 C2 00: byte 8 is its top byte.
        EXPECT_EQ(byte8, silent ? -1 : 0);
        EXPECT_EQ(output_.find("get CH9329 BaudRate==0\n") != std::string::npos, !silent);
        EXPECT_EQ(resetCH9329(), !silent);
        EXPECT_EQ(chip_->Commands(0x0F).size(), 1u);
    }
}

TEST_F(ChipSetupTest, InfoQueryKeepsToItsAnswerAndRestoresTheLine) {
    const struct {
        const char* what;
        bool silent;
        size_t junk;  // bytes already waiting on the line
        bool result;
    } cases[] = {
        {"answer", false, 0, true},
        {"no answer", true, 0, false},
        {"a flood before the answer", false, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshChip(115200);
        chip_->SetSilent(c.silent);
        chip_->SetLeds(5);
        Settings()->SetConfig(SoftwareConfig::kBaudRate, "115200");
        openPort();
        if (c.junk) {
            ASSERT_TRUE(line_->Write(std::string(c.junk, '\x55').data(), c.junk));
        }
        // The stored speed changed behind the open line: the query puts the
        // stored settings back on it.
        Settings()->SetConfig(SoftwareConfig::kBaudRate, "57600");
        EXPECT_EQ(cmd_get_info(), c.result);
        // (With the flood the line is set again at once, and the request may
        // never leave it: whether the chip heard it is no matter there.)
        if (!c.junk) {
            EXPECT_EQ(chip_->Commands(0x01).size(), 1u);
        }
        EXPECT_EQ(line_->Baud(), 57600);
    }
}

TEST_F(PartsTest, SingleSerialReadTakesAtMostElevenBytes) {
    PtyLine line("/dev/ttyAMA3");
    ASSERT_TRUE(line.ok());
    MySerial::open_port(MySerial::KUART3);
    ASSERT_TRUE(MySerial::set_opt(115200, 8, 1, 'N', 10, 1));
    ASSERT_TRUE(line.Write(std::string(20, 'a').data(), 20));
    unsigned char buf[64];
    const struct {
        int capacity;
        int want;
    } cases[] = {{64, 11}, {4, 4}, {0, 0}, {64, 5}, {64, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        memset(buf, 0, sizeof buf);
        EXPECT_EQ(serialRead(buf, c.capacity), c.want);
        EXPECT_EQ(buf[c.want], 0) << "nothing past what was read";
    }
    MySerial::close_port();
    EXPECT_EQ(serialRead(buf, 11), -1);
}

// ---- Helpers of the main module ----

TEST_F(PartsTest, NewUserByTheWordItBeginsWith) {
    const struct {
        std::vector<std::string> datagrams;
        int want;
    } cases[] = {
        {{"root"}, 0},
        {{"guest", "admin", "admn:1"}, 1},
        {{"use", "user=x"}, 2},
        {{"roo", "Root"}, -1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagrams.empty() ? "silence" : c.datagrams.back());
        UDPSocket server;
        ASSERT_GE(server.CreateUDPServer(0, 1, true, true), 0);
        sockaddr_in self{};
        socklen_t len = sizeof self;
        getsockname(server.GetSocket(), reinterpret_cast<sockaddr*>(&self), &len);
        box::testing::UdpPeer peer("127.0.0.1", 0);
        for (const auto& d : c.datagrams) peer.SendTo("127.0.0.1", ntohs(self.sin_port), d);
        EXPECT_EQ(judgeNewUser(&server), c.want);
    }
    EXPECT_EQ(judgeNewUser(nullptr), -1);
    EXPECT_EQ(delaytime(37), 37);
}

}  // namespace
}  // namespace tolvane
