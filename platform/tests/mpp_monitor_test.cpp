extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "devices.h"
#include "hifb.h"
#include "monitor.h"
#include "mpi_vo.h"
#include "mpp_test_util.h"
#include "sample_comm.h"

namespace {

using mpptest::MppTest;
using MonitorTest = MppTest;

// Decodes a PNG file with the library a viewer would use; empty on failure.
bool DecodePng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = ctx && pkt && frame && avcodec_open2(ctx, codec, nullptr) == 0;
    if (ok) {
        pkt->data = bytes.data();
        pkt->size = static_cast<int>(bytes.size());
        ok = avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0 &&
             frame->format == AV_PIX_FMT_RGB24;
    }
    if (ok) {
        *w = frame->width;
        *h = frame->height;
        rgb->clear();
        for (int y = 0; y < frame->height; ++y)
            rgb->insert(rgb->end(), frame->data[0] + y * frame->linesize[0],
                        frame->data[0] + y * frame->linesize[0] + 3 * frame->width);
    }
    pkt->data = nullptr;
    pkt->size = 0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return ok;
}

class MonitorScreen : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        VO_PUB_ATTR_S pub{};
        pub.u32BgColor = 0x0000FF;  // blue
        pub.enIntfType = VO_INTF_HDMI;
        pub.enIntfSync = VO_OUTPUT_PAL;
        ASSERT_EQ(SAMPLE_COMM_VO_StartDev(0, &pub), HI_SUCCESS);
        VO_VIDEO_LAYER_ATTR_S layer{};
        layer.stDispRect = {0, 0, 720, 576};
        layer.stImageSize = {720, 576};
        layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(SAMPLE_COMM_VO_StartLayer(0, &layer), HI_SUCCESS);
        VO_CHN_ATTR_S chn{0, {0, 0, 360, 288}, HI_FALSE};
        ASSERT_EQ(HI_MPI_VO_SetChnAttr(0, 0, &chn), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VO_EnableChn(0, 0), HI_SUCCESS);
        pic_ = MakeFrame(64, 64, mpptest::Flat(235, 128, 128));  // white
        ASSERT_EQ(HI_MPI_VO_SendFrame(0, 0, &pic_, -1), HI_SUCCESS);
    }
    VIDEO_FRAME_INFO_S pic_;
};

TEST_F(MonitorScreen, WritesAPngAPersonCanOpen) {
    ASSERT_EQ(platform::WriteScreenImage(0, "/shots/screen.png"), 0);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodePng(root_.Host("/shots/screen.png"), &w, &h, &rgb));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    const uint8_t* white = &rgb[(100 * 720 + 100) * 3];
    EXPECT_GT(white[0], 225);
    EXPECT_GT(white[1], 225);
    EXPECT_GT(white[2], 225);
    const uint8_t* blue = &rgb[(500 * 720 + 600) * 3];
    EXPECT_LT(blue[0], 30);
    EXPECT_LT(blue[1], 30);
    EXPECT_GT(blue[2], 220);
    EXPECT_NE(platform::WriteScreenImage(1, "/shots/none.png"), 0);  // device 1 is off
}

TEST_F(MonitorScreen, RequestFileIsAnsweredAtTheNextSync) {
    ASSERT_TRUE(root_.WriteFile("/.box/monitor0.request", ""));
    platform::StepVsync(platform::VsyncLine::kDisplay);
    EXPECT_FALSE(root_.Exists("/.box/monitor0.request"));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(DecodePng(root_.Host("/.box/monitor0.png"), &w, &h, &rgb));
    ASSERT_EQ(platform::WriteScreenImage(0, "/shots/screen.ppm"), 0);
    EXPECT_EQ(root_.ReadFile("/shots/screen.ppm").substr(0, 15), "P6\n720 576\n255\n");
}

}  // namespace

namespace {

TEST_F(MonitorScreen, FramebufferLayerIsBlendedAboveTheVideo) {
    ASSERT_EQ(HI_MPI_VO_BindGraphicLayer(3, 0), HI_SUCCESS);
    int fd = platform::DeviceOpen("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_var_screeninfo var{};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    var.xres = var.xres_virtual = 720;
    var.yres = var.yres_virtual = 576;
    var.bits_per_pixel = 32;
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOPUT_VSCREENINFO, &var), 0);
    auto* px = static_cast<uint32_t*>(mmap(nullptr, 720 * 576 * 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(px, MAP_FAILED);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) px[y * 720 + x] = 0xFF000000;  // opaque black over the white window
    platform::Screen s;
    ASSERT_TRUE(platform::CaptureScreen(0, &s));
    EXPECT_EQ(s.Y(15, 15), 0);
    EXPECT_EQ(s.Y(25, 25), 235);  // transparent elsewhere
    ASSERT_EQ(HI_MPI_VO_UnBindGraphicLayer(3, 0), HI_SUCCESS);
    ASSERT_TRUE(platform::CaptureScreen(0, &s));
    EXPECT_EQ(s.Y(15, 15), 235);
    munmap(px, 720 * 576 * 4);
    platform::DeviceClose(fd);
}

TEST_F(MonitorTest, HdmiTransmitterFollowsInitOpenStart) {
    HI_HDMI_ATTR_S attr{};
    EXPECT_EQ(HI_MPI_HDMI_Open(HI_HDMI_ID_0), HI_ERR_HDMI_NOT_INIT);
    HI_HDMI_INIT_PARA_S init{nullptr, nullptr, HI_HDMI_FORCE_DVI};
    ASSERT_EQ(HI_MPI_HDMI_Init(&init), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_HDMI_GetAttr(HI_HDMI_ID_0, &attr), HI_ERR_HDMI_DEV_NOT_OPEN);
    ASSERT_EQ(HI_MPI_HDMI_Open(HI_HDMI_ID_0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_HDMI_GetAttr(HI_HDMI_ID_0, &attr), HI_SUCCESS);
    attr.enVideoFmt = HI_HDMI_VIDEO_FMT_3840X2160P_60;
    attr.bEnableAudio = HI_FALSE;
    ASSERT_EQ(HI_MPI_HDMI_SetAttr(HI_HDMI_ID_0, &attr), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_HDMI_Start(HI_HDMI_ID_0), HI_SUCCESS);
    platform::HdmiState st = platform::GetHdmiState();
    EXPECT_TRUE(st.started);
    EXPECT_EQ(st.forceMode, HI_HDMI_FORCE_DVI);
    HI_HDMI_ATTR_S back{};
    ASSERT_EQ(HI_MPI_HDMI_GetAttr(HI_HDMI_ID_0, &back), HI_SUCCESS);
    EXPECT_EQ(back.enVideoFmt, 43);
    attr.enVideoFmt = static_cast<HI_HDMI_VIDEO_FMT_E>(99);
    EXPECT_EQ(HI_MPI_HDMI_SetAttr(HI_HDMI_ID_0, &attr), HI_ERR_HDMI_ILLEGAL_PARAM);
    EXPECT_EQ(SAMPLE_COMM_VO_HdmiStop(), HI_SUCCESS);
    EXPECT_FALSE(platform::GetHdmiState().initialised);
}

}  // namespace

// The OSD is drawn on late, after many frames that found it empty, by
// either of the ways a program writes it: through its mapping or with
// write() on the device. Each pixel must show in the next picture and go
// again once it is transparent. The width is no multiple of the sixteen
// bytes the scan reads at once, and two of the pixels sit on either side of
// the boundary between the first two pages of the memory.
TEST_F(MonitorScreen, FramebufferDrawnLateIsSeenWhereverItIsDrawn) {
    constexpr int kW = 718, kH = 576;
    ASSERT_EQ(HI_MPI_VO_BindGraphicLayer(3, 0), HI_SUCCESS);
    int fd = platform::DeviceOpen("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_var_screeninfo var{};
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    var.xres = var.xres_virtual = kW;
    var.yres = var.yres_virtual = kH;
    var.bits_per_pixel = 32;
    ASSERT_EQ(platform::DeviceIoctl(fd, FBIOPUT_VSCREENINFO, &var), 0);
    const size_t bytes = static_cast<size_t>(kW) * kH * 4;
    auto* px = static_cast<uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(px, MAP_FAILED);
    platform::Screen s;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::CaptureScreen(0, &s));

    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const int straddleY = static_cast<int>(page / (kW * 4));
    const int straddleX = static_cast<int>(page % (kW * 4)) / 4;
    struct Spot {
        int x, y;
    };
    const Spot spots[] = {{0, 0},
                          {kW - 1, kH - 1},
                          {straddleX, straddleY},
                          {straddleX - 1, straddleY},
                          {400, 400}};
    for (bool viaWrite : {false, true}) {
        for (const Spot& p : spots) {
            SCOPED_TRACE(testing::Message() << (viaWrite ? "write " : "mapping ") << p.x << "," << p.y);
            ASSERT_TRUE(platform::CaptureScreen(0, &s));
            const int before = s.Y(p.x, p.y);
            ASSERT_GT(before, 16);
            const size_t at = static_cast<size_t>(p.y) * kW + static_cast<size_t>(p.x);
            auto put = [&](uint32_t value) {
                if (viaWrite)
                    ASSERT_EQ(pwrite(fd, &value, 4, static_cast<off_t>(at * 4)), 4);
                else
                    px[at] = value;
            };
            put(0xFF000000u);  // opaque black
            ASSERT_TRUE(platform::CaptureScreen(0, &s));
            EXPECT_EQ(s.Y(p.x, p.y), 0);
            put(0);
            ASSERT_TRUE(platform::CaptureScreen(0, &s));
            EXPECT_EQ(s.Y(p.x, p.y), before);
        }
    }
    munmap(px, bytes);
    platform::DeviceClose(fd);
    ASSERT_EQ(HI_MPI_VO_UnBindGraphicLayer(3, 0), HI_SUCCESS);
}
