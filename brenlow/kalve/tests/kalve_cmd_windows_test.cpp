// The window set and its edits: the geometry of each box's part of the
// wall, the decoder channels kept, assigned and released, the window cap,
// bad items, and the stored text that GetWindows answers with.

#include "kalve/tests/kalve_cmd_fixture.h"

#include <sys/stat.h>

#include "players/signalsource.h"

namespace kalve_test {
namespace {

// Streams nobody serves: the players keep trying in the background, which
// is all these tests need of them.
const std::string kA = "rtsp://127.0.0.1:9/a";
const std::string kB = "rtsp://127.0.0.1:9/b";
const std::string kC = "rtsp://127.0.0.1:9/c";

std::string Win(const std::string& label, const std::string& url, int x, int y, int w, int h) {
    return label + "," + url + "," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
           std::to_string(h);
}

void ExpectRect(const RECT_S& r, int x, int y, unsigned w, unsigned h, const char* what) {
    EXPECT_EQ(r.s32X, x) << what;
    EXPECT_EQ(r.s32Y, y) << what;
    EXPECT_EQ(r.u32Width, w) << what;
    EXPECT_EQ(r.u32Height, h) << what;
}

class WindowsTest : public KalveCmdTest {
protected:
    // A box of wall 3 showing the given rectangle of it.
    std::unique_ptr<CommandMap_KALVe> Box(const std::string& rect) {
        std::unique_ptr<CommandMap_KALVe> map(new CommandMap_KALVe());
        Send(*map, "{SetVideoWall;3;3840,1080;" + rect + "}");
        return map;
    }
};

TEST_F(WindowsTest, EachBoxOfATwoByOneWallComposesItsHalf) {
    const std::string cmd = "{SetWindows;3;" + Win("cam", kA, 0, 0, 3840, 1080) + ";" + Win("pc", kB, 101, 101, 501, 301) + "}";

    auto left = Box("0,0,1920,1080");
    EXPECT_EQ(Send(*left, cmd), 1);
    ASSERT_EQ(left->wndinfomap_.size(), 2u);
    const WND_INFO_S& l0 = left->wndinfomap_.at(0);
    EXPECT_EQ(l0.strUrl, kA);
    EXPECT_EQ(l0.strIp, "cam");
    EXPECT_EQ(l0.s32Layer, 0);
    ExpectRect(l0.stCrop, 0, 0, 960, 1080, "left crop");
    ExpectRect(l0.stRect, 0, 0, 1920, 1080, "left rect");
    const WND_INFO_S& l1 = left->wndinfomap_.at(1);
    ExpectRect(l1.stCrop, 0, 0, 1920, 1080, "inner crop");
    // Odd offsets and sizes are raised to the next even number.
    ExpectRect(l1.stRect, 102, 102, 502, 302, "inner rect");
    EXPECT_NE(l0.s32VdChn, l1.s32VdChn);
    left.reset();

    auto right = Box("1920,0,1920,1080");
    EXPECT_EQ(right->OwnRect().s32X, 1920);
    EXPECT_EQ(Send(*right, cmd), 1);
    // The small window lies wholly in the left half: no record, no channel,
    // but it stays in the stored text for the other boxes.
    ASSERT_EQ(right->wndinfomap_.size(), 1u);
    const WND_INFO_S& r0 = right->wndinfomap_.at(0);
    ExpectRect(r0.stCrop, 960, 0, 960, 1080, "right crop");
    ExpectRect(r0.stRect, 0, 0, 1920, 1080, "right rect");
    EXPECT_EQ(r0.s32VdChn, 0);
    EXPECT_EQ(right->Signals().size(), 1u);
    EXPECT_EQ(right->WindowsText(), cmd);
    EXPECT_TRUE(right->b_wndchanged_);
    // The frame lock: the base count and the compensation.
    EXPECT_EQ(g_shell.gCmdLock, 14);
}

TEST_F(WindowsTest, ChannelsAreKeptAssignedAndReleasedByUrl) {
    auto map = Box("0,0,3840,1080");
    ClearLog(*map);
    Send(*map, "{SetWindows;3;" + Win("a", kA, 0, 0, 100, 100) + ";" + Win("b", kB, 200, 0, 100, 100) + ";" +
                   Win("a2", kA, 400, 0, 100, 100) + "}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("NEW | VdChn[0]: " + kA));
    EXPECT_TRUE(log_.Contains("NEW | VdChn[1]: " + kB));
    EXPECT_TRUE(log_.Contains("KEEP |  VdChn[0]: " + kA));
    ASSERT_EQ(map->wndinfomap_.size(), 3u);
    EXPECT_EQ(map->wndinfomap_.at(2).s32VdChn, 0);
    SignalSource* sourceB = map->Signals().at(1);

    // b stays, a goes, c takes the freed channel.
    ClearLog(*map);
    Send(*map, "{SetWindows;3;" + Win("b", kB, 0, 0, 100, 100) + ";" + Win("c", kC, 200, 0, 100, 100) + "}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("DELETE | VdChn[0]: " + kA));
    EXPECT_TRUE(log_.Contains("KEEP |  VdChn[1]: " + kB));
    EXPECT_TRUE(log_.Contains("NEW | VdChn[0]: " + kC));
    EXPECT_EQ(map->Signals().at(1), sourceB);
    EXPECT_EQ(map->Signals().at(0)->url_, kC);
    EXPECT_EQ(map->ChannelStates()[0].url, kC);
    EXPECT_EQ(map->ChannelStates()[2].free, 1);
    ASSERT_EQ(map->wndinfomap_.size(), 2u);

    // The same layout again starts nothing.
    ClearLog(*map);
    Send(*map, "{SetWindows;3;" + Win("b", kB, 0, 0, 100, 100) + ";" + Win("c", kC, 200, 0, 100, 100) + "}");
    Flush(*map);
    EXPECT_EQ(Count("KEEP |"), 2u);
    EXPECT_EQ(Count("NEW |"), 0u);
    EXPECT_EQ(Count("url is diff"), 0u);

    // A multicast URL is played by the stream-packet player.
    ClearLog(*map);
    Send(*map, "{SetWindows;3;" + Win("b", kB, 0, 0, 100, 100) + ";" + Win("m", "udp://224.1.2.3:5000", 200, 0, 100, 100) + "}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("DELETE | VdChn[0]: " + kC));
    EXPECT_TRUE(log_.Contains("NEW | VdChn[0]: udp://224.1.2.3:5000"));
    EXPECT_EQ(map->Signals().at(0)->protocol_, "multicast");

    // The wall cleared: every source gone, every channel free.
    Send(*map, "{SetWindows;3}");
    EXPECT_TRUE(map->wndinfomap_.empty());
    EXPECT_TRUE(map->Signals().empty());
    for (const auto& st : map->ChannelStates()) EXPECT_EQ(st.free, 1);
    EXPECT_EQ(map->WindowsText(), "{SetWindows;3}");
}

TEST_F(WindowsTest, LayoutIsCappedAndCoveredWindowsAreLeftOut) {
    auto map = Box("0,0,3840,1080");
    // 40 visible windows of one stream: windows 0 to 32 only.
    std::string cmd = "{SetWindows;3";
    for (int i = 0; i < 40; ++i) cmd += ";" + Win("w", kA, i * 50, 0, 40, 40);
    Send(*map, cmd + "}");
    ASSERT_EQ(map->wndinfomap_.size(), 33u);
    EXPECT_EQ(map->wndinfomap_.rbegin()->first, 32u);
    EXPECT_EQ(map->wndinfomap_.at(32).stRect.s32X, 32 * 50);

    // The same rectangle twice: only the upper window remains.
    Send(*map, "{SetWindows;3;" + Win("low", kA, 0, 0, 960, 540) + ";" + Win("high", kB, 0, 0, 960, 540) + "}");
    ASSERT_EQ(map->wndinfomap_.size(), 1u);
    EXPECT_EQ(map->wndinfomap_.at(0).strIp, "high");
    // A window only partly covered stays.
    Send(*map, "{SetWindows;3;" + Win("low", kA, 0, 0, 960, 540) + ";" + Win("high", kB, 10, 0, 960, 540) + "}");
    EXPECT_EQ(map->wndinfomap_.size(), 2u);
}

TEST_F(WindowsTest, AWindowWithoutAFreeDecoderIsLeftOut) {
    g_shell.gVdecChnMax = 2;
    auto map = Box("0,0,3840,1080");
    ClearLog(*map);
    Send(*map, "{SetWindows;3;" + Win("a", kA, 0, 0, 100, 100) + ";" + Win("b", kB, 200, 0, 100, 100) + ";" +
                   Win("c", kC, 400, 0, 100, 100) + ";" + Win("a", kA, 600, 0, 100, 100) + "}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("[Layer:2] no free decoder channel for " + kC));
    EXPECT_EQ(map->wndinfomap_.size(), 3u);
    EXPECT_EQ(map->wndinfomap_.count(2), 0u);
    for (const auto& w : map->wndinfomap_) EXPECT_GE(w.second.s32VdChn, 0) << w.first;
    EXPECT_EQ(map->Signals().size(), 2u);
}

TEST_F(WindowsTest, CropsComeFromTheItemOrFromTheVisiblePart) {
    auto map = Box("1920,0,1920,1080");
    Send(*map, "{SetWindows;3;a," + kA + ",0,0,3840,1080,r,100,50,800,600;b," + kB +
                   ",1920,0,960,540,r,-1,0,5,5;c," + kC + ",2880,540,960,540,r,7}");
    ASSERT_EQ(map->wndinfomap_.size(), 3u);
    ExpectRect(map->wndinfomap_.at(0).stCrop, 100, 50, 800, 600, "given crop");
    ExpectRect(map->wndinfomap_.at(1).stCrop, 0, 0, 1920, 1080, "negative cx");
    ExpectRect(map->wndinfomap_.at(2).stCrop, 0, 0, 1920, 1080, "8 values");
    ExpectRect(map->wndinfomap_.at(2).stRect, 960, 540, 960, 540, "8 values rect");
}

TEST_F(WindowsTest, BadItemsAreDroppedAndTheRestIsCarriedOut) {
    auto map = Box("0,0,1920,1080");
    ClearLog(*map);
    Send(*map, "{SetWindows;3;single;a,b,1,2;x,,0,0,10,10;x," + kA + ",-1,0,10,10;x," + kA +
                   ",0,0,0,10;x," + kA + ",0,0,w,10;ok," + kA + ",0,0,100,100;web,http://127.0.0.1/x,200,0,100,100}");
    Flush(*map);
    EXPECT_TRUE(log_.Contains("KALVe CMD Format(Item.Type) Error!(Usage(\"ip,url,x,y,w,h\"):single)"));
    EXPECT_TRUE(log_.Contains("KALVe CMD Format(Quantity) Error!(Usage(\"ip,url,x,y,w,h\"):a,b,1,2)"));
    EXPECT_EQ(Count("KALVe CMD Format(Value) Error!"), 4u);
    EXPECT_TRUE(log_.Contains("signals->protocol(http)(url:http://127.0.0.1/x) Invalid format"));
    EXPECT_EQ(map->WindowsText(),
              "{SetWindows;3;ok," + kA + ",0,0,100,100;web,http://127.0.0.1/x,200,0,100,100}");
    // The window of the unknown scheme keeps its record and channel but
    // plays nothing.
    ASSERT_EQ(map->wndinfomap_.size(), 2u);
    EXPECT_EQ(map->Signals().at(1)->url_, "");
}

// A stream the player refused keeps its window and channel but is not
// taken as playing: the next SetWindows naming it tries it again.
TEST_F(WindowsTest, ARefusedStreamIsTriedAgainByTheNextLayout) {
    auto map = Box("0,0,1920,1080");
    const std::string refused = "udp://224.168.3.9";  // no port
    const std::string layout = "{SetWindows;3;" + Win("a", refused, 0, 0, 100, 100) + "}";
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ClearLog(*map);
        Send(*map, layout);
        Flush(*map);
        EXPECT_EQ(Count("PLAY> protocol: multicast, url: " + refused + " refused"), 1u);
        ASSERT_EQ(map->wndinfomap_.size(), 1u);
        const int channel = map->wndinfomap_.at(0).s32VdChn;
        ASSERT_GE(channel, 0);
        EXPECT_EQ(map->Signals().at(channel)->url_, "");
    }
    // Once it plays, the same layout keeps it without a new start.
    const std::string plays = "udp://224.168.3.9:15000@1300";
    Send(*map, "{SetWindows;3;" + Win("a", plays, 0, 0, 100, 100) + "}");
    const int channel = map->wndinfomap_.at(0).s32VdChn;
    EXPECT_EQ(map->Signals().at(channel)->url_, plays);
    ClearLog(*map);
    Send(*map, "{SetWindows;3;" + Win("a", plays, 0, 0, 100, 100) + "}");
    Flush(*map);
    EXPECT_EQ(Count("PLAY>"), 0u);
}

TEST_F(WindowsTest, BrokenQuotingChangesNothing) {
    auto map = Box("0,0,1920,1080");
    const std::string layout = "{SetWindows;3;" + Win("a", kA, 0, 0, 100, 100) + "}";
    Send(*map, layout);
    const WndInfoMap before = map->wndinfomap_;
    // Texts the receiver's checks turn away: never dispatched.
    const char* const rejected[] = {
        "{SetWindows;3;\"a," /* a quote never closed */ "rtsp://x,0,0,9,9}",
        "{SetWindows;3;a\"b,rtsp://x,0,0,9,9}",
        "{SetWindows;\"3;x\"y}",
    };
    for (const char* text : rejected) EXPECT_EQ(Send(*map, text), -1) << text;
    // An edit item with a stray quote, handed over as split items: it is
    // skipped and the stored layout is applied again unchanged.
    EXPECT_EQ(map->ProcessCmd("ResizeWindows", {"ResizeWindows", "3", "0,1\"0,1,1,1"}), 1);
    EXPECT_EQ(map->WindowsText(), layout);
    EXPECT_TRUE(SameWndInfoMap(map->wndinfomap_, before));
}

TEST_F(WindowsTest, EditsRebuildTheStoredLayout) {
    auto map = Box("0,0,3840,1080");
    Listener sender;
    From("127.0.0.1", sender.port());
    // Before any layout an edit does nothing.
    Send(*map, "{ReurlWindows;3;0,x,y}");
    EXPECT_TRUE(map->WindowsText().empty());

    Send(*map, "{SetWindows;3;" + Win("a", kA, 0, 0, 100, 100) + ";b," + kB + ",200,0,100,100,r;c," + kC +
                   ",400,0,100,100,r,1,2,3,4}");
    SignalSource* sourceA = map->Signals().at(0);

    // Moving a window keeps its stream.
    ClearLog(*map);
    Send(*map, "{ResizeWindows;3;0,10,10,300,300;0,20,20,200,200;5,1,1,1,1;-1,0,0,1,1;2,1,1}");
    Flush(*map);
    EXPECT_EQ(Count("url is diff"), 0u);
    EXPECT_EQ(map->Signals().at(0), sourceA);
    ExpectRect(map->wndinfomap_.at(0).stRect, 20, 20, 200, 200, "moved");
    const std::string afterResize =
        "{SetWindows;3;a," + kA + ",20,20,200,200;b," + kB + ",200,0,100,100,r;c," + kC + ",400,0,100,100,r,1,2,3,4}";
    EXPECT_EQ(map->WindowsText(), afterResize);

    Send(*map, "{RecropWindows;3;0,10,20,30,40}");
    Send(*map, "{ReurlWindows;3;1,bb,rtsp://127.0.0.1:9/bb;2,cc," + kA + "}");
    const std::string edited = "{SetWindows;3;a," + kA + ",20,20,200,200,-1,10,20,30,40;bb,rtsp://127.0.0.1:9/bb,200,0,100,100,r;cc," +
                               kA + ",400,0,100,100,r,1,2,3,4}";
    EXPECT_EQ(map->WindowsText(), edited);
    ExpectRect(map->wndinfomap_.at(0).stCrop, 10, 20, 30, 40, "recropped");

    Send(*map, "{GetWindows;3}");
    EXPECT_EQ(sender.Receive(), "{GetWindows" + edited.substr(11));
    // Another wall is left alone.
    Send(*map, "{ResizeWindows;4;0,1,1,1,1}");
    EXPECT_EQ(map->WindowsText(), edited);
}

TEST_F(WindowsTest, OtherWallsOnlyReachTheLocalSeat) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    Listener seat(41237);
    {
        CommandMap_KALVe map;
        Send(map, "{SetVideoWall;100;1920,1080;0,0,1920,1080}");
        Send(map, "{SetWindows;5;" + Win("a", kA, 0, 0, 100, 100) + "}");
        EXPECT_EQ(seat.Receive(), "Panel:5");
        EXPECT_TRUE(map.wndinfomap_.empty());
        EXPECT_TRUE(map.WindowsText().empty());
        EXPECT_EQ(g_shell.gCmdLock, 0);

        // A box with its own seat program installed keeps quiet.
        ASSERT_EQ(mkdir((root_.path() + "/lib").c_str(), 0755), 0);
        Send(map, "{SetWindows;6}");
        EXPECT_EQ(seat.Receive(300), "<none>");
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(WindowsTest, ANewIpcStreamLocksTheWholeWall) {
    Listener wall(41234, "224.168.1.1");
    auto map = Box("0,0,1920,1080");
    Send(*map, "{SetWindows;3;" + Win("IPC-1", kA, 0, 0, 100, 100) + "}");
    EXPECT_EQ(wall.Receive(), "{SetLockFrame;3;120}");
    // Kept streams announce nothing.
    Send(*map, "{SetWindows;3;" + Win("IPC-1", kA, 0, 0, 200, 100) + "}");
    EXPECT_EQ(wall.Receive(300), "<none>");

    // The announcement, as the wall's boxes take it.
    Send(*map, "{SetLockFrame;3;500}");
    EXPECT_EQ(g_shell.gCmdLock, 120);
    Send(*map, "{SetLockFrame;3;5}");
    EXPECT_EQ(g_shell.gCmdLock, 5);
    Send(*map, "{SetLockFrame;4;50}");
    EXPECT_EQ(g_shell.gCmdLock, 5);
}

}  // namespace
}  // namespace kalve_test
