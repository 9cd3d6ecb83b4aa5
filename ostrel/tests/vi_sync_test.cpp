// Capture-timing sync and the frame-clock id: the datagrams between
// encoders on loopback, the registers they set, the clock-state segment and
// the sync status file.

#include "media/vi_sync.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devices.h"
#include "settings/global.h"
#include "interface_names.h"
#include "settings_fixture.h"
#include "sim_registers.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "media/media_state.h"
#include "shell/shell_state.h"

namespace {

using box::testing::UdpPeer;

template <typename F>
bool WaitUntil(F done, int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

uint32_t FrameOf(const std::string& datagram) {
    uint32_t v = 0;
    if (datagram.size() >= 12) memcpy(&v, datagram.data() + 8, 4);
    return v;
}

TEST(ViSyncDatagram, TagRecordAndZeroPadding) {
    const KoData record = {42, 1700000000, 123456};
    uint8_t d[kViSyncBytes];
    memset(d, 0xAA, sizeof(d));
    BuildViSyncDatagram(record, 60, 60, d);
    const uint8_t expected[kViSyncBytes] = {'v', 'a', 'r', 'n', 'e', 0, 0, 0, 42, 0, 0, 0,
                                           0x00, 0xF1, 0x53, 0x65, 0x40, 0xE2, 0x01, 0x00, 0};
    EXPECT_EQ(0, memcmp(d, expected, sizeof(d)));
}

TEST(ViSyncDatagram, FrameThinning) {
    struct Row {
        int capture, stream;
        uint32_t frame, sent;
    } rows[] = {
        {60, 30, 1, 255}, {60, 30, 2, 2},  {60, 30, 59, 255}, {60, 60, 1, 1}, {60, 60, 2, 2},
        {50, 30, 1, 1},   {50, 30, 3, 3},  {60, 20, 3, 3},    {60, 20, 4, 255}, {60, 0, 1, 1},
    };
    for (const Row& r : rows) {
        uint8_t d[kViSyncBytes];
        BuildViSyncDatagram(KoData{r.frame, 0, 0}, r.capture, r.stream, d);
        uint32_t sent;
        memcpy(&sent, d + 8, 4);
        EXPECT_EQ(sent, r.sent) << r.capture << "/" << r.stream << " frame " << r.frame;
    }
}

TEST(ViSyncMaster, WholeAddressesOnly) {
    struct Row {
        const char* sender;
        const char* master;
        bool accepted;
    } rows[] = {
        {"10.0.0.1", "10.0.0.1", true},     {"10.0.0.1", "10.0.0.12", false}, {"0.0.0.1", "10.0.0.1", false},
        {"192.168.1.5", "127.0.0.1", true}, {"10.0.0.1", "", false},          {"10.0.0.7", "10.0.0.3,10.0.0.7", true},
    };
    for (const Row& r : rows) EXPECT_EQ(FromTimingMaster(r.sender, r.master), r.accepted) << r.sender << " / " << r.master;
}

TEST(FrameId, FromVsyncCountAndClockState) {
    struct Row {
        uint32_t n;
        int32_t delta;
        uint32_t m1, m2;
        int id;
    } rows[] = {
        // {swing 100, delta 5, m1 1, m2 2}: (2 x (n + 65)) mod 60
        {0, 5, 1, 2, 10}, {1, 5, 1, 2, 12}, {25, 5, 1, 2, 0}, {59, 5, 1, 2, 8},
        // A clock master: the local count.
        {0, 0, 1, 1, 0}, {59, 0, 1, 1, 59}, {60, 0, 1, 1, 0}, {4000000000u, 0, 1, 1, 40},
        {7, 0, 2, 1, 3},
        // A delta below -60 still gives an id of 0..59.
        {0, -70, 1, 1, 50}, {3, -200, 1, 2, 26},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FrameIdOf(r.n, r.delta, r.m1, r.m2), r.id) << r.n << " " << r.delta << " " << r.m1 << " " << r.m2;
}

class SyncFileTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ResetOstrelState();
        ASSERT_TRUE(root_.WriteFile("/tmp/.keep", ""));
    }
    std::string Sync() const { return root_.Exists("/tmp/sync") ? root_.ReadFile("/tmp/sync") : "<none>"; }
};

TEST_F(SyncFileTest, SynStateDetectCases) {
    struct Row {
        bool synced;
        unsigned stall;
        int swing;
        bool fileBefore;
        bool result;
        const char* file;
    } rows[] = {
        {false, 0, 100, false, true, "1"},       {false, 0, -199, false, true, "1"},
        {false, 0, 200, false, false, "<none>"}, {false, 0, 200, true, false, "0"},
        {true, 1200, 0, true, false, "0"},       {true, 1199, 0, true, true, "0"},
        {true, 0, 20000, true, false, "0"},      {true, 0, -15361, true, false, "0"},
        {true, 0, 15330, true, true, "0"},       {true, 0, 100, false, false, "<none>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.synced << " " << r.stall << " " << r.swing);
        unlink(root_.Host("/tmp/sync").c_str());
        if (r.fileBefore) root_.WriteFile("/tmp/sync", "0");
        EXPECT_EQ(SynStateDetect(r.synced, r.stall, r.swing), r.result);
        EXPECT_EQ(Sync(), r.file);
    }
}

// The threads, each with its run flag, against the platform's devices.
class ViSyncThreadsTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        ResetOstrelState();
        platform::ClearRegisters();
        box::SetInterfaceName("eth0", "lo");
        RemoveSegment();
    }
    void TearDown() override {
        g_media.g_viMulticastsync_running = false;
        g_media.g_tickrunning = false;
        // A thread waiting for an interrupt sees its flag at the next one.
        for (std::thread& t : threads_) {
            while (!Ended(t)) {
                platform::StepVsync(platform::VsyncLine::kCapture);
                platform::StepVsync(platform::VsyncLine::kDisplay);
                if (fifo_ >= 0) {
                    KoData k{0, 0, 0};
                    ssize_t ignored = write(fifo_, &k, sizeof k);
                    (void)ignored;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            t.join();
        }
        if (fifo_ >= 0) close(fifo_);
        platform::SetVsyncManual(false);
        g_media.g_viMulticastsync_running = true;
        g_media.g_tickrunning = true;
        RemoveSegment();
    }
    void Start(void* (*body)(void*)) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        done_.push_back(done);
        threads_.emplace_back([body, done] {
            body(nullptr);
            *done = true;
        });
    }
    bool Ended(const std::thread& t) {
        for (size_t i = 0; i < threads_.size(); ++i)
            if (&threads_[i] == &t) return *done_[i];
        return true;
    }
    static void RemoveSegment() {
        int id = shmget(kClockStateKey, 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    static uint32_t Reg(uint32_t addr) { return platform::PeekRegister(addr); }
    static bool Written(uint32_t addr, uint32_t value) {
        for (const platform::RegisterAccess& a : platform::RegisterTrace())
            if (a.op == 'W' && a.addr == addr && a.value == value) return true;
        return false;
    }

    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<std::atomic<bool>>> done_;
    int fifo_ = -1;
};

TEST_F(ViSyncThreadsTest, MasterSendsEachInterruptToEverySlaveSyncTimeTimes) {
    UdpPeer slave2("127.0.0.2", 49067);
    UdpPeer slave3("127.0.0.3", 49067);
    ASSERT_TRUE(slave2.bound() && slave3.bound());
    g_params.vi_master = true;
    g_params.vi_sync_time = 3;
    g_params.ip_num = 2;
    SetParamText(g_params.ip_map[0], sizeof(g_params.ip_map[0]), "127.0.0.2");
    SetParamText(g_params.ip_map[1], sizeof(g_params.ip_map[1]), "127.0.0.3");
    g_params.viParam.vi_frame_rate = 60;
    g_params.viParam.dst_frame_rate[0] = 30;
    platform::SetVsyncManual(true);
    Start(ViMulticastClient);
    // The client waits on the device; each interrupt gives 3 datagrams to
    // each slave, and odd frames go out as 255.
    std::vector<uint32_t> frames2, frames3;
    for (int step = 0; step < 50 && frames2.size() < 6; ++step) {
        platform::StepVsync(platform::VsyncLine::kCapture);
        std::string d;
        while (slave2.Recv(&d, step < 49 ? 200 : 5000)) {
            ASSERT_EQ(d.size(), kViSyncBytes);
            EXPECT_EQ(d.substr(0, 6), std::string("varne\0", 6));
            frames2.push_back(FrameOf(d));
        }
        while (slave3.Recv(&d, 50)) frames3.push_back(FrameOf(d));
    }
    ASSERT_GE(frames2.size(), 6u);
    // Whole interrupts: the counts per slave are multiples of 3 and equal.
    EXPECT_EQ(frames2.size() % 3, 0u);
    EXPECT_EQ(frames2, frames3);
    for (size_t i = 0; i + 2 < frames2.size(); i += 3) {
        EXPECT_EQ(frames2[i], frames2[i + 1]);
        EXPECT_EQ(frames2[i], frames2[i + 2]);
        EXPECT_TRUE(frames2[i] == 255 || frames2[i] % 2 == 0) << frames2[i];
    }
    bool skipped = false;
    for (uint32_t f : frames2) skipped |= f == 255;
    EXPECT_TRUE(skipped);
}

TEST_F(ViSyncThreadsTest, SlaveAppliesDatagramsOfItsMasterOnly) {
    SetParamText(g_params.masterIP, sizeof(g_params.masterIP), "127.0.0.5");
    Start(ViMulticastServer);
    UdpPeer master("127.0.0.5", 0);
    UdpPeer other("127.0.0.55", 0);
    auto datagram = [](uint32_t frame) {
        uint8_t d[kViSyncBytes];
        BuildViSyncDatagram(KoData{frame, 0, 0}, 60, 60, d);
        return std::string(reinterpret_cast<char*>(d), sizeof(d));
    };
    ASSERT_TRUE(WaitUntil([&] {
        master.SendTo("127.0.0.1", 49067, datagram(11));
        return Reg(kViSyncRegister) == 11;
    }));
    other.SendTo("127.0.0.1", 49067, datagram(22));
    master.SendTo("127.0.0.1", 49067, std::string("nothing here at all!!"));
    master.SendTo("127.0.0.1", 49067, datagram(33));
    ASSERT_TRUE(WaitUntil([&] { return Reg(kViSyncRegister) == 33; }));
    EXPECT_FALSE(Written(kViSyncRegister, 22));
    EXPECT_FALSE(Written(kViSyncRegister, 0));

    // "127.0.0.1" among the master addresses takes any sender.
    SetParamText(g_params.masterIP, sizeof(g_params.masterIP), "127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] {
        other.SendTo("127.0.0.1", 49067, datagram(44));
        return Reg(kViSyncRegister) == 44;
    }));
}

TEST_F(ViSyncThreadsTest, DefaultSettingsLoopTheMastersDatagramsIntoItsOwnRegister) {
    ostrel_testing::StartSettings(root_, "", "KTPB2301fd_100_V1");
    ASSERT_TRUE(g_params.vi_master);
    Start(ViMulticastServer);
    Start(ViMulticastClient);
    ASSERT_TRUE(WaitUntil([&] {
        for (const platform::RegisterAccess& a : platform::RegisterTrace())
            if (a.op == 'W' && a.addr == kViSyncRegister) return true;
        return false;
    }));
}

TEST_F(ViSyncThreadsTest, FrameIdsFromTheClockSegment) {
    mkdir(root_.Host("/dev").c_str(), 0755);
    ASSERT_EQ(mkfifo(root_.Host("/dev/interrupt2").c_str(), 0600), 0);
    fifo_ = open(root_.Host("/dev/interrupt2").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo_, 0);
    root_.WriteFile("/tmp/sync", "1");  // left by an earlier run
    Start(GetTimeTick);
    auto vsync = [this](uint32_t n) {
        KoData k{n, 0, 0};
        ASSERT_EQ(write(fifo_, &k, sizeof k), static_cast<ssize_t>(sizeof k));
    };
    // The segment is made 0664 and seeded.
    int shmid = -1;
    ASSERT_TRUE(WaitUntil([&] { return (shmid = shmget(kClockStateKey, 0, 0)) >= 0; }));
    ASSERT_TRUE(WaitUntil([&] { return !root_.Exists("/tmp/sync"); }));
    shmid_ds ds{};
    ASSERT_EQ(shmctl(shmid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0664u);
    EXPECT_EQ(ds.shm_segsz, 32u);
    TransMit* state = static_cast<TransMit*>(shmat(shmid, nullptr, 0));
    ASSERT_NE(state, reinterpret_cast<TransMit*>(-1));
    ASSERT_TRUE(WaitUntil([&] { return state->clock_swing_sum == 50000; }));
    EXPECT_EQ(state->tick_delta, 0);
    EXPECT_EQ(state->m1, 1u);
    EXPECT_EQ(state->m2, 1u);

    // Not yet in step (swing 50000): the local count.
    vsync(7);
    ASSERT_TRUE(WaitUntil([&] { return g_media.glFrameID == 7; }));
    EXPECT_FALSE(root_.Exists("/tmp/sync"));

    // In step: the slave's delta and factors.
    *state = TransMit{100, 5, 1, 2, {}};
    for (uint32_t n : {20u, 21u, 22u}) {
        vsync(n);
        const int id = static_cast<int>((2 * (n + 65)) % 60);
        ASSERT_TRUE(WaitUntil([&] { return g_media.glFrameID == id && Reg(kFrameIdRegister) == static_cast<uint32_t>(id); }))
            << n;
    }
    EXPECT_EQ(root_.ReadFile("/tmp/sync"), "1");
    shmdt(state);
}

TEST_F(ViSyncThreadsTest, ClockMasterFollowsItsOwnCount) {
    mkdir(root_.Host("/dev").c_str(), 0755);
    ASSERT_EQ(mkfifo(root_.Host("/dev/interrupt2").c_str(), 0600), 0);
    fifo_ = open(root_.Host("/dev/interrupt2").c_str(), O_RDWR | O_CLOEXEC);
    g_params.gb_master = true;
    Start(GetTimeTick);
    for (uint32_t n : {3u, 59u, 60u, 125u}) {
        KoData k{n, 0, 0};
        ASSERT_EQ(write(fifo_, &k, sizeof k), static_cast<ssize_t>(sizeof k));
        ASSERT_TRUE(WaitUntil([&] { return Reg(kFrameIdRegister) == n % 60 && g_media.glFrameID == static_cast<int>(n % 60); }))
            << n;
    }
    EXPECT_FALSE(root_.Exists("/tmp/sync"));
    g_params.gb_master = false;
}

}  // namespace
