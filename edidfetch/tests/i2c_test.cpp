// The bit-banged bus against the monitor model on the simulated registers,
// in this process: what reaches the wire, what the transactions give back,
// and what the EDID read leaves in the custom EDID file.

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "command_runner.h"
#include "ddc_monitor.h"
#include "edid_maker.h"
#include "main.h"
#include "sim_registers.h"
#include "soft_i2c.h"
#include "testing/temp_root.h"

namespace {

using edid_test::Bytes;
using edid_test::MonitorEdid;
using Events = std::vector<std::string>;

void NoPause(unsigned) {}

class I2cTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        platform::ReloadBoard();
        platform::ClearRegisters();
        platform::ClearDdcBusEvents();
        SetI2cPause(NoPause);
        root_.WriteFile("/home/public/.keep", "");
    }
    void TearDown() override { SetI2cPause(nullptr); }

    void Monitor(const Bytes& edid) { ASSERT_TRUE(root_.WriteFile(platform::kDdcMonitorFile, edid_test::Text(edid))); }
    Bytes MonitorContents() const {
        std::string s = root_.ReadFile(platform::kDdcMonitorFile);
        return Bytes(s.begin(), s.end());
    }
    std::string StoredFile() const { return root_.ReadFile(kCustomEdidFile); }
    bool Stored() const { return root_.Exists(kCustomEdidFile); }

    // Everything the call prints.
    template <typename F>
    std::string Printed(F call) {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }
};

// One read as the wire shows it: start, device and word address, repeated
// start, read address, the bytes, stop.
Events ReadOnTheWire(uint8_t word, const Bytes& bytes) {
    char text[16];
    Events e = {"S", "W a0 ack"};
    std::snprintf(text, sizeof text, "W %02x ack", word);
    e.push_back(text);
    e.push_back("Sr");
    e.push_back("W a1 ack");
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(text, sizeof text, "R %02x %s", bytes[i], i + 1 < bytes.size() ? "ack" : "nack");
        e.push_back(text);
    }
    e.push_back("P");
    return e;
}

TEST_F(I2cTest, ReadAcknowledgesEveryByteButTheLastAndPrintsOneLinePerByte) {
    const Bytes edid = MonitorEdid(1);
    Monitor(edid);
    struct Row {
        uint8_t word;
        unsigned count;
        std::vector<unsigned> offsets;  // of the bytes expected
    } rows[] = {
        {0x10, 4, {0x10, 0x11, 0x12, 0x13}},
        {0x00, 1, {0x00}},
        // A sequential read wraps at the end of the device.
        {0xFE, 4, {0xFE, 0xFF, 0x00, 0x01}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        platform::ClearDdcBusEvents();
        Bytes expected;
        for (unsigned off : row.offsets) expected.push_back(edid[off]);
        Bytes buf(row.count, 0xEE);
        int status = -1;
        std::string out = Printed([&] { status = soft_i2c_read(0xA0, row.word, buf.data(), row.count); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(buf, expected);
        EXPECT_EQ(platform::DdcBusEvents(), ReadOnTheWire(row.word, expected));
        std::string lines;
        char line[32];
        for (unsigned i = 0; i < row.count; ++i) {
            std::snprintf(line, sizeof line, "i= %x, %x\n", i, expected[i]);
            lines += line;
        }
        EXPECT_EQ(out, lines);
    }
    // Lower-case hexadecimal without leading zeros.
    Bytes buf(4);
    EXPECT_EQ(Printed([&] { soft_i2c_read(0xA0, 0x10, buf.data(), 4); }), "i= 0, 1\ni= 1, 20\ni= 2, 1\ni= 3, 3\n");
    EXPECT_TRUE(platform::DdcSdaHigh());
    EXPECT_TRUE(platform::DdcSclHigh());
}

// The model is strict, so the test above holds the engine to its sequence.
TEST_F(I2cTest, ModelRefusesAReadThatBreaksTheSequence) {
    Monitor(MonitorEdid(0));
    struct Row {
        const char* what;
        std::vector<uint8_t> before;  // bytes of the first part
        bool stop;                    // a stop in place of the repeated start
    } rows[] = {
        {"stop between word address and read", {0xA0, 0x00}, true},
        {"read without a word address", {}, false},
        {"data written after the word address", {0xA0, 0x00, 0x55}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::ClearDdcBusEvents();
        int refused = Printed([&] {
                          soft_i2c_start();
                          for (uint8_t b : row.before) EXPECT_EQ(soft_i2c_write_byte(b), 0);
                          if (!row.before.empty()) {
                              if (row.stop) soft_i2c_stop();
                              soft_i2c_start();
                          }
                          EXPECT_EQ(soft_i2c_write_byte(0xA1), 1);
                          soft_i2c_stop();
                      }).find("\r\n Ack Error!\n\r Acknoledge Error") != std::string::npos;
        EXPECT_TRUE(refused);
        Events events = platform::DdcBusEvents();
        EXPECT_NE(std::find(events.begin(), events.end(), "W a1 nack"), events.end());
        EXPECT_EQ(events.back(), "P");
    }
}

TEST_F(I2cTest, RefusedAddressesGiveStatus30AndTheirMessages) {
    struct Row {
        const char* what;
        bool monitor;
        uint8_t device, word;
        std::vector<std::string> printed;
        std::vector<std::string> absent;
    } rows[] = {
        {"no monitor", false, 0xA0, 0x00,
         {"\r\n Ack Error!\n\r Acknoledge Error", "\n\r Rx device_addr Error - 0xa0"}, {"sub_addr", "i= "}},
        // The segment pointer takes only segments the device has.
        {"sub-address refused", true, 0x60, 0x05,
         {"\r\n Ack Error!\n\r Acknoledge Error", "\n\r Rx sub_addr Error - 0x60 0x 5"}, {"device_addr", "i= "}},
        // It cannot be read back.
        {"read address refused", true, 0x60, 0x01, {"\r\n Ack Error!\n\r Acknoledge Error"}, {"Rx ", "i= "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(root_.Host(platform::kDdcMonitorFile).c_str());
        if (row.monitor) Monitor(MonitorEdid(3));
        platform::ClearDdcBusEvents();
        Bytes buf(8, 0xEE);
        int status = -1;
        std::string out = Printed([&] { status = soft_i2c_read(row.device, row.word, buf.data(), 8); });
        EXPECT_EQ(status, 30);
        for (const std::string& s : row.printed) EXPECT_NE(out.find(s), std::string::npos) << out;
        for (const std::string& s : row.absent) EXPECT_EQ(out.find(s), std::string::npos) << out;
        EXPECT_EQ(buf, Bytes(8, 0xEE));
        EXPECT_EQ(platform::DdcBusEvents().back(), "P");
        EXPECT_TRUE(platform::DdcSdaHigh());
        EXPECT_TRUE(platform::DdcSclHigh());
    }
}

TEST_F(I2cTest, LinesAreOpenDrainWithPullUps) {
    for (bool monitor : {false, true}) {
        SCOPED_TRACE(monitor);
        std::remove(root_.Host(platform::kDdcMonitorFile).c_str());
        if (monitor) Monitor(MonitorEdid(0));
        hi_SetReg(kGpioDir, 0);
        EXPECT_NE(hi_GetReg(kSdaData), 0u);
        EXPECT_NE(hi_GetReg(kSclData), 0u);
        // An output pin with 0 in its data register holds its line low.
        hi_SetReg(kGpioDir, kSdaMask | kSclMask);
        hi_SetReg(kSdaData, 0);
        hi_SetReg(kSclData, 0);
        EXPECT_EQ(hi_GetReg(kSdaData), 0u);
        EXPECT_EQ(hi_GetReg(kSclData), 0u);
        // The bank's other pins keep their registers to themselves.
        hi_SetReg(kGpioDir, 0x07);
        EXPECT_EQ(hi_GetReg(kSdaData), kSdaMask);
        EXPECT_EQ(hi_GetReg(kGpioBank + 0x3FC) & 0xC0, 0xC0u);
        hi_SetReg(kGpioDir, 0);
    }
}

// The segment pointer holds for one transaction only.
TEST_F(I2cTest, SegmentReadsTheSecondSegmentOnce) {
    const Bytes edid = MonitorEdid(3);
    Monitor(edid);
    Bytes second(4), first(4);
    std::string out = Printed([&] {
        EXPECT_EQ(soft_i2c_read_segment(1, 0xA0, 0x00, second.data(), 4, 0x100), 0);
        EXPECT_EQ(soft_i2c_read(0xA0, 0x00, first.data(), 4), 0);
    });
    EXPECT_EQ(second, Bytes(edid.begin() + 256, edid.begin() + 260));
    EXPECT_EQ(first, Bytes(edid.begin(), edid.begin() + 4));
    EXPECT_NE(out.find("i= 100, 2\ni= 101, 3\n"), std::string::npos) << out;
}

TEST_F(I2cTest, WriteGives0Or10Or20) {
    struct Row {
        const char* what;
        bool monitor;
        uint8_t device, word;
        Bytes data;
        int status;
    } rows[] = {
        {"bytes written", true, 0xA0, 0x20, {0x11, 0x22, 0x33}, 0},
        {"segment pointer set", true, 0x60, 0x01, {}, 0},
        {"no monitor", false, 0xA0, 0x20, {0x11}, 10},
        {"segment the device lacks", true, 0x60, 0x09, {0x00}, 10},
        {"a second byte to the segment pointer", true, 0x60, 0x01, {0x00}, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(root_.Host(platform::kDdcMonitorFile).c_str());
        if (row.monitor) Monitor(MonitorEdid(3));
        int status = -1;
        Printed([&] { status = soft_i2c_write(row.device, row.word, row.data.data(), row.data.size()); });
        EXPECT_EQ(status, row.status);
    }
    // The bytes reached the EEPROM and read back.
    Monitor(MonitorEdid(3));
    const Bytes data = {0x11, 0x22, 0x33};
    ASSERT_EQ(soft_i2c_write(0xA0, 0x20, data.data(), data.size()), 0);
    const Bytes eeprom = MonitorContents();
    EXPECT_EQ(Bytes(eeprom.begin() + 0x20, eeprom.begin() + 0x23), data);
    Bytes back(3);
    Printed([&] { EXPECT_EQ(soft_i2c_read(0xA0, 0x20, back.data(), 3), 0); });
    EXPECT_EQ(back, data);
}

TEST_F(I2cTest, EdidReadStoresTheMonitorsBlocksForEveryExtensionCount) {
    for (uint8_t n = 0; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const Bytes edid = MonitorEdid(n);
        Monitor(edid);
        platform::ClearDdcBusEvents();
        platform::ClearRegisters();
        std::string out = Printed([] { EXPECT_EQ(get_custom_edid_from_out(), -1); });
        // Blocks 2 and 3 are the device's second segment, not the first
        // read again.
        EXPECT_EQ(StoredFile(), edid_test::Text(edid));

        // The pins were given to the GPIO and made outputs before the read.
        std::vector<platform::RegisterAccess> trace = platform::RegisterTrace();
        auto writes = [&](uint32_t addr) {
            return std::count_if(trace.begin(), trace.end(),
                                 [&](const platform::RegisterAccess& a) { return a.op == 'W' && a.addr == addr; });
        };
        EXPECT_GE(writes(0x120F02F0), 1);
        EXPECT_GE(writes(0x120F02EC), 1);
        EXPECT_EQ(platform::PeekRegister(0x120F02F0), 0u);
        EXPECT_EQ(platform::PeekRegister(0x120F02EC), 0u);
        // Between requests both lines are released.
        EXPECT_EQ(platform::PeekRegister(kGpioDir) & 0xC0, 0u);
        EXPECT_TRUE(platform::DdcSdaHigh());
        EXPECT_TRUE(platform::DdcSclHigh());

        // One line per byte read: the first segment whole, then what the
        // extension count still asks for, indexed as in the file.
        unsigned read = n < 2 ? 256 : 128 * (n + 1);
        EXPECT_EQ(static_cast<unsigned>(std::count(out.begin(), out.end(), '\n')), read);
        char last[32];
        unsigned lastByte = read - 1 < edid.size() ? edid[read - 1] : 0xFF;  // past the EDID: erased cells
        std::snprintf(last, sizeof last, "i= %x, %x\n", read - 1, lastByte);
        EXPECT_NE(out.find(last), std::string::npos) << last;

        Events events = platform::DdcBusEvents();
        bool segment = std::find(events.begin(), events.end(), "W 60 ack") != events.end();
        EXPECT_EQ(segment, n >= 2);
        // Every transaction ends with a not-acknowledged byte and a stop.
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            if (events[i + 1] == "P") {
                EXPECT_EQ(events[i].substr(5), "nack") << i;
            }
        }
    }
}

TEST_F(I2cTest, AnythingButAValidEdidLeavesTheOldFileAlone) {
    auto withBlock = [](Bytes edid, size_t at, uint8_t value, bool fix) {
        edid[at] = value;
        if (fix) edid_test::FixChecksum(edid, at / 128);
        return edid;
    };
    const Bytes fourExtensions = MonitorEdid(4);
    const Bytes twoExtensions = MonitorEdid(2);
    struct Row {
        const char* what;
        bool monitor;
        Bytes edid;
        std::string printed;
    } rows[] = {
        {"no monitor", false, {}, "Rx device_addr Error - 0xa0"},
        {"no header", true, withBlock(MonitorEdid(1), 0, 0xFF, true), ""},
        {"four extensions", true, fourExtensions, "more than 3"},
        {"base block checksum", true, withBlock(MonitorEdid(1), 40, 0x77, false), "block 0 checksum error"},
        {"last block checksum", true, withBlock(MonitorEdid(3), 3 * 128 + 20, 0x77, false), "block 3 checksum error"},
        // Two extensions claimed, but a device without a second segment.
        {"blocks missing", true, Bytes(twoExtensions.begin(), twoExtensions.begin() + 256), "Rx segment Error"},
    };
    const std::string old = "the EDID stored before";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(root_.WriteFile(kCustomEdidFile, old));
        std::remove(root_.Host(platform::kDdcMonitorFile).c_str());
        if (row.monitor) Monitor(row.edid);
        std::string out = Printed([] { get_custom_edid_from_out(); });
        EXPECT_EQ(StoredFile(), old);
        if (!row.printed.empty()) {
            EXPECT_NE(out.find(row.printed), std::string::npos) << out;
        }
        // No temporary file stays behind.
        std::vector<std::string> names;
        if (DIR* dir = opendir(root_.Host("/home/public").c_str())) {
            while (dirent* e = readdir(dir))
                if (e->d_name[0] != '.' || std::strcmp(e->d_name, ".keep") == 0) names.push_back(e->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".keep", "custom_edid.bin"}));
    }
}

TEST_F(I2cTest, NoFolderForTheFileWritesNothing) {
    Monitor(MonitorEdid(1));
    std::remove(root_.Host("/home/public/.keep").c_str());
    ASSERT_EQ(rmdir(root_.Host("/home/public").c_str()), 0);
    Printed([] { get_custom_edid_from_out(); });
    EXPECT_FALSE(root_.Exists("/home/public"));
}

TEST_F(I2cTest, SwitchCommandOfEachBoard) {
    struct Row {
        const char* board;
        const char* command;  // nullptr: none
    } rows[] = {
        {"KTPB23014d4_7010_V1", "/home/public/gpio 5_6 out high"},
        {"KTPA2301fd_300_V1", "/home/public/gpio 12_2 out high"},
        {"KTPA2301fd_300_V2", "/home/public/gpio 12_2 out high"},
        {"KTPB2301fd_100_V4", "/home/public/gpio 12_2 out high"},
        {"KTPB2301fa_100_V1", "/home/public/gpio 12_2 out high"},
        {"KTPA2301fa_100_V1", "/home/public/gpio 12_2 out high"},
        {"KTPA230240_100_V1", "/home/public/gpio 2_6 out high"},
        {"KTPB23015d_100_V2", "/home/public/gpio 0_1 out low"},
        {"KTPB23015d_100_V1", nullptr},
        {"KTPA2301fa_100_V1 ", nullptr},
        {"ktpa2301fa_100_v1", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.board);
        box::ClearCommandJournal();
        set_switch_gpio(row.board);
        std::vector<std::string> expected;
        if (row.command) expected.push_back(row.command);
        EXPECT_EQ(box::ReadCommandJournal(), expected);
    }
}

}  // namespace
