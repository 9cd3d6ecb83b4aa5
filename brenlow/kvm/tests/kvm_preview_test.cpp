// Source previews: snapshot requests to the input box, reassembly of the
// snapshot packets and decoding on the tile's decoder channel (compared with
// ffmpeg's decoding of the same JPEG), re-requests on the test clock, senders
// that are not the source's box, broken packet streams, the tiles of each
// OSD page, and the input-size query and answer.

#include <cmath>
#include <thread>

#include "box_clock.h"
#include "media/hi35xx_comm_fun.h"
#include "interface_names.h"
#include "kvm/kvm.h"
#include "kvm/kvm_preview.h"
#include "kvm/tests/kvm_seat_fixture.h"
#include "mpi_vdec.h"

namespace kvmtest {
namespace {

constexpr int kChunk = 1200;

// Snapshot packets of a picture: {count, index} little-endian, 1200 bytes of
// the JPEG (with its 4 level bytes) each.
std::vector<std::string> Packets(const std::string& jpeg) {
    const std::string data = jpeg + std::string("\x01\x02\x03\x04", 4);
    const uint32_t count = static_cast<uint32_t>((data.size() + kChunk - 1) / kChunk);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
        std::string p(8, '\0');
        for (int b = 0; b < 4; ++b) {
            p[b] = static_cast<char>((count >> (8 * b)) & 0xFF);
            p[4 + b] = static_cast<char>((i >> (8 * b)) & 0xFF);
        }
        out.push_back(p + data.substr(i * kChunk, kChunk));
    }
    return out;
}

std::string Header(uint32_t count, uint32_t index) {
    std::string p(8, '\0');
    for (int b = 0; b < 4; ++b) {
        p[b] = static_cast<char>((count >> (8 * b)) & 0xFF);
        p[4 + b] = static_cast<char>((index >> (8 * b)) & 0xFF);
    }
    return p;
}

class PreviewTest : public SeatFixture {
protected:
    void SetUp() override {
        SeatFixture::SetUp();
        g_shell.gVdecChnMax = 8;
        g_shell.gSysEthUser = "eth0";
        box::SetInterfaceName("eth0", "lo");
        for (int t = 0; t < kJpegTiles; ++t) {
            VDEC_CHN_ATTR_S attr{};
            HI35xx_COMM_VDEC_ChnAttr(&attr, PT_JPEG, t == 9 ? SIZE_S{1920, 1080} : SIZE_S{256, 144}, VIDEO_MODE_FRAME);
            ASSERT_EQ(HI_SUCCESS, HI35xx_COMM_VDEC_Start(g_shell.gVdecChnMax + t, &attr, ROTATE_NONE));
        }
        WriteKvm(Crlf({"InNodes{", "127.0.0.4-0,u4,s4,224.1.1.4:5004", "127.0.0.5-IPC,u5,s5,224.1.1.5:5005",
                       "127.0.0.6-2,u6,s6,224.1.1.6:5006", "}"}));
        GetAllFromConfig();
        g_seatScreen.kvm_osd_mode = 1;
    }
    void TearDown() override {
        g_seatScreen.kvm_osd_mode = 0;
        EXPECT_TRUE(WaitSeatThreads(10000));
        box::SetClock(nullptr);
        for (int t = 0; t < kJpegTiles; ++t) HI35xx_COMM_VDEC_Stop(g_shell.gVdecChnMax + t);
        SeatFixture::TearDown();
    }

    std::string MakeJpeg(const std::string& name, const char* source) {
        drawtest::RunShell("ffmpeg -v error -y -f lavfi -i " + std::string(source) +
                 " -frames:v 1 -pix_fmt yuvj420p -q:v 2 " + root_.Host("/" + name));
        return root_.ReadFile("/" + name);
    }
    // ffmpeg's own decoding of the picture into the decoder channels'
    // semi-planar format (luma first).
    std::string Reference(const std::string& name) {
        drawtest::RunShell("ffmpeg -v error -y -i " + root_.Host("/" + name) + " -f rawvideo -pix_fmt nv21 " +
                 root_.Host("/" + name + ".gray"));
        return root_.ReadFile("/" + name + ".gray");
    }

    // The next picture the tile's channel decodes, within a generous wait.
    bool NextPicture(int t, VIDEO_FRAME_INFO_S* f, int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (HI_MPI_VDEC_GetImage(g_shell.gVdecChnMax + t, f, 50) == HI_SUCCESS) return true;
        }
        return false;
    }
    double Psnr(const VIDEO_FRAME_INFO_S& f, const std::string& gray, int w, int h) {
        if (static_cast<int>(f.stVFrame.u32Width) != w || static_cast<int>(f.stVFrame.u32Height) != h ||
            gray.size() < static_cast<size_t>(w * h))
            return 0;
        const uint8_t* y = static_cast<const uint8_t*>(f.stVFrame.pVirAddr[0]);
        double se = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                double d = static_cast<double>(y[static_cast<size_t>(r) * f.stVFrame.u32Stride[0] + c]) -
                           static_cast<uint8_t>(gray[static_cast<size_t>(r) * w + c]);
                se += d * d;
            }
        const double mse = se / (static_cast<double>(w) * h);
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }
    void Send(box::testing::UdpPeer& from, const std::vector<std::string>& packets, unsigned port) {
        for (const std::string& p : packets) from.SendTo("127.0.0.1", port, p);
    }
    void StartTile(int t, int signal) {
        g_seat.jpeg_info[t].signal = signal;
        ASSERT_TRUE(StartSeatThread(RecvJpegAndShow, reinterpret_cast<void*>(static_cast<intptr_t>(t)), "tile"));
    }
};

TEST_F(PreviewTest, RequestReassemblyDecodeResizeAndReRequest) {
    box::FakeClock clock;
    box::SetClock(&clock);
    const std::string jpeg = MakeJpeg("a.jpg", "testsrc=s=640x360");
    ASSERT_GT(jpeg.size(), 3 * static_cast<size_t>(kChunk));
    const std::string gray = Reference("a.jpg");
    box::testing::UdpPeer box4("127.0.0.4", kSnapRequestPort);
    StartTile(0, 0);
    std::string request;
    sockaddr_in from{};
    ASSERT_TRUE(box4.Recv(&request, &from, 20000));
    EXPECT_EQ("udp://127.0.0.4:5004/s", request);
    EXPECT_EQ(5004, ntohs(from.sin_port));
    EXPECT_EQ(0, g_seat.jpeg_info[0].shown_signal.load());

    Send(box4, Packets(jpeg), 5004);
    VIDEO_FRAME_INFO_S f{};
    ASSERT_TRUE(NextPicture(0, &f));
    EXPECT_GE(Psnr(f, gray, 640, 360), 40.0);
    HI_MPI_VDEC_ReleaseImage(g_shell.gVdecChnMax + 0, &f);
    EXPECT_EQ(640, g_seat.jpeg_info[0].pic_w.load());
    EXPECT_EQ(360, g_seat.jpeg_info[0].pic_h.load());
    EXPECT_EQ(1, g_seat.jpeg_info[0].running.load());

    // A smaller picture re-creates the channel for its size.
    const std::string small = MakeJpeg("b.jpg", "testsrc=s=320x180");
    Send(box4, Packets(small), 5004);
    ASSERT_TRUE(NextPicture(0, &f));
    EXPECT_GE(Psnr(f, Reference("b.jpg"), 320, 180), 40.0);
    HI_MPI_VDEC_ReleaseImage(g_shell.gVdecChnMax + 0, &f);
    EXPECT_EQ(320, g_seat.jpeg_info[0].pic_w.load());

    // The encoder sends for about ten seconds per request.
    clock.Advance(10000);
    ASSERT_TRUE(box4.Recv(&request, 20000));
    EXPECT_EQ("udp://127.0.0.4:5004/s", request);

    // Another source: the tile asks that source's box.
    box::testing::UdpPeer box6("127.0.0.6", kSnapRequestPort);
    g_seat.jpeg_info[0].signal = 2;
    ASSERT_TRUE(box6.Recv(&request, 20000));
    EXPECT_EQ("udp://127.0.0.6:5006/s", request);

    // The OSD closes: the receiver ends and frees its tile.
    g_seatScreen.kvm_osd_mode = 0;
    EXPECT_TRUE(WaitSeatThreads(10000));
    EXPECT_EQ(0, g_seat.jpeg_info[0].state.load());
}

TEST_F(PreviewTest, OnlyTheSourcesBoxIsHeardUnlessItIsAnIpcCamera) {
    const std::string wrong = MakeJpeg("w.jpg", "color=c=black:s=320x180");
    const std::string right = MakeJpeg("r.jpg", "color=c=white:s=320x180");
    box::testing::UdpPeer box4("127.0.0.4", kSnapRequestPort);
    box::testing::UdpPeer box5("127.0.0.5", kSnapRequestPort);
    box::testing::UdpPeer stranger("127.0.0.7", 0);
    StartTile(1, 0);
    StartTile(2, 1);
    std::string request;
    ASSERT_TRUE(box4.Recv(&request, 20000));
    ASSERT_TRUE(box5.Recv(&request, 20000));

    Send(stranger, Packets(wrong), 5004);
    Send(box4, Packets(right), 5004);
    VIDEO_FRAME_INFO_S f{};
    ASSERT_TRUE(NextPicture(1, &f));
    EXPECT_GT(static_cast<const uint8_t*>(f.stVFrame.pVirAddr[0])[10], 200) << "the stranger's picture was shown";
    HI_MPI_VDEC_ReleaseImage(g_shell.gVdecChnMax + 1, &f);

    Send(stranger, Packets(right), 5005);
    ASSERT_TRUE(NextPicture(2, &f)) << "an IPC source takes any sender";
    HI_MPI_VDEC_ReleaseImage(g_shell.gVdecChnMax + 2, &f);
}

// Broken streams through the socket: the good picture after them is shown.
TEST_F(PreviewTest, BrokenPacketsNeitherCrashNorCorrupt) {
    const std::string jpeg = MakeJpeg("g.jpg", "testsrc=s=320x180");
    const std::string gray = Reference("g.jpg");
    box::testing::UdpPeer box4("127.0.0.4", kSnapRequestPort);
    StartTile(3, 0);
    std::string request;
    ASSERT_TRUE(box4.Recv(&request, 20000));
    std::vector<std::string> good = Packets(jpeg);
    ASSERT_GE(good.size(), 3u);
    std::vector<std::string> junk = {Header(401, 0) + "x", Header(5, 5) + "x", Header(3, 0) + std::string(12032, 'a'),
                                     Header(3, 1) + std::string(12032, 'b'), Header(3, 2) + std::string(12032, 'c'),
                                     "short", Header(400, 399) + std::string(5000, 'z')};
    Send(box4, junk, 5004);
    // Reordered (first piece first), duplicated pieces.
    std::vector<std::string> shuffled = {good[0], good.back()};
    for (size_t i = good.size() - 2; i >= 1; --i) {
        shuffled.push_back(good[i]);
        shuffled.push_back(good[i]);
    }
    Send(box4, shuffled, 5004);
    VIDEO_FRAME_INFO_S f{};
    ASSERT_TRUE(NextPicture(3, &f));
    EXPECT_GE(Psnr(f, gray, 320, 180), 40.0);
    HI_MPI_VDEC_ReleaseImage(g_shell.gVdecChnMax + 3, &f);
}

// A preview port taken by someone else: the tile waits and still ends when
// the OSD closes.
TEST_F(PreviewTest, TakenPortDoesNotHoldTheTile) {
    box::testing::UdpPeer squatter("127.0.0.1", 5004);
    ASSERT_TRUE(squatter.bound());
    StartTile(4, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_seat.jpeg_info[4].shown_signal != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, g_seat.jpeg_info[4].shown_signal.load());
    g_seatScreen.kvm_osd_mode = 0;
    EXPECT_TRUE(WaitSeatThreads(10000));
    EXPECT_EQ(0, g_seat.jpeg_info[4].state.load());
}

TEST(SnapAssemblerTest, PiecesArePlacedByIndexAndCompleteOnce) {
    std::string jpeg(3000, '\0');
    for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<char>(i * 7);
    std::vector<std::string> p = Packets(jpeg);
    ASSERT_EQ(3u, p.size());
    const std::string whole = jpeg + std::string("\x01\x02\x03\x04", 4);
    auto feed = [](SnapAssembler& a, const std::vector<std::string>& packets, int* completes) {
        *completes = 0;
        for (const std::string& s : packets)
            if (a.Add(reinterpret_cast<const uint8_t*>(s.data()), s.size()) == SnapAssembler::kComplete) ++*completes;
    };
    struct Case {
        const char* what;
        std::vector<std::string> packets;
        int completes;
    } cases[] = {
        {"in order", {p[0], p[1], p[2]}, 1},
        {"last piece before the middle", {p[0], p[2], p[1]}, 1},
        {"a repeated piece counts once", {p[0], p[1], p[1], p[0], p[2]}, 1},
        {"pieces before the first are not kept", {p[1], p[0], p[2]}, 0},
        {"a missing piece never completes", {p[0], p[2], p[2]}, 0},
        {"too many pieces", {Header(401, 0) + "abc"}, 0},
        {"index past the count", {p[0], Header(3, 3) + "abc", p[1], p[2]}, 0},
        {"a last piece longer than the others", {p[0], p[1], Header(3, 2) + std::string(1300, 'x')}, 0},
        {"a stray piece of another picture size is left out", {p[0], Header(4, 1) + std::string(1200, 'x'), p[1], p[2]}, 1},
        {"a different piece at a taken index drops the picture",
         {p[0], p[1], Header(3, 1) + std::string(1200, 'q'), p[2]}, 0},
        {"pieces that would not fit the picture", {Header(400, 0) + std::string(12032, 'a'), Header(400, 399) + "z"}, 0},
        {"header only", {Header(3, 0)}, 0},
    };
    for (const Case& c : cases) {
        SnapAssembler a;
        int completes = 0;
        feed(a, c.packets, &completes);
        EXPECT_EQ(c.completes, completes) << c.what;
    }
    SnapAssembler a;
    int completes = 0;
    feed(a, {p[0], p[2], p[1]}, &completes);
    ASSERT_EQ(1, completes);
    ASSERT_EQ(whole.size(), a.Length());
    EXPECT_EQ(0, memcmp(a.Picture(), whole.data(), whole.size()));
    // The next picture starts clean.
    feed(a, {p[1], p[2]}, &completes);
    EXPECT_EQ(0, completes);
}

class SetPreviewTest : public SeatFixture {};

TEST_F(SetPreviewTest, TilesOfEachPage) {
    WriteKvm(Crlf({"Local{", "Scale=1x2", "NodeIP=0,0,127.0.0.1", "NodeIP=0,1,127.0.0.2", "}", "InNodes{",
                   "127.0.0.10-0,u,s,224.0.0.1:1", "127.0.0.11-0,u,s,224.0.0.1:1", "127.0.0.12-0,u,s,224.0.0.1:1",
                   "127.0.0.13-0,u,s,224.0.0.1:1", "127.0.0.14-0,u,s,224.0.0.1:1", "127.0.0.15-3,u,s,224.0.0.1:1",
                   "}", "MultiInNodes{", "0,nosuch-0|127.0.0.12-0", "1,127.0.0.13-0", "}", "SignalGroup{",
                   "SignalID=127.0.0.10-0,127.0.0.11-0,127.0.0.12-0,127.0.0.13-0,127.0.0.14-0", "MultiList=0,1", "}",
                   "Panel{", "UUID=3", "IP=127.0.0.9", "}", "KVM{", "Scale=1x2", "}"}));
    GetAllFromConfig();
    g_shell.gVoSize = SIZE_S{1920, 1080};

    // Request mode with two pushes waiting.
    g_seat.ui_mode = 3;
    g_seat.push_num = 2;
    g_seat.push_list[0].input = 4;
    g_seat.push_list[0].rect = hiRECT_S{0, 16, 460, 144};
    g_seat.push_list[1].input = 1;
    g_seat.push_list[1].rect = hiRECT_S{0, 176, 460, 144};
    for (int t = 0; t < kJpegTiles; ++t) g_seat.jpeg_info[t].signal = 7;
    SetPreview(&sock_);
    EXPECT_EQ(4, g_seat.jpeg_info[0].signal.load());
    EXPECT_EQ(1, g_seat.jpeg_info[1].signal.load());
    EXPECT_EQ(200, g_seat.jpeg_info[1].y.load());
    EXPECT_EQ(200, g_seat.jpeg_info[1].w.load());
    EXPECT_EQ(112, g_seat.jpeg_info[1].h.load());
    for (int t = 2; t < kJpegTiles; ++t) EXPECT_EQ(-1, g_seat.jpeg_info[t].signal.load()) << t;
    EXPECT_EQ(1080 - 204 + 20, g_seat.jpeg_info[9].y.load());
    EXPECT_EQ(316, g_seat.jpeg_info[9].w.load());

    // Five sources and two multi-views at strip position 4.
    g_seat.ui_mode = 0;
    g_seat.sel_group = 0;
    g_seat.sel_signal_start = 4;
    SetPreview(&sock_);
    const int strip[8] = {4, 2, 3, -1, -1, -1, -1, -1};
    for (int t = 0; t < 8; ++t) EXPECT_EQ(strip[t], g_seat.jpeg_info[t].signal.load()) << "tile " << t;
    EXPECT_EQ(20 + 240 * 2, g_seat.jpeg_info[2].x.load());
    EXPECT_EQ(-1, g_seat.jpeg_info[9].signal.load());

    // Panel mode: the selected cell and the selected wall window; the wall
    // window's source is asked for preview-size snapshots.
    g_seat.ui_mode = 1;
    g_seat.local_kvm.sel_row = 0;
    g_seat.local_kvm.sel_col = 1;
    g_seat.local_kvm.cell_source[0][1] = "127.0.0.11-0";
    g_seat.kvm_rect[0][1] = hiRECT_S{960, 892, 252, 164};
    g_seat.sel_panel = 0;
    g_seat.sel_window = 0;
    g_seat.panels[0].window_count = 1;
    g_seat.panels[0].window_name[0] = "127.0.0.15-3";
    g_seat.panels[0].window_screen_rect[0] = hiRECT_S{100, 200, 300, 170};
    PeerNet net({"127.0.0.15:12345"});
    SetPreview(&sock_);
    EXPECT_EQ(1, g_seat.jpeg_info[8].signal.load());
    EXPECT_EQ(962, g_seat.jpeg_info[8].x.load());
    EXPECT_EQ(916, g_seat.jpeg_info[8].y.load());
    EXPECT_EQ(5, g_seat.jpeg_info[9].signal.load());
    EXPECT_EQ(296, g_seat.jpeg_info[9].w.load());
    auto got = net.Take(300);
    EXPECT_EQ((std::vector<std::string>{"{\"Type\":\"System\",\"Function\":\"setSnap\",\"Value\":{\"channel\":\"chn3\","
                                        "\"snap_w\":640,\"snap_h\":360,\"snap_quality\":75}}"}),
              got["127.0.0.15:12345"]);

    // A window index past the wall's list shows nothing.
    g_seat.sel_window = 1;
    SetPreview(&sock_);
    EXPECT_EQ(-1, g_seat.jpeg_info[9].signal.load());
    g_seat.sel_group = 5;
    SetPreview(&sock_);
    EXPECT_EQ(-1, g_seat.jpeg_info[0].signal.load()) << "a group the table does not hold";
}

TEST_F(SetPreviewTest, InputSizeQueryAndAnswer) {
    WriteKvm(Crlf({"Local{", "Scale=1x1", "NodeIP=0,0,127.0.0.1", "}", "InNodes{", "127.0.0.4-0,u,s,224.0.0.1:1", "}",
                   "KVM{", "Scale=1x1", "}"}));
    GetAllFromConfig();
    PeerNet net({"127.0.0.4:12345"});
    seq_vi_wh(&sock_, "127.0.0.4-0");
    auto got = net.Take(300);
    ASSERT_EQ(1u, got["127.0.0.4:12345"].size());
    EXPECT_EQ("{\"Type\":\"Fast\",\"Function\":\"SEQ\",\"Value\":[\"kChn0_VI_W\",\"kChn0_VI_H\"]}",
              got["127.0.0.4:12345"][0]);
    EXPECT_EQ(68u, got["127.0.0.4:12345"][0].size());

    g_seat.local_kvm.cell_source[0][0] = "127.0.0.4-0";
    const std::string answer = "{\"Type\":\"Fast\",\"Function\":\"SEQ\",\"Value\":{\"kChn0_VI_W\":\"1920\",\"kChn0_VI_H\":\"1080\"}}";
    EXPECT_EQ(0, fun_kChn0_VI_WH(answer, "127.0.0.9"));
    EXPECT_EQ(0, g_seat.local_kvm.cell_online[0][0].load());
    EXPECT_EQ(1, fun_kChn0_VI_WH("{\"Type\":\"Fast\"}", "127.0.0.4"));
    EXPECT_EQ(1, fun_kChn0_VI_WH("not json", "127.0.0.4"));
    EXPECT_EQ(0, g_seat.local_kvm.cell_online[0][0].load());
    EXPECT_EQ(1, fun_kChn0_VI_WH(answer, "127.0.0.4"));
    EXPECT_EQ(1, g_seat.local_kvm.cell_online[0][0].load());
    EXPECT_EQ(1920, g_seat.local_kvm.cell_input_size[0][0].w.load());
    EXPECT_EQ(1080, g_seat.local_kvm.cell_input_size[0][0].h.load());

    g_seat.update_ui = 0;
    EXPECT_EQ(1, set_ui_true());
    EXPECT_EQ(1, g_seat.update_ui.load());
    // Nobody clears the flag: given up after the last wait.
    EXPECT_EQ(0, set_ui_true());
}

}  // namespace
}  // namespace kvmtest
