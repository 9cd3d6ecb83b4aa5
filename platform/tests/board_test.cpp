// The board behind the display timing: one oscillator per root, bent by the
// DAC (through spidev or the GPIO pins), the display sync devices that follow
// it, and the physical register access library.

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "board_regs.h"
#include "box_root.h"
#include "devices.h"
#include "mpp_core.h"
#include "sim_registers.h"
#include "testing/temp_root.h"

namespace {

using platform::VsyncRecord;

int64_t RecordNs(const VsyncRecord& r) { return static_cast<int64_t>(r.sec) * 1000000000LL + r.usec * 1000LL; }

class BoardTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        platform::ReloadBoard();
        platform::ClearRegisters();
        platform::ClearDeviceJournal();
    }
};

TEST_F(BoardTest, DacBendsThePeriodFromTheNextSyncOnAndSyncsPastKeepTheirTimes) {
    root_.WriteFile("/.box/board.json", R"({"oscillator":{"offset_ppm":10,"ppm_per_step":4,"center":512}})");
    platform::SetOscillatorRate(60);
    EXPECT_DOUBLE_EQ(platform::OscillatorPpm(), 10.0);
    int64_t now = platform::RealtimeNs();
    platform::OscillatorSync before = platform::LastSync(now);
    const int64_t nominal = 1000000000LL / 60;
    int64_t period = platform::SyncTimeNs(before.number + 1) - before.timeNs;
    EXPECT_NEAR(period, nominal / (1 + 10e-6), 2);

    platform::SetOscillatorDac(612);  // +400 ppm
    EXPECT_EQ(platform::OscillatorDac(), 612);
    EXPECT_DOUBLE_EQ(platform::OscillatorPpm(), 410.0);
    // The count goes on from the syncs already past; the next ones come at
    // the bent period.
    platform::OscillatorSync after = platform::LastSync(platform::RealtimeNs());
    EXPECT_GE(after.number, before.number);
    EXPECT_LE(after.timeNs, platform::RealtimeNs());
    int64_t bent = platform::SyncTimeNs(after.number + 101) - platform::SyncTimeNs(after.number + 1);
    EXPECT_NEAR(bent / 100.0, nominal / (1 + 410e-6), 2);
    EXPECT_NEAR(platform::SyncTimeNs(after.number + 1) - after.timeNs, nominal / (1 + 410e-6), 2);

    platform::SetOscillatorDac(5000);  // limited like the part
    EXPECT_EQ(platform::OscillatorDac(), 1023);
    platform::SetOscillatorDac(-3);
    EXPECT_EQ(platform::OscillatorDac(), 1);
}

// A display thread may go on reading syncs after its test's temporary root
// was removed, or while it is being removed; the oscillator then keeps its
// state in the process and never makes the removed folders again.
TEST(OscillatorRootTest, RemovedFoldersAreNotMadeAgainByLaterReaders) {
    struct Case {
        const char* what;
        const char* removed;  // box path removed after first use; "" the whole root
    };
    const Case cases[] = {
        {"root removed", ""},
        {"removal under way: the state folder gone, the root not yet", "/.box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box::testing::TempRoot root;
        platform::LastSync(platform::RealtimeNs());
        ASSERT_TRUE(root.Exists("/.box/oscillator"));
        const std::string removed = root.Host(c.removed);
        std::filesystem::remove_all(removed);
        ASSERT_FALSE(std::filesystem::exists(removed));
        // The oscillator looks at its file again about once a second: read
        // on well past that.
        const int64_t until = platform::RealtimeNs() + 3000000000LL;
        while (platform::RealtimeNs() < until) {
            platform::LastSync(platform::RealtimeNs());
            platform::OscillatorRate();
            ASSERT_FALSE(std::filesystem::exists(removed)) << removed;
            usleep(20000);
        }
    }
}

// The display program and the clock program of one box run as two processes
// on two devices: they must count the same syncs at the same times.
TEST_F(BoardTest, ProcessesOfOneRootSeeTheSameSyncNumbersAndTimes) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipefd[0]);
        int fd = platform::DeviceOpen("/dev/interrupt16", O_RDONLY);
        for (int i = 0; i < 6 && fd >= 0; ++i) {
            VsyncRecord r{};
            if (read(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) break;
            if (write(pipefd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) break;
        }
        _exit(0);
    }
    close(pipefd[1]);
    int fd = platform::DeviceOpen("/dev/interrupt0", O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<VsyncRecord> mine;
    for (int i = 0; i < 10; ++i) {
        VsyncRecord r{};
        ASSERT_EQ(read(fd, &r, sizeof r), static_cast<ssize_t>(sizeof r));
        mine.push_back(r);
    }
    platform::DeviceClose(fd);
    std::vector<VsyncRecord> theirs;
    VsyncRecord r{};
    while (read(pipefd[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) theirs.push_back(r);
    close(pipefd[0]);
    waitpid(child, nullptr, 0);
    ASSERT_FALSE(theirs.empty());
    // Where the two processes read the same sync they agree on its number;
    // and every record, the other process's too, is numbered as the shared
    // oscillator numbers its time.
    for (const VsyncRecord& m : mine) EXPECT_EQ(platform::LastSync(RecordNs(m) + 1000).number % 60, m.frame_num);
    for (const VsyncRecord& t : theirs) {
        EXPECT_LT(t.frame_num, 60u);
        for (const VsyncRecord& m : mine) {
            if (RecordNs(m) / 1000 == RecordNs(t) / 1000) { EXPECT_EQ(m.frame_num, t.frame_num); }
        }
        // Every sync's number follows from its time on the shared oscillator.
        EXPECT_EQ(platform::LastSync(RecordNs(t) + 1000).number % 60, t.frame_num);
    }
}

TEST_F(BoardTest, NonBlockingDisplayReadGivesTheLastSyncAtOnce) {
    int fd = platform::DeviceOpen("/dev/interrupt16", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    VsyncRecord a{}, b{};
    ASSERT_EQ(platform::DeviceRead(fd, &a, sizeof a), static_cast<ssize_t>(sizeof a));
    int64_t now = platform::RealtimeNs();
    EXPECT_LE(RecordNs(a), now);
    EXPECT_GT(RecordNs(a), now - 2 * 1000000000LL / 60);
    ASSERT_EQ(platform::DeviceRead(fd, &b, sizeof b), static_cast<ssize_t>(sizeof b));
    EXPECT_GE(RecordNs(b), RecordNs(a));
    // A plain read of the same descriptor never waits either.
    VsyncRecord c{};
    ssize_t n = read(fd, &c, sizeof c);
    EXPECT_TRUE(n == 0 || n == static_cast<ssize_t>(sizeof c));
    platform::DeviceClose(fd);
}

TEST_F(BoardTest, FifoUnderTheRootStandsInForTheSyncDevice) {
    box::MakeBoxDirs("/dev");
    ASSERT_EQ(mkfifo(root_.Host("/dev/interrupt16").c_str(), 0600), 0);
    int writer = open(root_.Host("/dev/interrupt16").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    int fd = platform::DeviceOpen("/dev/interrupt16", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    VsyncRecord r{};
    EXPECT_EQ(platform::DeviceRead(fd, &r, sizeof r), -1);  // nothing written yet
    VsyncRecord w{7, 1234, 5678};
    ASSERT_EQ(write(writer, &w, sizeof w), static_cast<ssize_t>(sizeof w));
    ASSERT_EQ(platform::DeviceRead(fd, &r, sizeof r), static_cast<ssize_t>(sizeof r));
    EXPECT_EQ(r.frame_num, 7u);
    EXPECT_EQ(r.sec, 1234);
    EXPECT_EQ(r.usec, 5678);
    platform::DeviceClose(fd);
    close(writer);
}

TEST_F(BoardTest, SpidevAnswersSetUpRequestsJournalsTransfersAndFeedsTheDac) {
    int fd = platform::DeviceOpen("/dev/spidev0.1", O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t mode = SPI_MODE_0, bits = 8;
    uint32_t speed = 15000000;
    EXPECT_EQ(platform::DeviceIoctl(fd, SPI_IOC_WR_MODE, &mode), 0);
    EXPECT_EQ(platform::DeviceIoctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits), 0);
    EXPECT_EQ(platform::DeviceIoctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed), 0);
    speed = 0;
    EXPECT_EQ(platform::DeviceIoctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &speed), 0);
    EXPECT_EQ(speed, 15000000u);
    bits = 3;
    EXPECT_EQ(platform::DeviceIoctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits), -1);

    uint8_t tx[2] = {0x2A, 0x30}, rx[2] = {0xFF, 0xFF};
    spi_ioc_transfer tr{};
    tr.tx_buf = reinterpret_cast<uintptr_t>(tx);
    tr.rx_buf = reinterpret_cast<uintptr_t>(rx);
    tr.len = 2;
    tr.cs_change = 1;
    EXPECT_EQ(platform::DeviceIoctl(fd, SPI_IOC_MESSAGE(1), &tr), 2);
    EXPECT_EQ(rx[0], 0);
    EXPECT_EQ(platform::OscillatorDac(), 0x2A3);
    auto journal = platform::SpiJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].path, "/dev/spidev0.1");
    EXPECT_EQ(journal[0].tx, std::vector<uint8_t>({0x2A, 0x30}));
    EXPECT_EQ(journal[0].cs_change, 1);
    EXPECT_EQ(root_.ReadFile("/.box/spi.log"), "/dev/spidev0.1 2a 30\n");

    tr.len = 0x7FFFFFFF;  // a length no buffer has
    EXPECT_EQ(platform::DeviceIoctl(fd, SPI_IOC_MESSAGE(1), &tr), -1);
    platform::DeviceClose(fd);
}

TEST_F(BoardTest, GpioDacModelTakesDinAtEachClockPulseBetweenSynLowAndHigh) {
    root_.WriteFile("/.box/board.json",
                    R"({"dac_gpio":{"syn":["0x12190004",1],"clk":["0x12190008",2],"din":["0x12190010",4]}})");
    auto frame = [](uint32_t word, int bits) {
        SAMPLE_SYS_SetReg(0x12190008, 2);
        SAMPLE_SYS_SetReg(0x12190004, 0);
        for (int i = 0; i < bits; ++i) {
            SAMPLE_SYS_SetReg(0x12190010, (word & 0x8000) ? 4 : 0);
            SAMPLE_SYS_SetReg(0x12190008, 2);
            SAMPLE_SYS_SetReg(0x12190008, 0);
            word <<= 1;
        }
        SAMPLE_SYS_SetReg(0x12190004, 1);
        SAMPLE_SYS_SetReg(0x12190008, 2);
    };
    frame(700u << 4, 16);
    EXPECT_EQ(platform::OscillatorDac(), 700);
    frame(300u << 4, 15);  // a short frame is not a word
    EXPECT_EQ(platform::OscillatorDac(), 700);
}

TEST_F(BoardTest, MemmapKeepsOneMappingPerRangeAndOpensDevMemOnce) {
    TMMAP_Node_t* head = pTMMAPNode;
    auto count = [] {
        int n = 0;
        for (TMMAP_Node_t* p = pTMMAPNode; p; p = p->next) ++n;
        return n;
    };
    int before = count();
    EXPECT_EQ(set_reg(0x12150400, 0x55), 0x55u);
    EXPECT_EQ(set_reg(0x12150040, 0x10), 0x10u);  // same page: no new mapping
    EXPECT_EQ(get_reg(0x12150400), 0x55u);
    EXPECT_EQ(count(), before + 1);
    EXPECT_LE(platform::DeviceOpens("/dev/mem"), 1);
    (void)head;

    // 32 bytes from 16 before a page end: two pages.
    char* p = static_cast<char*>(memmap(0x13000FF0, 32));
    ASSERT_NE(p, nullptr);
    TMMAP_Node_t* last = pTMMAPNode;
    while (last->next) last = last->next;
    EXPECT_EQ(last->Start_P, 0x13000000u);
    EXPECT_EQ(last->length, 8192u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p), last->Start_V + 0xFF0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(memmap(0x13000000, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "memmap():size can't be zero!\n");
}

TEST_F(BoardTest, RegisterAccessWithoutAMappingTouchesNothing) {
    platform::PresetRegister(0x14000010, 0x1234);
    mpp::InjectError("mmap /dev/mem", -1, 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(set_reg(0x14000010, 0x99), 0u);
    EXPECT_EQ(get_reg(0x14000010), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("memmap():mmap @ 0x14000000 error!"), std::string::npos) << out;
    EXPECT_TRUE(platform::RegisterTrace().empty());
    EXPECT_EQ(platform::PeekRegister(0x14000010), 0x1234u);
    mpp::ClearInjectedErrors();
}

}  // namespace
