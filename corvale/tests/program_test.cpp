// The corvale program: its options, start-up and signals, the master loop on
// a FIFO-driven vsync device and the slave loop, through the real program
// under a temporary root (datagrams on loopback, the SPI journal, the shared
// memory segment of the clock state).

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvale_process.h"
#include "main.h"

#include "testing/skip_unless.h"

namespace {

using corvale_test::Bytes;
using corvale_test::CorvaleRootTest;
using corvale_test::NowUs;
using corvale_test::Peer;
using corvale_test::Process;
using corvale_test::Record;
using corvale_test::SyncFifo;

// ---- Options (the parser and the summary, in this process) ----

void ResetSettings() { g_options = Options{}; }

std::string Parse(std::vector<std::string> args) {
    ResetSettings();
    args.insert(args.begin(), "corvale");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    char group[kGroupTextSize];
    std::snprintf(group, sizeof group, "%s", kTickGroup);
    uint32_t port = kTickPort;
    testing::internal::CaptureStdout();
    ParseOptions(static_cast<int>(argv.size()), argv.data(), group, &port);
    PrintSummary(group, port);
    return testing::internal::GetCapturedStdout();
}

TEST(CorvaleOptions, ArgumentsAsTheSummaryShowsThem) {
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> expect;  // lines the output holds
        std::vector<std::string> absent;
    } rows[] = {
        {{},
         {"enModel: slave\n", "debug: 0\n", "master_rate: 512\n", "master_send_delay: 8000\n", "slave_offset: 80\n",
          "multicast_addr: 224.168.0.0\n", "multicast_port: 10101\n", "isAutoModel: 0\n", "isFine: 1\n"},
         {"invalid"}},
        {{"-r", "0"}, {"input '-r 0' is invalid\n", "master_rate: 512\n"}, {}},
        {{"-r", "abc"}, {"input '-r abc' is invalid\n", "master_rate: 512\n"}, {}},
        {{"-r", "2000"}, {"master_rate: 2000\n"}, {"invalid"}},
        {{"-e", "20000"}, {"MAX master senddelay\n", "master_send_delay: 16700\n"}, {}},
        {{"-e", "-5"}, {"OFF master senddelay\n", "master_send_delay: -1\n"}, {}},
        {{"-e", "16700"}, {"master_send_delay: 16700\n"}, {"MAX", "OFF"}},
        {{"-o"}, {"input -o is invalid\n", "slave_offset: 80\n"}, {}},
        {{"-o", "-300"}, {"slave_offset: -300\n"}, {}},
        {{"-x", "5", "-m", "master"}, {"enModel: master\n"}, {"invalid"}},
        {{"--", "-m", "master"}, {"enModel: slave\n"}, {}},
        {{"--m", "master"}, {"enModel: master\n"}, {}},
        {{"-master"}, {"input -m is invalid\n", "enModel: slave\n"}, {}},
        {{"-m", "Master"}, {"input '-m Master' is invalid\n", "enModel: slave\n"}, {}},
        {{"-a", "2"}, {"isAutoModel: 0\n"}, {"Enable Auto Election Model"}},
        {{"-a", "1"}, {"Enable Auto Election Model\n", "isAutoModel: 1\n"}, {}},
        {{"-s", "300.1.1.1"}, {"multicast ip(300.1.1.1) is Invalid, use (224.168.0.0)!\n", "multicast_addr: 224.168.0.0\n"}, {}},
        // Accepted by the address parser, but longer than the group field.
        {{"-s", "0340.0250.00000000000000.1"},
         {"multicast ip(0340.0250.00000000000000.1) is Invalid, use (224.168.0.0)!\n", "multicast_addr: 224.168.0.0\n"},
         {}},
        {{"-s", "224.1.2.3"}, {"multicast_addr: 224.1.2.3\n"}, {"Invalid"}},
        {{"-p", "0"}, {"multicast port(0) is Invalid, use (10101)!\n", "multicast_port: 10101\n"}, {}},
        {{"-p", "70000"}, {"multicast port(70000) is Invalid, use (10101)!\n", "multicast_port: 10101\n"}, {}},
        {{"-p", "5000"}, {"multicast_port: 5000\n"}, {"Invalid"}},
        {{"-d", "on", "-f", "off"}, {"debug: 1\n", "isFine: 0\n"}, {}},
        {{"-d", "yes", "-f"}, {"input '-d yes' is invalid\n", "input -f is invalid\n", "debug: 0\n", "isFine: 1\n"}, {}},
    };
    for (const Row& r : rows) {
        std::string joined;
        for (const auto& a : r.args) joined += a + " ";
        SCOPED_TRACE(joined);
        std::string out = Parse(r.args);
        for (const std::string& e : r.expect) EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
        for (const std::string& a : r.absent) EXPECT_EQ(out.find(a), std::string::npos) << a << "\n" << out;
        EXPECT_EQ(out.find("[main]-"), 0u) << out;
    }
    ResetSettings();
}

TEST(CorvaleOptions, RoleMessageIsTheJsonTextThenZerosToOneHundredBytes) {
    for (const char* module : {"slave", "master"}) {
        std::vector<char> m = RoleMessage(module);
        ASSERT_EQ(m.size(), 100u);
        std::string text = std::string("{\"Type\":\"System\",\"Function\":\"setCorvale\",\"Value\":{\"module\":\"") + module + "\"}}";
        EXPECT_EQ(std::string(m.data()), text);
        for (size_t i = text.size(); i < m.size(); ++i) EXPECT_EQ(m[i], 0) << i;
    }
}

// ---- Start-up and signals ----

TEST_F(CorvaleRootTest, UnknownBoardEndsBeforeTheOptions) {
    root_.WriteFile("/version/hardware_info", "{\"board\":\"KTPX_no_such_board\"}\n");
    Process p("corvale/corvale", root_.path(), {"-m", "master"});
    EXPECT_EQ(p.WaitForExit(20000), 1);
    EXPECT_NE(p.output().find("not find hwinfo"), std::string::npos) << p.output();
    EXPECT_NE(p.output().find("DAC_Init failed"), std::string::npos);
    EXPECT_EQ(p.output().find("enModel"), std::string::npos);
}

TEST_F(CorvaleRootTest, SignalClosesTheSpiDeviceAndEndsWithStatusOne) {
    Process p("corvale/corvale", root_.path(), {});
    ASSERT_TRUE(p.WaitForOutput("SLAVE MODEL")) << p.output();
    EXPECT_NE(p.output().find("[main]-"), std::string::npos);
    EXPECT_NE(p.output().find("enModel: slave\n"), std::string::npos);
    EXPECT_NE(p.output().find("tick Slave model"), std::string::npos);
    EXPECT_EQ(p.StopWith(SIGTERM), 1);
    EXPECT_NE(p.output().find("[HandleSig]-"), std::string::npos);
    EXPECT_NE(p.output().find("spi_destroy\n"), std::string::npos);
    EXPECT_NE(p.output().find("exit corvale\n"), std::string::npos);
}

// ---- Master ----

struct MasterCase {
    int delayUs;
    const char* rate;
};

class MasterLoop : public CorvaleRootTest, public testing::WithParamInterface<MasterCase> {};

TEST_P(MasterLoop, OneTickPerSyncRecordAfterTheSendDelay) {
    const MasterCase c = GetParam();
    SyncFifo fifo(root_);
    ASSERT_TRUE(fifo.ok());
    Peer group(kTickGroup, kTickPort);
    ASSERT_TRUE(group.bound());
    Process p("corvale/corvale", root_.path(), {"-m", "master", "-e", std::to_string(c.delayUs), "-r", c.rate});
    ASSERT_TRUE(p.WaitForOutput("MASTER MODEL")) << p.output();
    for (uint32_t frame : {17u, 18u, 19u}) {
        int64_t at = NowUs();
        ASSERT_TRUE(fifo.Write(Record(frame, at)));
        Peer::Datagram d;
        ASSERT_TRUE(group.Recv(&d, 10000)) << p.output();
        ASSERT_EQ(d.data.size(), 16u);
        int32_t rate = 0;
        KoData ko{};
        std::memcpy(&rate, d.data.data(), 4);
        std::memcpy(&ko, d.data.data() + 4, 12);
        EXPECT_EQ(rate, atoi(c.rate));
        EXPECT_EQ(ko.frame_num, frame);
        EXPECT_EQ(static_cast<int64_t>(ko.sec) * 1000000 + ko.usec, at);
        EXPECT_EQ(d.from, "127.0.0.1");
        EXPECT_EQ(d.ttl, 64);
        if (c.delayUs > 0) {
            EXPECT_GE(d.atUs - at, c.delayUs);
        }
        std::printf("send delay %d: tick %lld us after the record\n", c.delayUs, static_cast<long long>(d.atUs - at));
    }
    // The DAC is held at the rate, limited to what the DAC takes.
    std::string spi = root_.ReadFile("/.box/spi.log");
    EXPECT_NE(spi.find(atoi(c.rate) > 1023 ? "/dev/spidev0.0 3f f0\n" : "/dev/spidev0.0 20 00\n"), std::string::npos) << spi;
}

INSTANTIATE_TEST_SUITE_P(SendDelays, MasterLoop,
                         testing::Values(MasterCase{-1, "512"}, MasterCase{0, "2000"}, MasterCase{16700, "512"}));

TEST_F(CorvaleRootTest, MasterEndsAfterOneHundredFailedSendsInARow) {
    BOX_SKIP_UNLESS(corvale_test::OwnNetworkNamespace()) << "needs a network namespace of its own";
    SyncFifo fifo(root_);
    ASSERT_TRUE(fifo.ok());
    Peer group(kTickGroup, kTickPort);
    Process p("corvale/corvale", root_.path(), {"-m", "master", "-e", "-1"});
    ASSERT_TRUE(p.WaitForOutput("MASTER MODEL")) << p.output();
    // Without the address it is bound to (and the group's route) every send
    // fails; both come back together.
    auto route = [](const char* op) {
        if (std::string(op) == "del") return std::system("ip addr del 127.0.0.1/8 dev lo 2>/dev/null");
        return std::system("ip addr add 127.0.0.1/8 dev lo && ip route replace 224.0.0.0/4 dev lo src 127.0.0.1");
    };
    auto fail = [&](int n, size_t total) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(fifo.Write(Record(1, NowUs())));
        ASSERT_TRUE(p.WaitForCount("multicast send error", total, 30000)) << p.Count("multicast send error");
    };
    ASSERT_EQ(route("del"), 0);
    fail(99, 99);
    ASSERT_EQ(route("add"), 0);
    ASSERT_TRUE(fifo.Write(Record(2, NowUs())));
    Peer::Datagram d;
    EXPECT_TRUE(group.Recv(&d, 10000));
    ASSERT_EQ(route("del"), 0);
    fail(99, 198);
    EXPECT_TRUE(corvale_test::Running(p)) << p.output();
    fail(1, 199);
    EXPECT_EQ(p.WaitForExit(20000), 0);
    EXPECT_NE(p.output().find("normal exit corvale"), std::string::npos);
    route("add");
}

// ---- Slave ----

std::string TickPacket(int32_t rate, uint32_t frame, int64_t us) {
    MASTER_DATA m{rate, Record(frame, us)};
    return Bytes(&m, sizeof m);
}

TEST_F(CorvaleRootTest, SlaveSteersThroughTheSpiDacAndPublishesTheClockState) {
    SyncFifo fifo(root_);
    ASSERT_TRUE(fifo.ok());
    Peer master("127.0.0.7", 0);
    // The slave's first steering window closes 20 s after it starts; the
    // swing sum stays unknown only while it is open.
    const auto started = std::chrono::steady_clock::now();
    Process p("corvale/corvale", root_.path(), {"-d", "on"});
    ASSERT_TRUE(p.WaitForOutput("SLAVE MODEL")) << p.output();
    int shmid = -1;
    for (int i = 0; i < 200 && shmid < 0; ++i) {
        shmid = shmget(kClockStateKey, kClockStateSize, 0);
        if (shmid < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(shmid, 0);
    auto* segment = static_cast<uint8_t*>(shmat(shmid, nullptr, SHM_RDONLY));
    ASSERT_NE(segment, reinterpret_cast<uint8_t*>(-1));

    // The slave takes datagrams in order: a short one, which it refuses with
    // a message, shows that everything before it has been handled.
    int refused = 0;
    auto handled = [&] {
        ASSERT_TRUE(master.SendTo("127.0.0.1", kTickPort, std::string(15, 'x')));
        ASSERT_TRUE(p.WaitForCount("receive datalen error!", static_cast<size_t>(++refused))) << p.output();
    };
    // The box's answer to a role message is no tick: it leaves the local
    // sync record where it is.
    ASSERT_TRUE(fifo.Write(Record(1, NowUs() - 12000)));
    ASSERT_TRUE(master.SendTo("127.0.0.1", kTickPort, "{\"Type\":\"ACK\",\"Function\":\"setCorvale\",\"Value\":0}"));
    handled();
    int reader = open(root_.Host("/dev/interrupt16").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    KoData drained{};
    EXPECT_EQ(read(reader, &drained, sizeof drained), static_cast<ssize_t>(sizeof drained));
    close(reader);
    // A tick without a fresh local sync record is not steered.
    const int64_t base = NowUs();
    ASSERT_TRUE(master.SendTo("127.0.0.1", kTickPort, TickPacket(512, 3, base)));
    handled();

    // Ticks that arrive 12 ms after the local sync: 1023 at once, every time.
    // The master's frames run 3 ahead of the local ones.
    // The local syncs lie about one frame apart, as a 60 Hz display makes
    // them (the slave tells the box's frame rate from their spacing). Each
    // tick goes out 12 ms after its sync and its master's sync: on a busy
    // machine this test may send it late, and then both syncs are taken as
    // late too, since a tick held up on its way is not steered by.
    const int64_t firstSync = NowUs() - 12000;
    for (int k = 0; k < 21; ++k) {
        while (NowUs() < firstSync + k * 16667 + 12000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t t2 = NowUs() - 12000;
        const int64_t t3 = t2 + (base - firstSync);
        ASSERT_TRUE(fifo.Write(Record(static_cast<uint32_t>(k), t2)));
        ASSERT_TRUE(master.SendTo("127.0.0.1", kTickPort, TickPacket(512, static_cast<uint32_t>(k + 3), t3)));
        ASSERT_TRUE(p.WaitForCount("LOCK:", static_cast<size_t>(k + 1))) << p.output();
        if (k == 19) {
            // The first of these came after a change of phase from the start.
            EXPECT_EQ(std::vector<uint8_t>(segment, segment + 32), std::vector<uint8_t>(32, 0));
        }
    }
    EXPECT_EQ(p.Count("LOCK:"), 21u);  // the tick without a local record made none
    std::string spi = root_.ReadFile("/.box/spi.log");
    EXPECT_EQ(spi.find("/dev/spidev0.0 3f f0\n"), 0u) << spi;
    EXPECT_EQ(p.Count("D:  +3"), 21u) << p.output();

    TransMit expect{};
    expect.clock_swing_sum = kClockSwingUnknown;
    expect.tick_delta = 3;
    expect.m1 = 1;
    expect.m2 = 1;
    // The record follows the tick's debug line. On a machine slow enough
    // for the first window to have closed meanwhile, the swing sum holds
    // that window's corrections; the rest of the record is the same.
    const bool windowOpen = std::chrono::steady_clock::now() - started < std::chrono::seconds(19);
    const size_t from = windowOpen ? 0 : sizeof expect.clock_swing_sum;
    auto compared = [&](const void* at) { return Bytes(static_cast<const uint8_t*>(at) + from, 32 - from); };
    for (int i = 0; i < 100 && compared(segment) != compared(&expect); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(compared(segment), compared(&expect));
    shmdt(segment);
    EXPECT_EQ(p.StopWith(SIGTERM), 1);
    shmctl(shmid, IPC_RMID, nullptr);
}

}  // namespace
