// The CH9329 set-up against a speed-aware chip on a pseudo-terminal: the
// speed probe and rewrite, the older set-up helpers, the lock query, the
// info query and the single serial read.

#include <atomic>
#include <cstring>
#include <thread>

#include "cmd_ch9329.h"
#include "testing/hid_chip.h"
#include "testing/pty_line.h"
#include "tolvane_unit_fixture.h"

namespace tolvane {
namespace {

using platform::testing::FakeCh9329;
using platform::testing::Frame;
using platform::testing::PtyLine;

class ChipSetupTest : public TolvaneUnitTest {
protected:
    void SetUp() override {
        TolvaneUnitTest::SetUp();
        // The probe's 1 s pauses pass at once.
        box::SetClock(&clock_);
        line_ = std::make_unique<PtyLine>("/dev/ttyAMA3");
        ASSERT_TRUE(line_->ok());
    }
    void TearDown() override {
        chip_.reset();
        line_.reset();
        TolvaneUnitTest::TearDown();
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

using ChipSerialReadTest = TolvaneUnitTest;

TEST_F(ChipSerialReadTest, OneReadTakesAtMostElevenBytes) {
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

}  // namespace
}  // namespace tolvane
