#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "monitor.h"
#include "mpi_ive.h"
#include "mpi_region.h"
#include "mpi_vo.h"
#include "mpi_vpss.h"
#include "mpp_test_util.h"
#include "sample_comm.h"

namespace {

using mpptest::Flat;
using mpptest::MppTest;

class VpssVoTest : public MppTest {
protected:
    void StartGroup(VPSS_GRP grp, HI_U32 w, HI_U32 h, HI_U32 depth) {
        VPSS_GRP_ATTR_S attr{};
        attr.u32MaxW = 1920;
        attr.u32MaxH = 1088;
        attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_MPI_VPSS_CreateGrp(grp, &attr), HI_SUCCESS);
        VPSS_CHN_MODE_S mode{};
        ASSERT_EQ(HI_MPI_VPSS_GetChnMode(grp, 0, &mode), HI_SUCCESS);
        mode.enChnMode = VPSS_CHN_MODE_USER;
        mode.u32Width = w;
        mode.u32Height = h;
        mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_MPI_VPSS_SetChnMode(grp, 0, &mode), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_SetDepth(grp, 0, depth), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_EnableChn(grp, 0), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VPSS_StartGrp(grp), HI_SUCCESS);
    }
    // Four quadrants of a 640 x 360 picture: grey levels 40, 80, 120, 160.
    VIDEO_FRAME_INFO_S Quadrants() {
        return MakeFrame(640, 360, [](int x, int y, uint8_t* p) {
            p[0] = static_cast<uint8_t>(40 + 40 * ((x >= 320) + 2 * (y >= 180)));
            p[1] = static_cast<uint8_t>(x >= 320 ? 200 : 128);
            p[2] = static_cast<uint8_t>(y >= 180 ? 60 : 128);
        });
    }
    void StartDisplay() {
        VO_PUB_ATTR_S pub{};
        pub.u32BgColor = 0x000000;
        pub.enIntfType = VO_INTF_HDMI;
        pub.enIntfSync = VO_OUTPUT_720P60;
        ASSERT_EQ(SAMPLE_COMM_VO_StartDev(0, &pub), HI_SUCCESS);
        VO_VIDEO_LAYER_ATTR_S layer{};
        layer.stDispRect = {0, 0, 1280, 720};
        layer.stImageSize = {1280, 720};
        layer.u32DispFrmRt = 60;
        layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(SAMPLE_COMM_VO_StartLayer(0, &layer), HI_SUCCESS);
    }
    void StartWindow(VO_LAYER layer, VO_CHN chn, RECT_S rect, HI_U32 priority) {
        VO_CHN_ATTR_S attr{priority, rect, HI_FALSE};
        ASSERT_EQ(HI_MPI_VO_SetChnAttr(layer, chn, &attr), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VO_EnableChn(layer, chn), HI_SUCCESS);
    }
};

TEST_F(VpssVoTest, SentFrameComesOutCroppedScaledAndWithItsTimeStamp) {
    StartGroup(10, 160, 90, 3);
    VPSS_CROP_INFO_S crop{HI_TRUE, VPSS_CROP_ABS_COOR, {320, 180, 320, 180}};  // bottom-right quadrant
    ASSERT_EQ(HI_MPI_VPSS_SetGrpCrop(10, &crop), HI_SUCCESS);
    VIDEO_FRAME_INFO_S in = Quadrants();
    in.stVFrame.u64pts = 0x1234002A;  // frame id in the low bits
    ASSERT_EQ(HI_MPI_VPSS_SendFrame(10, &in, 0), HI_SUCCESS);

    VIDEO_FRAME_INFO_S out;
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(10, 0, &out, 0), HI_SUCCESS);
    EXPECT_EQ(out.stVFrame.u32Width, 160u);
    EXPECT_EQ(out.stVFrame.u32Height, 90u);
    EXPECT_EQ(out.stVFrame.u64pts, 0x1234002Au);
    for (auto xy : {std::make_pair(0, 0), std::make_pair(159, 89), std::make_pair(80, 44)}) {
        EXPECT_EQ(Y(out, xy.first, xy.second), 160) << xy.first << "," << xy.second;
        EXPECT_EQ(V(out, xy.first, xy.second), 200);
        EXPECT_EQ(U(out, xy.first, xy.second), 60);
    }
    EXPECT_EQ(HI_MPI_VPSS_ReleaseChnFrame(10, 0, &out), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(10, 0, &out, 0), HI_ERR_VPSS_BUF_EMPTY);
}

TEST_F(VpssVoTest, WholePictureScalesQuadrantsIntoPlace) {
    StartGroup(11, 320, 180, 1);
    VIDEO_FRAME_INFO_S in = Quadrants();
    ASSERT_EQ(HI_MPI_VPSS_SendFrame(11, &in, 0), HI_SUCCESS);
    VIDEO_FRAME_INFO_S out;
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(11, 0, &out, 100), HI_SUCCESS);
    EXPECT_EQ(Y(out, 10, 10), 40);
    EXPECT_EQ(Y(out, 300, 10), 80);
    EXPECT_EQ(Y(out, 10, 170), 120);
    EXPECT_EQ(Y(out, 300, 170), 160);
    EXPECT_EQ(Y(out, 158, 10), 40);  // 2:1 keeps the edge sharp
    EXPECT_EQ(Y(out, 160, 10), 80);
    HI_MPI_VPSS_ReleaseChnFrame(11, 0, &out);
}

TEST_F(VpssVoTest, QueueKeepsTheNewestDepthFramesAndAttachedPoolFeedsIt) {
    StartGroup(12, 64, 64, 2);
    VB_POOL pool = HI_MPI_VB_CreatePool(64 * 64 * 2, 3, nullptr);
    ASSERT_EQ(HI_MPI_VPSS_AttachVbPool(12, 0, pool), HI_SUCCESS);
    VIDEO_FRAME_INFO_S in = MakeFrame(128, 128, Flat(90, 128, 128));
    for (HI_U64 pts = 1; pts <= 3; ++pts) {
        in.stVFrame.u64pts = pts;
        ASSERT_EQ(HI_MPI_VPSS_SendFrame(12, &in, 0), HI_SUCCESS);
    }
    VIDEO_FRAME_INFO_S a, b;
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(12, 0, &a, 0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(12, 0, &b, 0), HI_SUCCESS);
    EXPECT_EQ(a.stVFrame.u64pts, 2u);  // the oldest was dropped
    EXPECT_EQ(b.stVFrame.u64pts, 3u);
    EXPECT_EQ(a.u32PoolId, pool);
    VB_POOL_STATUS_S st;
    ASSERT_EQ(HI_MPI_VB_QueryPoolStatus(pool, &st), HI_SUCCESS);
    EXPECT_EQ(st.u32FreeBlkCnt, 1u);
    HI_MPI_VPSS_ReleaseChnFrame(12, 0, &a);
    HI_MPI_VPSS_ReleaseChnFrame(12, 0, &b);
    ASSERT_EQ(HI_MPI_VPSS_DetachVbPool(12, 0), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VB_DestroyPool(pool), HI_SUCCESS);
}

// A capture picture bound into a scaler channel of its own size and format
// comes out unchanged: the channel passes that picture on instead of
// copying it into a block of its own. Sent by hand, or to a channel read
// from its queue, or scaled, a picture is still made anew.
TEST_F(VpssVoTest, BoundChannelOfTheSameSizePassesThePictureItselfOn) {
    std::vector<VIDEO_FRAME_INFO_S> seen;
    mpp::RegisterSink(HI_ID_USR, [&](const MPP_CHN_S&, const VIDEO_FRAME_INFO_S& f) {
        seen.push_back(f);
        return HI_SUCCESS;
    });
    StartGroup(14, 128, 128, 0);
    MPP_CHN_S capture{HI_ID_VIU, 0, 3};
    MPP_CHN_S scaler{HI_ID_VPSS, 14, 0};
    MPP_CHN_S reader{HI_ID_USR, 0, 1};
    ASSERT_EQ(HI_MPI_SYS_Bind(&capture, &scaler), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_SYS_Bind(&scaler, &reader), HI_SUCCESS);
    VIDEO_FRAME_INFO_S in = MakeFrame(128, 128, Flat(90, 100, 110));
    in.stVFrame.u64pts = 77;
    const VB_BLK block = mpp::BlockOfPhys(in.stVFrame.u32PhyAddr[0]);

    ASSERT_EQ(mpp::DeliverFrame(capture, in), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].stVFrame.u32PhyAddr[0], in.stVFrame.u32PhyAddr[0]);
    EXPECT_EQ(seen[0].stVFrame.u64pts, 77u);
    EXPECT_EQ(mpp::BlockRefCount(block), 1) << "the channel let go of the picture it passed on";

    // Sent by hand: the sender may write into its picture next, so the
    // channel's picture is a copy, with the same pixels.
    ASSERT_EQ(HI_MPI_VPSS_SendFrame(14, &in, 0), HI_SUCCESS);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].stVFrame.u32PhyAddr[0], in.stVFrame.u32PhyAddr[0]);

    // Another size: scaled into a picture of its own.
    VIDEO_FRAME_INFO_S big = MakeFrame(256, 256, Flat(90, 100, 110));
    ASSERT_EQ(mpp::DeliverFrame(capture, big), 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[2].stVFrame.u32PhyAddr[0], big.stVFrame.u32PhyAddr[0]);
    EXPECT_EQ(seen[2].stVFrame.u32Width, 128u);

    // Read from its queue, where the reader may draw into what it took.
    ASSERT_EQ(HI_MPI_VPSS_SetDepth(14, 0, 1), HI_SUCCESS);
    ASSERT_EQ(mpp::DeliverFrame(capture, in), 1);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[3].stVFrame.u32PhyAddr[0], in.stVFrame.u32PhyAddr[0]);
    VIDEO_FRAME_INFO_S queued;
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(14, 0, &queued, 0), HI_SUCCESS);
    EXPECT_EQ(Y(queued, 5, 5), 90);
    EXPECT_EQ(V(queued, 5, 5), 100);
    EXPECT_EQ(U(queued, 5, 5), 110);
    HI_MPI_VPSS_ReleaseChnFrame(14, 0, &queued);

    ASSERT_EQ(HI_MPI_SYS_UnBind(&scaler, &reader), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_SYS_UnBind(&capture, &scaler), HI_SUCCESS);
    mpp::RegisterSink(HI_ID_USR, nullptr);
    mpp::FrameRelease(in);
    mpp::FrameRelease(big);
}

TEST_F(VpssVoTest, ErrorsForMissingGroupsAndBadArguments) {
    VIDEO_FRAME_INFO_S in = MakeFrame(64, 64, Flat(1, 2, 3));
    EXPECT_EQ(HI_MPI_VPSS_SendFrame(20, &in, 0), HI_ERR_VPSS_UNEXIST);
    EXPECT_EQ(HI_MPI_VPSS_SendFrame(-1, &in, 0), HI_ERR_VPSS_INVALID_DEVID);
    StartGroup(20, 32, 32, 1);
    EXPECT_EQ(HI_MPI_VPSS_SendFrame(20, nullptr, 0), HI_ERR_VPSS_NULL_PTR);
    VIDEO_FRAME_INFO_S bogus = in;
    bogus.stVFrame.u32PhyAddr[0] = 0x100;  // not platform memory
    EXPECT_EQ(HI_MPI_VPSS_SendFrame(20, &bogus, 0), HI_ERR_VPSS_ILLEGAL_PARAM);
    bogus = in;
    bogus.stVFrame.u32Height = 4000;  // planes would run past the block
    EXPECT_EQ(HI_MPI_VPSS_SendFrame(20, &bogus, 0), HI_ERR_VPSS_ILLEGAL_PARAM);
    EXPECT_EQ(HI_MPI_VPSS_CreateGrp(20, nullptr), HI_ERR_VPSS_NULL_PTR);
    VPSS_GRP_ATTR_S attr{};
    EXPECT_EQ(HI_MPI_VPSS_CreateGrp(20, &attr), HI_ERR_VPSS_EXIST);
    EXPECT_EQ(HI_MPI_VPSS_EnableChn(20, VPSS_MAX_CHN_NUM), HI_ERR_VPSS_INVALID_CHNID);
    ASSERT_EQ(HI_MPI_VPSS_StopGrp(20), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VPSS_SendFrame(20, &in, 0), HI_ERR_VPSS_NOT_PERM);
}

TEST_F(VpssVoTest, RotationBorderAndOverlayRegion) {
    StartGroup(5, 64, 32, 1);
    // Left half dark, right half bright; turned 90 degrees clockwise the
    // bright half ends up at the bottom.
    VIDEO_FRAME_INFO_S in = MakeFrame(64, 128, [](int x, int, uint8_t* p) {
        p[0] = x < 32 ? 20 : 220;
        p[1] = p[2] = 128;
    });
    ASSERT_EQ(HI_MPI_VPSS_SetRotate(5, 0, ROTATE_90), HI_SUCCESS);
    VPSS_CHN_ATTR_S ca{};
    ca.bBorderEn = HI_TRUE;
    ca.stBorder = {2, 2, 2, 2, 0xFFFFFF};
    ASSERT_EQ(HI_MPI_VPSS_SetChnAttr(5, 0, &ca), HI_SUCCESS);

    RGN_ATTR_S ra{};
    ra.enType = OVERLAY_RGN;
    ra.unAttr.stOverlay = {PIXEL_FORMAT_RGB_1555, 0, {8, 4}};
    ASSERT_EQ(HI_MPI_RGN_Create(0, &ra), HI_SUCCESS);
    RGN_CHN_ATTR_S rc{};
    rc.bShow = HI_TRUE;
    rc.enType = OVERLAY_RGN;
    rc.unChnAttr.stOverlayChn = {{10, 4}, 255, 0, 0};
    MPP_CHN_S none{HI_ID_VPSS, 99, 0};
    EXPECT_NE(HI_MPI_RGN_AttachToChn(0, &none, &rc), HI_SUCCESS);  // no such group
    MPP_CHN_S grp5{HI_ID_VPSS, 5, 0};
    ASSERT_EQ(HI_MPI_RGN_AttachToChn(0, &grp5, &rc), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VPSS_SetChnOverlay(5, 0, 0xFF), HI_SUCCESS);
    RGN_CANVAS_INFO_S canvas;
    ASSERT_EQ(HI_MPI_RGN_GetCanvasInfo(0, &canvas), HI_SUCCESS);
    auto* px = reinterpret_cast<uint16_t*>(canvas.u32VirtAddr);
    for (int i = 0; i < 4 * static_cast<int>(canvas.u32Stride) / 2; ++i) px[i] = 0x8000 | (31 << 10);  // opaque red
    px[0] = 0x7C00;  // red but transparent: background alpha 0
    ASSERT_EQ(HI_MPI_RGN_UpdateCanvas(0), HI_SUCCESS);

    ASSERT_EQ(HI_MPI_VPSS_SendFrame(5, &in, 0), HI_SUCCESS);
    VIDEO_FRAME_INFO_S out;
    ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(5, 0, &out, 0), HI_SUCCESS);
    EXPECT_EQ(Y(out, 0, 0), 255);    // border
    EXPECT_EQ(Y(out, 63, 31), 255);  // border
    EXPECT_EQ(Y(out, 40, 6), 20);    // top half: the dark left side turned up
    EXPECT_EQ(Y(out, 40, 25), 220);  // bottom half: the bright side
    EXPECT_EQ(Y(out, 12, 5), 77);    // opaque red region pixel (Y of pure red)
    EXPECT_EQ(Y(out, 10, 4), 20);    // the transparent one shows the picture
    HI_MPI_VPSS_ReleaseChnFrame(5, 0, &out);
}

TEST_F(VpssVoTest, BoundScalerChannelLandsInTheDisplayAtItsRectangle) {
    StartDisplay();
    StartWindow(0, 3, {640, 360, 320, 180}, 1);
    StartWindow(0, 4, {600, 300, 100, 100}, 0);  // lower priority: covered where they overlap
    StartGroup(13, 320, 180, 0);
    ASSERT_EQ(SAMPLE_COMM_VO_BindVpss(0, 3, 13, 0), HI_SUCCESS);
    VIDEO_FRAME_INFO_S pic = MakeFrame(64, 64, Flat(200, 128, 128));
    ASSERT_EQ(HI_MPI_VO_SendFrame(0, 4, &pic, -1), HI_SUCCESS);
    VIDEO_FRAME_INFO_S in = Quadrants();
    ASSERT_EQ(HI_MPI_VPSS_SendFrame(13, &in, 0), HI_SUCCESS);

    platform::Screen s;
    ASSERT_TRUE(platform::CaptureScreen(0, &s));
    ASSERT_EQ(s.width, 1280);
    ASSERT_EQ(s.height, 720);
    EXPECT_EQ(s.Y(100, 100), 0);    // background
    EXPECT_EQ(s.Y(650, 370), 40);   // window's top-left quadrant
    EXPECT_EQ(s.Y(950, 530), 160);  // bottom-right quadrant
    EXPECT_EQ(s.Y(959, 539), 160);
    EXPECT_EQ(s.Y(961, 541), 0);    // just outside
    EXPECT_EQ(s.Y(620, 320), 200);  // the other window shows where it is alone
    EXPECT_EQ(s.Y(650, 380), 40);   // and is covered by the higher priority one

    // The display keeps showing a sent buffer: rewriting it in place shows at once.
    Fill(pic, Flat(90, 128, 128));
    ASSERT_TRUE(platform::CaptureScreen(0, &s));
    EXPECT_EQ(s.Y(620, 320), 90);

    HI_U32 rate = 0;
    ASSERT_EQ(HI_MPI_VO_GetDevFrameRate(0, &rate), HI_SUCCESS);
    EXPECT_EQ(rate, 60u);
    EXPECT_EQ(platform::VsyncRate(platform::VsyncLine::kDisplay), 60u);

    ASSERT_EQ(HI_MPI_VO_ClearChnBuffer(0, 4, HI_TRUE), HI_SUCCESS);
    ASSERT_TRUE(platform::CaptureScreen(0, &s));
    EXPECT_EQ(s.Y(620, 320), 0);
}

TEST_F(VpssVoTest, WriteBackCapturesWhatIsShown) {
    StartDisplay();
    StartWindow(0, 0, {0, 0, 1280, 720}, 0);
    VIDEO_FRAME_INFO_S pic = MakeFrame(128, 72, [](int x, int, uint8_t* p) {
        p[0] = x < 64 ? 50 : 150;
        p[1] = p[2] = 128;
    });
    ASSERT_EQ(HI_MPI_VO_SendFrame(0, 0, &pic, -1), HI_SUCCESS);
    VO_WBC_SOURCE_S src{VO_WBC_SOURCE_DEV, 0};
    ASSERT_EQ(SAMPLE_COMM_WBC_BindVo(0, &src), HI_SUCCESS);
    VO_WBC_ATTR_S wa{{640, 360}, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 30};
    ASSERT_EQ(HI_MPI_VO_SetWbcAttr(0, &wa), HI_SUCCESS);
    VIDEO_FRAME_INFO_S shot;
    EXPECT_EQ(HI_MPI_VO_GetWbcFrame(0, &shot, 0), HI_ERR_VO_NOT_PERM);  // not enabled
    ASSERT_EQ(HI_MPI_VO_EnableWbc(0), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_SetWbcDepth(0, 1), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_GetWbcFrame(0, &shot, 100), HI_SUCCESS);
    EXPECT_EQ(shot.stVFrame.u32Width, 640u);
    EXPECT_EQ(Y(shot, 100, 100), 50);
    EXPECT_EQ(Y(shot, 500, 100), 150);
    VIDEO_FRAME_INFO_S second;
    EXPECT_EQ(HI_MPI_VO_GetWbcFrame(0, &second, 0), HI_ERR_VO_BUF_EMPTY);  // depth 1 still held
    ASSERT_EQ(HI_MPI_VO_ReleaseWbcFrame(0, &shot), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VO_ReleaseWbcFrame(0, &shot), HI_ERR_VO_ILLEGAL_PARAM);
}

// The display loop copies into the very picture the display shows; a
// write-back taken while it copies holds the picture before or after the
// copy, never a mix of the two.
TEST_F(VpssVoTest, WriteBackNeverCatchesAnEngineCopyHalfDone) {
    StartDisplay();
    StartWindow(0, 0, {0, 0, 1280, 720}, 0);
    VIDEO_FRAME_INFO_S shown = MakeFrame(1280, 720, Flat(40, 128, 128));
    VIDEO_FRAME_INFO_S dark = MakeFrame(1280, 720, Flat(40, 128, 128));
    VIDEO_FRAME_INFO_S light = MakeFrame(1280, 720, Flat(200, 128, 128));
    ASSERT_EQ(HI_MPI_VO_SendFrame(0, 0, &shown, -1), HI_SUCCESS);
    VO_WBC_SOURCE_S src{VO_WBC_SOURCE_DEV, 0};
    ASSERT_EQ(SAMPLE_COMM_WBC_BindVo(0, &src), HI_SUCCESS);
    VO_WBC_ATTR_S wa{{1280, 720}, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 60};
    ASSERT_EQ(HI_MPI_VO_SetWbcAttr(0, &wa), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_SetWbcDepth(0, 1), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_EnableWbc(0), HI_SUCCESS);

    std::atomic<bool> stop{false};
    std::atomic<int> copies{0}, copyFailures{0};
    std::thread painter([&] {
        IVE_DMA_CTRL_S ctrl{IVE_DMA_MODE_DIRECT_COPY, 0, 2, 1, 1};
        for (int n = 0; !stop.load(); ++n) {
            const VIDEO_FRAME_S& from = (n % 2 ? light : dark).stVFrame;
            IVE_DATA_S s{from.u32PhyAddr[0], nullptr, static_cast<HI_U16>(from.u32Stride[0]), 1280, 720, 0};
            IVE_DATA_S d{shown.stVFrame.u32PhyAddr[0], nullptr, static_cast<HI_U16>(shown.stVFrame.u32Stride[0]),
                         1280, 720, 0};
            IVE_HANDLE h;
            if (HI_MPI_IVE_DMA(&h, &s, &d, &ctrl, HI_TRUE) != HI_SUCCESS) ++copyFailures;
            ++copies;
        }
    });
    int mixed = 0, shots = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shots < 300 && std::chrono::steady_clock::now() < giveUp) {
        VIDEO_FRAME_INFO_S shot;
        if (HI_MPI_VO_GetWbcFrame(0, &shot, 100) != HI_SUCCESS) break;
        ++shots;
        const uint8_t first = Y(shot, 0, 0);
        bool whole = first == 40 || first == 200;
        for (int y = 0; y < 720 && whole; y += 8) whole = Y(shot, 0, y) == first && Y(shot, 1279, y) == first;
        mixed += !whole;
        ASSERT_EQ(HI_MPI_VO_ReleaseWbcFrame(0, &shot), HI_SUCCESS);
    }
    stop = true;
    painter.join();
    EXPECT_EQ(shots, 300);
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(copyFailures.load(), 0);
    EXPECT_EQ(mixed, 0);
}

TEST_F(VpssVoTest, DisplayStartOrderIsEnforced) {
    VO_VIDEO_LAYER_ATTR_S layer{};
    layer.stDispRect = {0, 0, 1920, 1080};
    layer.stImageSize = {1920, 1080};
    layer.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(0, &layer), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VO_EnableVideoLayer(0), HI_ERR_VO_NOT_PERM);  // device off
    VO_PUB_ATTR_S pub{};
    pub.enIntfSync = static_cast<VO_INTF_SYNC_E>(40);
    EXPECT_EQ(HI_MPI_VO_SetPubAttr(0, &pub), HI_ERR_VO_ILLEGAL_PARAM);
    pub.enIntfSync = VO_OUTPUT_USER;
    pub.stSyncInfo.u16Hact = 2560;
    pub.stSyncInfo.u16Vact = 1440;
    ASSERT_EQ(HI_MPI_VO_SetPubAttr(0, &pub), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_Enable(0), HI_SUCCESS);
    layer.u32DispFrmRt = 50;
    ASSERT_EQ(HI_MPI_VO_SetVideoLayerAttr(0, &layer), HI_SUCCESS);
    HI_U32 rate = 0;
    ASSERT_EQ(HI_MPI_VO_GetDevFrameRate(0, &rate), HI_SUCCESS);
    EXPECT_EQ(rate, 50u);  // a user timing runs at its layer's rate
    EXPECT_EQ(platform::VsyncRate(platform::VsyncLine::kDisplay), 50u);
    ASSERT_EQ(HI_MPI_VO_EnableVideoLayer(0), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VO_Disable(0), HI_ERR_VO_NOT_PERM);  // layer still on
    // The picture-in-picture layer follows its binding.
    EXPECT_EQ(HI_MPI_VO_BindVideoLayer(0, 1), HI_ERR_VO_NOT_SUPPORT);
    ASSERT_EQ(HI_MPI_VO_BindVideoLayer(2, 0), HI_SUCCESS);
    ASSERT_EQ(SAMPLE_COMM_VO_StartLayer(2, &layer), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VO_UnBindVideoLayer(2, 0), HI_ERR_VO_NOT_PERM);
    ASSERT_EQ(HI_MPI_VO_DisableVideoLayer(2), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_UnBindVideoLayer(2, 0), HI_SUCCESS);
    platform::Screen s;
    ASSERT_TRUE(platform::CaptureScreen(0, &s));
    EXPECT_EQ(s.width, 2560);
}

// Smooth ramps in every plane: luma across and down, V down, U across. A
// bilinear scaler gives back the ramp at each output pixel's centre.
double RampY(double x, double y, double w, double h) { return 16 + 150 * x / (w - 1) + 60 * y / (h - 1); }
double RampV(double y, double h) { return 60 + 100 * y / (h - 1); }
double RampU(double x, double w) { return 200 - 120 * x / (w - 1); }

// Centre-aligned position in the source of output index d.
double SourceAt(int d, int srcLen, int dstLen) {
    double pos = (d + 0.5) * srcLen / dstLen - 0.5;
    return std::min<double>(std::max(pos, 0.0), srcLen - 1);
}

TEST_F(VpssVoTest, ScaledWindowFollowsTheSourceWithinRounding) {
    struct Case {
        HI_U32 sw, sh, dw, dh;
    };
    // Enlarged, shrunk by a whole ratio, shrunk by an odd one, and copied.
    const Case cases[] = {{640, 360, 960, 540}, {1920, 1080, 480, 270}, {1280, 720, 960, 540}, {640, 360, 640, 360}};
    VPSS_GRP grp = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        StartGroup(grp, c.dw, c.dh, 1);
        const double W = c.sw, H = c.sh;
        VIDEO_FRAME_INFO_S in = MakeFrame(c.sw, c.sh, [&](int x, int y, uint8_t* p) {
            p[0] = static_cast<uint8_t>(std::lround(RampY(x, y, W, H)));
            p[1] = static_cast<uint8_t>(std::lround(RampV(y, H)));
            p[2] = static_cast<uint8_t>(std::lround(RampU(x, W)));
        });
        ASSERT_EQ(HI_MPI_VPSS_SendFrame(grp, &in, 0), HI_SUCCESS);
        VIDEO_FRAME_INFO_S out;
        ASSERT_EQ(HI_MPI_VPSS_GetChnFrame(grp, 0, &out, 0), HI_SUCCESS);
        int worstY = 0, worstC = 0;
        for (HI_U32 y = 0; y < c.dh; ++y)
            for (HI_U32 x = 0; x < c.dw; ++x) {
                double want = RampY(SourceAt(static_cast<int>(x), static_cast<int>(c.sw), static_cast<int>(c.dw)),
                                    SourceAt(static_cast<int>(y), static_cast<int>(c.sh), static_cast<int>(c.dh)), W, H);
                worstY = std::max(worstY, static_cast<int>(std::lround(std::abs(Y(out, x, y) - want))));
                if (x % 2 || y % 2) continue;
                // Chroma sample k stands at luma position 2k of its plane.
                double cx = 2 * SourceAt(static_cast<int>(x / 2), static_cast<int>(c.sw / 2), static_cast<int>(c.dw / 2));
                double cy = 2 * SourceAt(static_cast<int>(y / 2), static_cast<int>(c.sh / 2), static_cast<int>(c.dh / 2));
                worstC = std::max(worstC, static_cast<int>(std::lround(std::abs(V(out, x, y) - RampV(cy, H)))));
                worstC = std::max(worstC, static_cast<int>(std::lround(std::abs(U(out, x, y) - RampU(cx, W)))));
            }
        EXPECT_LE(worstY, 2);
        EXPECT_LE(worstC, 2);
        HI_MPI_VPSS_ReleaseChnFrame(grp, 0, &out);
        mpp::FrameRelease(in);
        ++grp;
    }
}

TEST_F(VpssVoTest, GreyScreenStaysGreyInEveryWriteBackAndWhereWindowsLeave) {
    StartDisplay();
    StartWindow(0, 0, {0, 0, 1280, 720}, 0);
    VIDEO_FRAME_INFO_S pic = MakeFrame(640, 360, Flat(128, 128, 128));
    ASSERT_EQ(HI_MPI_VO_SendFrame(0, 0, &pic, -1), HI_SUCCESS);
    VO_WBC_SOURCE_S src{VO_WBC_SOURCE_DEV, 0};
    ASSERT_EQ(SAMPLE_COMM_WBC_BindVo(0, &src), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VO_SetWbcDepth(0, 1), HI_SUCCESS);
    // Every pixel of a written-back frame has the same three values.
    auto expectFlat = [&](HI_U32 tw, HI_U32 th, uint8_t y, uint8_t c, const char* what) {
        SCOPED_TRACE(std::string(what) + " at " + std::to_string(tw) + "x" + std::to_string(th));
        VO_WBC_ATTR_S wa{{tw, th}, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 60};
        ASSERT_EQ(HI_MPI_VO_SetWbcAttr(0, &wa), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VO_EnableWbc(0), HI_SUCCESS);
        VIDEO_FRAME_INFO_S shot;
        ASSERT_EQ(HI_MPI_VO_GetWbcFrame(0, &shot, 100), HI_SUCCESS);
        ASSERT_EQ(shot.stVFrame.u32Width, tw);
        int off = 0;
        for (HI_U32 j = 0; j < th; ++j)
            for (HI_U32 i = 0; i < tw; ++i)
                off += Y(shot, i, j) != y || V(shot, i, j) != c || U(shot, i, j) != c;
        EXPECT_EQ(off, 0);
        ASSERT_EQ(HI_MPI_VO_ReleaseWbcFrame(0, &shot), HI_SUCCESS);
    };
    for (int round = 0; round < 2; ++round) {  // the second frame reuses what the first left
        expectFlat(1280, 720, 128, 128, "grey");
        expectFlat(640, 360, 128, 128, "grey");
        expectFlat(320, 176, 128, 128, "grey");
    }
    // The picture shown is rewritten in place: the next frame shows it.
    Fill(pic, Flat(90, 128, 128));
    expectFlat(1280, 720, 90, 128, "darker grey");
    expectFlat(640, 360, 90, 128, "darker grey");

    // With the full-screen window gone, the background shows again around
    // a smaller window, however full the last composition was.
    ASSERT_EQ(HI_MPI_VO_DisableChn(0, 0), HI_SUCCESS);
    StartWindow(0, 1, {0, 0, 640, 360}, 0);
    ASSERT_EQ(HI_MPI_VO_SendFrame(0, 1, &pic, -1), HI_SUCCESS);
    platform::Screen s;
    ASSERT_TRUE(platform::CaptureScreen(0, &s));
    EXPECT_EQ(s.Y(100, 100), 90);
    EXPECT_EQ(s.Y(639, 359), 90);
    EXPECT_EQ(s.Y(700, 100), 0);
    EXPECT_EQ(s.Y(100, 400), 0);
    EXPECT_EQ(s.Y(1279, 719), 0);
    VO_WBC_ATTR_S wa{{640, 360}, PIXEL_FORMAT_YUV_SEMIPLANAR_420, 60};
    ASSERT_EQ(HI_MPI_VO_SetWbcAttr(0, &wa), HI_SUCCESS);
    VIDEO_FRAME_INFO_S shot;
    ASSERT_EQ(HI_MPI_VO_GetWbcFrame(0, &shot, 100), HI_SUCCESS);
    EXPECT_EQ(Y(shot, 100, 100), 90);  // the window, at half size
    EXPECT_EQ(Y(shot, 400, 100), 0);
    EXPECT_EQ(Y(shot, 100, 250), 0);
    ASSERT_EQ(HI_MPI_VO_ReleaseWbcFrame(0, &shot), HI_SUCCESS);
}

TEST_F(VpssVoTest, BlockingReaderWakesWithAFrameOrWhenTheChannelGoes) {
    StartGroup(14, 32, 32, 1);
    VIDEO_FRAME_INFO_S in = MakeFrame(64, 64, Flat(50, 128, 128));
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        HI_MPI_VPSS_SendFrame(14, &in, 0);
    });
    VIDEO_FRAME_INFO_S out;
    EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(14, 0, &out, 2000), HI_SUCCESS);
    sender.join();
    HI_MPI_VPSS_ReleaseChnFrame(14, 0, &out);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        HI_MPI_VPSS_DisableChn(14, 0);
    });
    EXPECT_EQ(HI_MPI_VPSS_GetChnFrame(14, 0, &out, -1), HI_ERR_VPSS_BUF_EMPTY);  // would hang otherwise
    stopper.join();
}

}  // namespace
