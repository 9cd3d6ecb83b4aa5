// Mix weights and level reports, file transfer in UDP chunks, and the client
// information store, through the dispatcher with peers on loopback.

#include "kalve/tests/kalve_cmd_fixture.h"
#include "kalve/tests/kalve_files_fixture.h"

#include "box_clock.h"
#include "devices.h"

namespace kalve_test {
namespace {

const char* const kStorage = "/data/server_data/storage";
const int kUploadPort = 47001;

class FilesTest : public KalveCmdTest {
protected:
    void SetUp() override {
        KalveCmdTest::SetUp();
        g_shell.g_vAudioMixWeight.assign(8, 1.0f);
        g_shell.gAoData = 0;
        map_.reset(new CommandMap_KALVe());
        Send(*map_, "{SetVideoWall;3;1920,1080;0,0,1920,1080}");
        From("127.0.0.1", replies_.port());
    }
    void TearDown() override {
        map_.reset();
        platform::SetVsyncManual(false);
        box::SetClock(nullptr);
    }

    std::string Stored(const std::string& name) { return root_.ReadFile(std::string(kStorage) + "/" + name); }
    void Store(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(root_.WriteFile(std::string(kStorage) + "/" + name, bytes));
    }

    // Every chunk a download sends, in arrival order.
    std::vector<std::string> Drain(Listener& peer) {
        std::vector<std::string> out;
        for (std::string d = peer.Receive(300); d != "<none>"; d = peer.Receive(300)) out.push_back(d);
        return out;
    }

    Listener replies_;
    std::unique_ptr<CommandMap_KALVe> map_;
};

// ---------------------------------------------------------------------------
// Mix weights

TEST_F(FilesTest, MixWeightsAreSetReportedSavedAndReplayed) {
    Send(*map_, "{SetAoMixWeight;0:0.5,1:2,2:-0.3,3:abc,9:1,4:,5,6:1:2,7:0.25}");
    const std::vector<float> expected = {0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.25f};
    EXPECT_EQ(g_shell.g_vAudioMixWeight, expected);

    // The volume: out of range changes nothing; a channel that is no number
    // names the volume.
    ClearLog(*map_);
    Send(*map_, "{SetAoMixWeight;-1:7}");
    Flush(*map_);
    EXPECT_EQ(Count("audio volume Invalid params.Volume:[-121, 6]"), 1u);
    EXPECT_EQ(map_->AoVolume(), 0);
    Send(*map_, "{SetAoMixWeight;-1:-121}");
    EXPECT_EQ(map_->AoVolume(), -121);
    Send(*map_, "{SetAoMixWeight;x:3}");
    EXPECT_EQ(map_->AoVolume(), 3);

    g_shell.g_vAudioMixWeight.assign(8, 1.0f);
    Send(*map_, "{SetAoMixWeight;-1:-20,1:0.25,2:0.3333333}");
    const std::string text = "{SetAoMixWeight;-1:-20,0:1,1:0.25,2:0.333333,3:1,4:1,5:1,6:1,7:1}";
    Send(*map_, "{GetAoMixWeight}");
    EXPECT_EQ(replies_.Receive(), text);
    Listener other;
    Send(*map_, "{GetAoMixWeight;127.0.0.1," + std::to_string(other.port()) + "}");
    EXPECT_EQ(other.Receive(), text);
    EXPECT_EQ(replies_.Receive(100), "<none>");

    // Setting stores nothing; saving does.
    const std::string file = "/data/server_data/audiomix.weight";
    EXPECT_FALSE(root_.Exists(file));
    Send(*map_, "{SaveAoMixWeight}");
    EXPECT_EQ(root_.ReadFile(file), text + "\n");

    // The next start replays it.
    map_.reset();
    g_shell.g_vAudioMixWeight.assign(8, 1.0f);
    map_.reset(new CommandMap_KALVe());
    map_->LoadInitialMediaKALVe();
    EXPECT_EQ(map_->AoVolume(), -20);
    EXPECT_FLOAT_EQ(g_shell.g_vAudioMixWeight[1], 0.25f);
    EXPECT_FLOAT_EQ(g_shell.g_vAudioMixWeight[2], 0.333333f);  // six digits are stored
    EXPECT_FLOAT_EQ(g_shell.g_vAudioMixWeight[0], 1.0f);
}

// ---------------------------------------------------------------------------
// Level reports

class LevelTest : public FilesTest {
protected:
    // Emits one sync and waits until the report thread has read it.
    void Sync() {
        unsigned before = map_->AoReportReads();
        platform::StepVsync(platform::VsyncLine::kDisplay, 1);
        ASSERT_TRUE(WaitUntil([&] { return map_->AoReportReads() == before + 1; }));
    }
};

TEST_F(LevelTest, ReportsComeEveryStepSyncsToTheRequester) {
    platform::SetVsyncManual(true);
    Listener target;
    g_shell.gAoData = -32768;
    Send(*map_, "{SetAoMixWeight;-1:6}");

    // 100 ms on a 60 Hz display: every 7 frames.
    ClearLog(*map_);
    EXPECT_EQ(Send(*map_, "{GetAoData;100;127.0.0.1," + std::to_string(target.port()) + "}"), 1);
    ASSERT_TRUE(WaitUntil([&] { return map_->AoReportListening(); }));
    ASSERT_TRUE(log_.WaitFor("127.0.0.1@" + std::to_string(target.port()) + " - reply_step: 7"));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) Sync();
        EXPECT_EQ(target.Receive(50), "<none>");
        Sync();
        EXPECT_EQ(target.Receive(), "{GetAoData;65024}");
    }

    // The same request again leaves the running thread alone.
    Send(*map_, "{GetAoData;100;127.0.0.1," + std::to_string(target.port()) + "}");
    EXPECT_EQ(map_->AoReportReads(), 14u);

    // A silent output at the lowest volume reports 0.
    g_shell.gAoData = 0;
    for (int i = 0; i < 7; ++i) Sync();
    EXPECT_EQ(target.Receive(), "{GetAoData;0}");

    // Stop: the thread ends although no further sync comes.
    auto start = Clock::now();
    Send(*map_, "{GetAoData;0}");
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_FALSE(map_->AoReportListening());
    EXPECT_TRUE(log_.WaitFor("Stop AutoReplyAoData!"));
}

// The same for the level reports: with the display stopped, the command
// that ends them returns.
TEST_F(LevelTest, StoppingNeverWaitsForASyncThatDoesNotCome) {
    platform::SetVsyncManual(true);
    Listener target;
    Send(*map_, "{GetAoData;100;127.0.0.1," + std::to_string(target.port()) + "}");
    ASSERT_TRUE(WaitUntil([&] { return map_->AoReportListening(); }));
    Sync();  // the thread is at the device
    int result = -1;
    ASSERT_TRUE(SendReturnsWithin(map_, "{GetAoData;0}", 30000, &result))
        << "stopping the reports waits for a sync that never comes";
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(map_->AoReportListening());
    EXPECT_EQ(map_->AoReportReads(), 1u);
    EXPECT_EQ(target.Receive(100), "<none>");
}

TEST_F(LevelTest, IntervalsShorterThanOneFrameAreRefused) {
    platform::SetVsyncManual(true);
    for (const char* interval : {"abc", "-5", "16"}) {
        SCOPED_TRACE(interval);
        ClearLog(*map_);
        EXPECT_EQ(Send(*map_, std::string("{GetAoData;") + interval + "}"), 0);
        Flush(*map_);
        EXPECT_EQ(Count("is shorter than one frame"), 1u);
        EXPECT_EQ(Count("reply_step"), 0u);
    }
    // One frame and a bit: every second sync, to the sender.
    ClearLog(*map_);
    Send(*map_, "{GetAoData;17}");
    ASSERT_TRUE(log_.WaitFor("127.0.0.1@" + std::to_string(replies_.port()) + " - reply_step: 2"));
    ASSERT_TRUE(WaitUntil([&] { return map_->AoReportListening(); }));
    Sync();
    Sync();
    EXPECT_EQ(replies_.Receive(), "{GetAoData;0}");
}

TEST_F(LevelTest, ReportsFollowTheRealDisplayClock) {
    Listener target;
    g_shell.gAoData = 1000;  // (0 + 121) x (2000 / 128) = 121 x 15
    auto start = Clock::now();
    Send(*map_, "{GetAoData;100;127.0.0.1," + std::to_string(target.port()) + "}");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(target.Receive(3000), "{GetAoData;1815}");
    // Three reports of 7 frames each cannot come sooner than 21 frames.
    EXPECT_GE(MsSince(start), 300);

    // Another target replaces the thread.
    Listener second;
    Send(*map_, "{GetAoData;100;127.0.0.1," + std::to_string(second.port()) + "}");
    EXPECT_EQ(second.Receive(3000), "{GetAoData;1815}");
    Send(*map_, "{GetAoData;0}");
    while (target.Receive(50) != "<none>") {
    }
    EXPECT_EQ(target.Receive(300), "<none>");
    while (second.Receive(50) != "<none>") {
    }
    EXPECT_EQ(second.Receive(300), "<none>");
}

// ---------------------------------------------------------------------------
// File transfer

TEST_F(FilesTest, DownloadSendsChunksOrTheListedOnes) {
    const std::string file = Bytes(2500, 1);
    Store("cfg.bin", file);
    Listener peer;
    const std::string to = "127.0.0.1," + std::to_string(peer.port());

    EXPECT_EQ(Send(*map_, "{DownloadFile;x;cfg.bin;" + to + ",1008}"), 1);
    std::vector<std::string> got = Drain(peer);
    ASSERT_EQ(got.size(), 3u);
    const size_t sizes[] = {1008, 1008, 508};
    std::string joined;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(got[i].size(), sizes[i]);
        EXPECT_EQ(ReadLe32(got[i], 0), 3u);
        EXPECT_EQ(ReadLe32(got[i], 4), i);
        joined += got[i].substr(8);
    }
    EXPECT_EQ(joined, file);

    // One byte a chunk; the list picks chunks, in ascending walk order.
    Store("five", "abcde");
    struct Case {
        const char* list;
        std::vector<std::string> chunks;
    } cases[] = {
        {"1,3", {Chunk(5, 1, "b"), Chunk(5, 3, "d")}},
        {"3,1", {Chunk(5, 3, "d")}},
        {"4", {Chunk(5, 4, "e")}},
        {"7", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        Send(*map_, "{DownloadFile;x;five;" + to + ",9,0;" + c.list + "}");
        EXPECT_EQ(Drain(peer), c.chunks);
    }

    // An empty file sends nothing; a missing one neither.
    Store("empty", "");
    Send(*map_, "{DownloadFile;x;empty;" + to + ",1008}");
    Send(*map_, "{DownloadFile;x;missing;" + to + ",1008}");
    EXPECT_EQ(peer.Receive(300), "<none>");
}

TEST_F(FilesTest, DownloadRefusesBadSizesAndNames) {
    Store("cfg.bin", "data");
    root_.WriteFile("/data/server_data/net.ini", "secret");
    Listener peer;
    const std::string to = "127.0.0.1," + std::to_string(peer.port());
    struct Case {
        std::string command;
        const char* log;
    } cases[] = {
        {"{DownloadFile;x;cfg.bin;" + to + ",8}", "The send_len must not be <= 8"},
        {"{DownloadFile;x;cfg.bin;" + to + ",65508}", "The send_len must not be > 65507"},
        {"{DownloadFile;x;cfg.bin;127.0.0.1}", "KALVe CMD Format Error!"},
        {"{DownloadFile;x;cfg.bin;127.0.0.1,0,100}", "download port 0 is out of range"},
        {"{DownloadFile;x;../net.ini;" + to + ",100}", "file name refused"},
        {"{DownloadFile;x;..;" + to + ",100}", "file name refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ClearLog(*map_);
        EXPECT_EQ(Send(*map_, c.command), 0);
        Flush(*map_);
        EXPECT_EQ(Count(c.log), 1u);
    }
    EXPECT_EQ(peer.Receive(300), "<none>");
}

TEST_F(FilesTest, UploadRoundTripsAFileByteExact) {
    const std::string file = Bytes(50000, 2);
    Store("kvm.txt", "old");
    // The seat receiver of this box hears of a new seat configuration.
    Listener seat(41237);
    {
        // Noise first: a chunk of another transfer, one beyond the end and a
        // stale chunk 0 that the later one replaces.
        std::vector<std::string> datagrams = {Chunk(50, 0, "stale"), Chunk(9, 1, "other"), Chunk(50, 60, "beyond")};
        for (const std::string& c : Chunks(file, 1000)) datagrams.push_back(c);
        ChunkPeer peer(datagrams, "127.0.0.1", kUploadPort);
        EXPECT_EQ(Send(*map_, "{UploadFile;x;kvm.txt;0," + std::to_string(kUploadPort) + ",1008}"), 1);
    }
    EXPECT_EQ(replies_.Receive(), "{UploadFile;3;0}");
    EXPECT_EQ(Stored("kvm.txt"), file);
    EXPECT_EQ(seat.Receive(), "UploadFile");

    // And back.
    Listener back;
    Send(*map_, "{DownloadFile;x;kvm.txt;127.0.0.1," + std::to_string(back.port()) + ",1008}");
    std::string joined;
    for (const std::string& d : Drain(back)) joined += d.substr(8);
    EXPECT_EQ(joined, file);

    // A multicast upload joins its group; the reply goes where item 4 says.
    Listener other;
    {
        ChunkPeer peer(Chunks("to the group", 5), "239.0.0.5", kUploadPort, true);
        Send(*map_, "{UploadFile;x;group.txt;239.0.0.5," + std::to_string(kUploadPort) + ",13;127.0.0.1," +
                        std::to_string(other.port()) + "}");
    }
    EXPECT_EQ(other.Receive(), "{UploadFile;3;0}");
    EXPECT_EQ(Stored("group.txt"), "to the group");

    // A total of 0 completes with the first datagram.
    {
        ChunkPeer peer({Chunk(0, 0, "")}, "127.0.0.1", kUploadPort);
        Send(*map_, "{UploadFile;x;empty.txt;0.0.0.0," + std::to_string(kUploadPort) + ",100}");
    }
    EXPECT_EQ(replies_.Receive(), "{UploadFile;3;0}");
    EXPECT_TRUE(root_.Exists(std::string(kStorage) + "/empty.txt"));
    EXPECT_EQ(Stored("empty.txt"), "");
    // Other files are no news to the seat.
    EXPECT_EQ(seat.Receive(300), "<none>");
}

TEST_F(FilesTest, BadUploadsAreRefusedAtOnceAndTouchNoFile) {
    Store("keep.txt", "old");
    const std::string port = std::to_string(kUploadPort);
    struct Case {
        std::string command;
        const char* log;
    } cases[] = {
        {"{UploadFile;x;../net.ini;0," + port + ",1008}", "file name refused"},
        {"{UploadFile;x;a/keep.txt;0," + port + ",1008}", "file name refused"},
        {"{UploadFile;x;keep.txt;0}", "KALVe CMD Format Error!"},
        {"{UploadFile;x;keep.txt;0," + port + "}", "KALVe CMD Format Error!"},
        {"{UploadFile;x;keep.txt;0," + port + ",8}", "upload datagram size 8 is out of range"},
        {"{UploadFile;x;keep.txt;0," + port + ",65508}", "upload datagram size 65508 is out of range"},
        {"{UploadFile;x;keep.txt;0," + port + ",abc}", "upload datagram size abc is out of range"},
        {"{UploadFile;x;keep.txt;0,0,1008}", "upload port 0 is out of range"},
        {"{UploadFile;x;keep.txt;0,70000,1008}", "upload port 70000 is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ClearLog(*map_);
        auto start = Clock::now();
        Send(*map_, c.command);
        EXPECT_LT(MsSince(start), 500);
        EXPECT_EQ(replies_.Receive(), "{UploadFile;3;1}");
        Flush(*map_);
        EXPECT_EQ(Count(c.log), 1u);
    }
    EXPECT_EQ(Stored("keep.txt"), "old");
    EXPECT_FALSE(root_.Exists("/data/server_data/net.ini"));

    // Too many chunks announced.
    {
        ChunkPeer peer({Chunk(70000, 0, "x")}, "127.0.0.1", kUploadPort);
        ClearLog(*map_);
        Send(*map_, "{UploadFile;x;keep.txt;0," + port + ",1008}");
    }
    EXPECT_EQ(replies_.Receive(), "{UploadFile;3;1}");
    Flush(*map_);
    EXPECT_EQ(Count("upload of 70000 chunks refused"), 1u);
    EXPECT_EQ(Stored("keep.txt"), "old");
}

TEST_F(FilesTest, StalledOversizedOrEndlessUploadsEndAndKeepTheOldFile) {
    Store("keep.txt", "old");
    const std::string command = "{UploadFile;x;keep.txt;0," + std::to_string(kUploadPort) + ",65008}";

    // The sender stops after two of four chunks: one idle second ends it.
    {
        ChunkPeer peer({Chunk(4, 0, "aa"), Chunk(4, 1, "bb")}, "127.0.0.1", kUploadPort);
        auto start = Clock::now();
        Send(*map_, command);
        EXPECT_GE(MsSince(start), 1000);
        EXPECT_LT(MsSince(start), 5000);
    }
    EXPECT_EQ(replies_.Receive(), "{UploadFile;3;1}");
    EXPECT_EQ(Stored("keep.txt"), "old");

    // More bytes than storage takes.
    {
        std::vector<std::string> big;
        for (uint32_t i = 0; i < 300; ++i) big.push_back(Chunk(300, i, std::string(65000, 'z')));
        ChunkPeer peer(big, "127.0.0.1", kUploadPort, true);
        ClearLog(*map_);
        Send(*map_, command);
    }
    EXPECT_EQ(replies_.Receive(), "{UploadFile;3;1}");
    Flush(*map_);
    EXPECT_EQ(Count("bytes: dropped"), 1u);
    EXPECT_EQ(Stored("keep.txt"), "old");

    // A sender that never completes: the upload ends after its time, here a
    // test clock that runs a minute a round.
    static box::FakeClock clock;
    box::SetClock(&clock);
    {
        ChunkPeer peer({Chunk(2, 0, "aa")}, "127.0.0.1", kUploadPort, true, 10000, [] { clock.Advance(61000); });
        ClearLog(*map_);
        auto start = Clock::now();
        Send(*map_, command);
        EXPECT_LT(MsSince(start), 5000);
    }
    box::SetClock(nullptr);
    EXPECT_EQ(replies_.Receive(), "{UploadFile;3;1}");
    Flush(*map_);
    EXPECT_EQ(Count("took longer than 60 s: dropped"), 1u);
    EXPECT_EQ(Stored("keep.txt"), "old");
}

TEST_F(FilesTest, DeleteFilesEmptiesStorageButKeepsDotEntries) {
    Store("a.txt", "a");
    Store("sub/b.txt", "b");
    Store(".hidden", "h");
    root_.WriteFile("/data/server_data/client.info", "7 | x\n\n");
    Send(*map_, "{DeleteFiles}");
    EXPECT_FALSE(root_.Exists(std::string(kStorage) + "/a.txt"));
    EXPECT_FALSE(root_.Exists(std::string(kStorage) + "/sub"));
    EXPECT_TRUE(root_.Exists(std::string(kStorage) + "/.hidden"));
    EXPECT_TRUE(root_.Exists(kStorage));
    EXPECT_TRUE(root_.Exists("/data/server_data/client.info"));
}

// ---------------------------------------------------------------------------
// Client information

TEST_F(FilesTest, ClientInformationIsStoredReturnedAndReloaded) {
    const std::string file = "/data/server_data/client.info";
    Send(*map_, "{SaveClientInfo;7,a;b;c}");
    Send(*map_, "{GetClientInfo;7}");
    EXPECT_EQ(replies_.Receive(), "{GetClientInfo;a;b;c}");
    EXPECT_EQ(root_.ReadFile(file), "7 | a;b;c\n\n");

    Send(*map_, "{SaveClientInfo;7,x}");
    Send(*map_, "{SaveClientInfo;8,y,z}");
    EXPECT_EQ(root_.ReadFile(file), "7 | x\n8 | y,z\n\n");
    Send(*map_, "{GetClientInfo;9}");
    EXPECT_EQ(replies_.Receive(), "{GetClientInfo}");
    Listener other;
    Send(*map_, "{GetClientInfo;8;127.0.0.1," + std::to_string(other.port()) + "}");
    EXPECT_EQ(other.Receive(), "{GetClientInfo;y,z}");

    // Whatever would break its line of the file is refused.
    struct Case {
        std::string command;
        const char* log;
    } cases[] = {
        {"{SaveClientInfo;abc}", "KALVe CMD Format Error!"},
        {"{SaveClientInfo;9,a | b}", "refused"},
        {"{SaveClientInfo;9 | 1,b}", "refused"},
        {"{SaveClientInfo;9 |,b}", "refused"},
        {"{SaveClientInfo;9,a\nb}", "refused"},
        {"{SaveClientInfo;9\r,b}", "refused"},
        {"{SaveClientInfo;9," + std::string(16385, 'd') + "}", "refused"},
        {"{SaveClientInfo;" + std::string(257, 'i') + ",d}", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40));
        ClearLog(*map_);
        Send(*map_, c.command);
        Flush(*map_);
        EXPECT_EQ(Count(c.log), 1u);
    }
    EXPECT_EQ(root_.ReadFile(file), "7 | x\n8 | y,z\n\n");
    // Data at its limit, and empty data, are kept and come back.
    Send(*map_, "{SaveClientInfo;9," + std::string(16384, 'd') + "}");
    Send(*map_, "{SaveClientInfo;10,}");
    EXPECT_EQ(map_->ClientInfo().size(), 4u);

    // The next start reads the file back.
    std::map<std::string, std::string> before = map_->ClientInfo();
    map_.reset();
    map_.reset(new CommandMap_KALVe());
    EXPECT_EQ(map_->ClientInfo(), before);
    Send(*map_, "{GetClientInfo;10}");
    EXPECT_EQ(replies_.Receive(), "{GetClientInfo;}");

    // A file edited elsewhere: broken lines are skipped, the first of two
    // lines of an id wins.
    root_.WriteFile(file, "1 | one\nbroken\n2 | a | b\n1 | again\n\n");
    ClearLog(*map_);
    map_->LoadClientInfoMap();
    Flush(*map_);
    EXPECT_EQ(Count("KALVe CMD Format Error!"), 2u);
    EXPECT_EQ(map_->ClientInfo(), (std::map<std::string, std::string>{{"1", "one"}}));

    Send(*map_, "{SaveClientInfo}");
    EXPECT_TRUE(map_->ClientInfo().empty());
    EXPECT_EQ(root_.ReadFile(file), "\n");
}

}  // namespace
}  // namespace kalve_test
