// Frame operations, scaler windows and the copy of cuts, pixel-exact on the
// software platform.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/comp_platform_fixture.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_lowlatency_window.h"
#include "mpi_vpss.h"

using namespace comp_test;

namespace {

std::vector<std::string> Details(const char* call) {
    std::vector<std::string> out;
    for (const mpp::TraceEntry& e : mpp::ReadTrace(call)) out.push_back(e.detail);
    return out;
}

class CompFrameTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_EQ(0, HI35xx_VB_PoolInit(1920 + 64, 1080, 12));
        for (int i = 0; i <= 5; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, 1920 + 64, 1080);
        HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[10], 10, 1920, 1080);
        HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[11], 11, 720, 576);
    }
    VIDEO_FRAME_INFO_S& F(int i) { return g_compositor.stVoFrmInfo[i]; }
};

TEST(CompTileTest, WidthTiles) {
    struct Row {
        HI_U32 width;
        std::vector<HI_U32> tiles;
    } rows[] = {{1920, {1920}}, {2000, {1000, 1000}}, {5000, {1250, 1874, 1876}}, {3840, {1920, 1920}}, {32, {32}}};
    for (const Row& r : rows) {
        HI_U32 t[16];
        int n = HI35xx_SplitWidth(r.width, t, 16);
        EXPECT_EQ(std::vector<HI_U32>(t, t + n), r.tiles) << r.width;
    }
}

TEST(CompTileTest, ColourConversion) {
    struct Row {
        HI_U32 rgb;
        int y, u, v;
    } rows[] = {{MakeRGB(255, 255, 255), 255, 128, 128},
                {MakeRGB(0, 0, 255), 29, 255, 107},
                {MakeRGB(0, 0, 0), 0, 128, 128},
                {MakeRGB(255, 0, 0), 77, 84, 255},
                {RGBFromHex(0x00FFFF), 178, 172, 0}};
    for (const Row& r : rows) {
        HI_U32 yuv = RGBToYUV(r.rgb);
        EXPECT_EQ(static_cast<int>(yuv & 0xFF), r.y) << std::hex << r.rgb;
        EXPECT_EQ(static_cast<int>((yuv >> 8) & 0xFF), r.u) << std::hex << r.rgb;
        EXPECT_EQ(static_cast<int>((yuv >> 16) & 0xFF), r.v) << std::hex << r.rgb;
    }
}

// A small frame record on buffer i has pixels exactly when the buffer exists.
bool BufferMapped(int i) {
    VIDEO_FRAME_INFO_S f;
    HI35xx_SetVFrmInfo(&f, i, 16, 16);
    return f.stVFrame.pVirAddr[0] != nullptr;
}

TEST_F(CompFrameTest, PoolsAndFrameRecords) {
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(BufferMapped(i)) << i;
    EXPECT_EQ(F(1).stVFrame.u32Stride[0], 1984u);
    EXPECT_EQ(F(1).stVFrame.u32PhyAddr[1], F(1).stVFrame.u32PhyAddr[0] + 1984u * 1080u);
    EXPECT_EQ(F(1).stVFrame.enPixelFormat, PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    EXPECT_EQ(F(1).stVFrame.u32Field, VIDEO_FIELD_FRAME);
    // The 720 x 576 buffer cannot be described as a bigger picture.
    VIDEO_FRAME_INFO_S big;
    EXPECT_EQ(0, HI35xx_SetVFrmInfo(&big, 11, 1920, 1080));
    EXPECT_EQ(big.stVFrame.u32Width, 0u);
    EXPECT_EQ(0, HI35xx_IVE_DmaFill(&big, 0, 0, 64, 64, 0, HI_TRUE, HI_TRUE));
    HI35xx_VB_PoolDestroy();
    mpp::ClearTrace();
    ASSERT_EQ(0, HI35xx_VB_PoolInit(1920 + 64, 1080, 8));
    for (int i = 0; i <= 10; ++i) EXPECT_TRUE(BufferMapped(i)) << i;
    EXPECT_FALSE(BufferMapped(11));
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VB_CreatePool").size(), 3u);
}

TEST_F(CompFrameTest, DmaCopyClipsToTheDestination) {
    Pattern(F(2), 200, 100, 5);
    Fill(F(1), 0, 0, 300, 100, 9, 9, 9);
    // 100 x 50 to (-20, 10): 80 columns from source x 20 land at x 0.
    EXPECT_EQ(1, HI35xx_IVE_DmaCopy(&F(1), &F(2), POINT_S{-20, 10}, RECT_S{0, 0, 100, 50}, HI_TRUE, HI_TRUE));
    EXPECT_EQ(Y(F(1), 0, 10), PatternY(20, 0, 5));
    EXPECT_EQ(Y(F(1), 79, 59), PatternY(99, 49, 5));
    EXPECT_EQ(V(F(1), 0, 10), static_cast<uint8_t>(10 + 5));
    EXPECT_EQ(Y(F(1), 80, 10), 9);
    EXPECT_EQ(Y(F(1), 0, 9), 9);
    EXPECT_EQ(Y(F(1), 0, 60), 9);

    // A source position other than 0 moves along with the clipped columns.
    EXPECT_EQ(1, HI35xx_IVE_DmaCopy(&F(1), &F(2), POINT_S{-10, 0}, RECT_S{40, 0, 64, 2}, HI_TRUE, HI_TRUE));
    EXPECT_EQ(Y(F(1), 0, 0), PatternY(50, 0, 5));

    EXPECT_EQ(0, HI35xx_IVE_DmaCopy(&F(1), &F(2), POINT_S{0, 0}, RECT_S{0, 0, 31, 10}, HI_TRUE, HI_TRUE));
    mpp::ClearTrace();
    EXPECT_EQ(1, HI35xx_IVE_DmaCopy(&F(1), &F(2), POINT_S{1984, 0}, RECT_S{0, 0, 64, 10}, HI_TRUE, HI_TRUE));
    EXPECT_EQ(1, HI35xx_IVE_DmaCopy(&F(1), &F(2), POINT_S{-64, 0}, RECT_S{0, 0, 64, 10}, HI_TRUE, HI_TRUE));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_IVE_DMA").empty());
    // Never a read outside the source frame.
    EXPECT_EQ(0, HI35xx_IVE_DmaCopy(&F(1), &F(11), POINT_S{0, 0}, RECT_S{-2, 0, 64, 10}, HI_TRUE, HI_TRUE));
    EXPECT_EQ(0, HI35xx_IVE_DmaCopy(&F(1), &F(11), POINT_S{0, 0}, RECT_S{700, 0, 64, 10}, HI_TRUE, HI_TRUE));
    EXPECT_EQ(0, HI35xx_IVE_DmaCopy(&F(1), &F(11), POINT_S{0, 0}, RECT_S{0, 570, 64, 10}, HI_TRUE, HI_TRUE));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_IVE_DMA").empty());
}

TEST_F(CompFrameTest, DmaCopyTilesInBands) {
    Pattern(F(2), 1984, 600, 1);
    mpp::ClearTrace();
    EXPECT_EQ(1, HI35xx_IVE_DmaCopy(&F(1), &F(2), POINT_S{0, 0}, RECT_S{0, 0, 1984, 600}, HI_TRUE, HI_TRUE));
    // Bands of 270, 270 and 60 rows, each two tiles of 992, luma and chroma.
    std::vector<std::string> d = Details("HI_MPI_IVE_DMA");
    ASSERT_EQ(d.size(), 12u);
    EXPECT_NE(d[0].find("992x270"), std::string::npos) << d[0];
    EXPECT_NE(d[1].find("992x135"), std::string::npos) << d[1];
    EXPECT_NE(d[8].find("992x60"), std::string::npos) << d[8];
    EXPECT_NE(d[9].find("992x30"), std::string::npos) << d[9];
    for (int y : {0, 269, 270, 599})
        for (int x : {0, 991, 992, 1983}) EXPECT_EQ(Y(F(1), x, y), PatternY(x, y, 1)) << x << "," << y;
}

TEST_F(CompFrameTest, FillTilesAndStaysInside) {
    // A 3840-wide frame: 3 bands x 2 tiles of 1920, luma then chroma.
    VB_POOL pool = HI_MPI_VB_CreatePool(3840 * 600 * 3 / 2, 1, nullptr);
    ASSERT_NE(pool, VB_INVALID_POOLID);
    VIDEO_FRAME_INFO_S wide;
    ASSERT_NE(mpp::AllocFrame(pool, 3840, 600, PIXEL_FORMAT_YUV_SEMIPLANAR_420, &wide), VB_INVALID_HANDLE);
    mpp::ClearTrace();
    EXPECT_EQ(1, HI35xx_IVE_DmaFill(&wide, 0, 0, 3840, 600, MakeYUV(200, 30, 40), HI_TRUE, HI_TRUE));
    std::vector<std::string> d = Details("HI_MPI_IVE_DMA");
    ASSERT_EQ(d.size(), 12u);
    EXPECT_NE(d[0].find("1920x270"), std::string::npos) << d[0];
    EXPECT_NE(d[10].find("1920x60"), std::string::npos) << d[10];
    for (int y : {0, 300, 599})
        for (int x : {0, 1919, 1920, 3839}) {
            EXPECT_EQ(Y(wide, x, y), 200);
            EXPECT_EQ(U(wide, x, y), 30);
            EXPECT_EQ(V(wide, x, y), 40);
        }
    mpp::FrameRelease(wide);

    EXPECT_EQ(0, HI35xx_IVE_DmaFill(&F(1), 0, 0, 31, 10, 0, HI_TRUE, HI_TRUE));
    EXPECT_EQ(0, HI35xx_IVE_DmaFill(&F(1), 0, 0, 64, 1, 0, HI_TRUE, HI_TRUE));
    EXPECT_EQ(0, HI35xx_IVE_DmaFill(&F(11), 700, 0, 64, 10, 0, HI_TRUE, HI_TRUE));
    EXPECT_EQ(0, HI35xx_IVE_DmaFill(&F(11), 0, 570, 64, 10, 0, HI_TRUE, HI_TRUE));
    EXPECT_EQ(1, HI35xx_SetYUV420FrameRGB(&F(11), 0, 0, 720, 576, MakeRGB(255, 255, 255)));
    EXPECT_EQ(Y(F(11), 719, 575), 255);
    EXPECT_EQ(U(F(11), 719, 575), 128);
}

TEST_F(CompFrameTest, BlendAndLogic) {
    mpp::ClearTrace();
    EXPECT_EQ(0, HI35xx_IVE_Add(&F(1), &F(2), &F(3), 0, 0, 0, 0, 0, 0, 40, 40, HI_TRUE, HI_TRUE, 50));
    EXPECT_EQ(1, HI35xx_IVE_Add(&F(1), &F(2), &F(3), 0, 0, 0, 0, 0, 0, 200, 100, HI_TRUE, HI_TRUE, 50));
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_IVE_Add").size(), 1u);  // luma only below 128 rows
    Fill(F(2), 0, 0, 128, 128, 0xF0, 0x0F, 0xFF);
    Fill(F(3), 0, 0, 128, 128, 0x3C, 0x3C, 0x00);
    EXPECT_EQ(1, HI35xx_IVE_And(&F(1), &F(2), &F(3), 0, 0, 0, 0, 0, 0, 128, 128, HI_TRUE, HI_TRUE));
    EXPECT_EQ(Y(F(1), 127, 127), 0x30);
    EXPECT_EQ(U(F(1), 0, 0), 0x0C);
    EXPECT_EQ(1, HI35xx_IVE_Or(&F(1), &F(2), &F(3), 0, 0, 0, 0, 0, 0, 128, 128, HI_TRUE, HI_TRUE));
    EXPECT_EQ(Y(F(1), 64, 64), 0xFC);
    EXPECT_EQ(V(F(1), 0, 0), 0xFF);
}

TEST_F(CompFrameTest, ScaleRectangle) {
    Fill(F(2), 100, 100, 64, 32, 77, 66, 55);
    Fill(F(1), 0, 0, 400, 200, 0, 128, 128);
    EXPECT_EQ(1, HI35xx_VGS_Scale(&F(1), &F(2), RECT_S{10, 20, 128, 64}, RECT_S{100, 100, 64, 32}));
    EXPECT_EQ(Y(F(1), 10, 20), 77);
    EXPECT_EQ(Y(F(1), 137, 83), 77);
    EXPECT_EQ(U(F(1), 136, 82), 66);
    EXPECT_EQ(Y(F(1), 138, 83), 0);
    EXPECT_EQ(Y(F(1), 10, 84), 0);
}

// ---- Scaler windows ----

class CompVpssWindowTest : public CompFrameTest {
protected:
    void SetUp() override {
        CompFrameTest::SetUp();
        std::memset(g_compositor.vpss_attach_pool, 0xFF, sizeof g_compositor.vpss_attach_pool);
        VPSS_GRP_ATTR_S attr{};
        attr.u32MaxW = 1920;
        attr.u32MaxH = 1080;
        attr.enPixFmt = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_CreateGrp(12, &attr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_EnableChn(12, 0));
        VPSS_CHN_MODE_S mode{};
        mode.enChnMode = VPSS_CHN_MODE_USER;
        mode.u32Width = 64;
        mode.u32Height = 64;
        mode.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_SetChnMode(12, 0, &mode));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VPSS_StartGrp(12));
    }
    int RecordsOf(int grp) {
        int n = 0;
        for (const VPSS_ATTACH_POOL_S& r : g_compositor.vpss_attach_pool) n += r.s32PoolId != -1 && r.s32Grp == grp;
        return n;
    }
};

TEST_F(CompVpssWindowTest, PoolReuseAndReplacement) {
    ASSERT_EQ(0, SetVPSSWindow(12, RECT_S{1, 1, 5, 6}, RECT_S{0, 0, 33, 17}, 16, 16));
    VPSS_CROP_INFO_S crop;
    HI_MPI_VPSS_GetGrpCrop(12, &crop);
    EXPECT_EQ(crop.stCropRect.s32X, 2);
    EXPECT_EQ(crop.stCropRect.s32Y, 2);
    EXPECT_EQ(crop.stCropRect.u32Width, 4u);
    EXPECT_EQ(crop.stCropRect.u32Height, 8u);
    VPSS_CHN_MODE_S mode;
    HI_MPI_VPSS_GetChnMode(12, 0, &mode);
    EXPECT_EQ(mode.u32Width, 34u);
    EXPECT_EQ(mode.u32Height, 18u);
    EXPECT_EQ(RecordsOf(12), 1);

    mpp::ClearTrace();
    ASSERT_EQ(0, SetVPSSWindow(12, RECT_S{0, 0, 100, 100}, RECT_S{0, 0, 33, 17}, 16, 16));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VB_DestroyPool").empty());
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VB_CreatePool").empty());
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VPSS_AttachVbPool").size(), 1u);
    EXPECT_EQ(RecordsOf(12), 1);

    mpp::ClearTrace();
    ASSERT_EQ(0, SetVPSSWindow(12, RECT_S{0, 0, 100, 100}, RECT_S{0, 0, 720, 576}, 16, 16));
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VPSS_DetachVbPool").size(), 1u);
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VB_DestroyPool").size(), 1u);
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VB_CreatePool").size(), 1u);
    EXPECT_NE(mpp::ReadTrace("HI_MPI_VB_CreatePool")[0].detail.find("size=829440"), std::string::npos);
    EXPECT_EQ(RecordsOf(12), 1);
}

TEST_F(CompVpssWindowTest, CropOrSizeRefusedGivesMinusOne) {
    mpp::InjectError("HI_MPI_VPSS_SetGrpCrop", HI_ERR_VPSS_ILLEGAL_PARAM);
    EXPECT_EQ(-1, SetVPSSWindow(12, RECT_S{0, 0, 100, 100}, RECT_S{0, 0, 64, 64}, 16, 16));
    mpp::InjectError("HI_MPI_VPSS_SetChnMode", HI_ERR_VPSS_ILLEGAL_PARAM);
    EXPECT_EQ(-1, SetVPSSWindow(12, RECT_S{0, 0, 100, 100}, RECT_S{0, 0, 64, 64}, 16, 16));
}

TEST_F(CompFrameTest, NarrowCutsAtTheEdges) {
    VIDEO_FRAME_INFO_S& merged = F(1);
    VIDEO_FRAME_INFO_S& src = F(2);
    Pattern(src, 256, 600, 3);
    Fill(merged, 0, 0, 1984, 600, 9, 9, 9);
    // Left edge: columns 0..19 of rows 200..499 change, 20..31 stay.
    FrameDmaCopy(merged, src, 1920, POINT_S{0, 200}, RECT_S{40, 10, 20, 300}, CUT_AT_LEFT_EDGE, HI_TRUE, HI_TRUE);
    EXPECT_EQ(Y(merged, 0, 200), PatternY(40, 10, 3));
    EXPECT_EQ(Y(merged, 19, 499), PatternY(59, 309, 3));
    EXPECT_EQ(Y(merged, 20, 200), 9);
    EXPECT_EQ(Y(merged, 31, 499), 9);
    EXPECT_EQ(Y(merged, 0, 199), 9);
    EXPECT_EQ(Y(merged, 0, 500), 9);
    // Left edge with the cut at the source's own left edge: nothing is read
    // left of the source frame, and the effect is the same.
    Fill(merged, 0, 0, 1984, 600, 9, 9, 9);
    mpp::ClearTrace();
    FrameDmaCopy(merged, src, 1920, POINT_S{0, 0}, RECT_S{0, 0, 20, 100}, CUT_AT_LEFT_EDGE, HI_TRUE, HI_TRUE);
    for (const mpp::TraceEntry& e : mpp::ReadTrace("HI_MPI_IVE_DMA")) EXPECT_EQ(e.result, HI_SUCCESS) << e.detail;
    EXPECT_EQ(Y(merged, 0, 0), PatternY(0, 0, 3));
    EXPECT_EQ(Y(merged, 19, 99), PatternY(19, 99, 3));
    EXPECT_EQ(V(merged, 18, 98), static_cast<uint8_t>(9 + 3));
    EXPECT_EQ(Y(merged, 20, 0), 9);
    EXPECT_EQ(Y(merged, 31, 99), 9);
    // Right edge of a 1920 output: columns 1900..1919 only.
    Fill(merged, 0, 0, 1984, 600, 9, 9, 9);
    FrameDmaCopy(merged, src, 1920, POINT_S{1900, 0}, RECT_S{0, 0, 20, 100}, CUT_AT_RIGHT_EDGE, HI_TRUE, HI_TRUE);
    EXPECT_EQ(Y(merged, 1900, 0), PatternY(0, 0, 3));
    EXPECT_EQ(Y(merged, 1919, 99), PatternY(19, 99, 3));
    EXPECT_EQ(Y(merged, 1899, 0), 9);
    EXPECT_EQ(Y(merged, 1888, 50), 9);
    EXPECT_EQ(Y(merged, 1920, 0), 9);
    // Normal and widened cuts copy as they are.
    FrameDmaCopy(merged, src, 1920, POINT_S{500, 300}, RECT_S{8, 8, 32, 40}, CUT_WIDENED, HI_TRUE, HI_TRUE);
    EXPECT_EQ(Y(merged, 500, 300), PatternY(8, 8, 3));
    EXPECT_EQ(Y(merged, 531, 339), PatternY(39, 47, 3));
}

// ---- Scaler set-up of a window ----

TEST(CompPlanTest, WholeAndQuarterCrops) {
    VPSS_WINDOW_PLAN_S p = PlanVpssWindow(RECT_S{0, 0, 1920, 1080}, RECT_S{100, 50, 640, 360}, SIZE_S{1280, 720});
    EXPECT_TRUE(p.whole);
    EXPECT_EQ(p.crop.u32Width, 1280u);
    EXPECT_EQ(p.crop.u32Height, 720u);
    EXPECT_EQ(p.addW, 16u);

    p = PlanVpssWindow(RECT_S{0, 0, 960, 540}, RECT_S{0, 0, 960, 540}, SIZE_S{1920, 1080});
    EXPECT_FALSE(p.whole);
    EXPECT_EQ(p.crop.s32X, 0);
    EXPECT_EQ(p.crop.u32Width, 964u);
    EXPECT_EQ(p.crop.u32Height, 544u);
    EXPECT_EQ(p.size.u32Width, 964u);
    EXPECT_EQ(p.size.u32Height, 544u);
    EXPECT_EQ(p.dmaOffset.s32X, 0);
}

TEST(CompPlanTest, CropAtTheRightEdgeShiftsLeft) {
    // The right half of the picture: the extra width pushes the crop left
    // and the overshoot becomes the picture's offset in the scaled frame.
    VPSS_WINDOW_PLAN_S p = PlanVpssWindow(RECT_S{960, 0, 960, 540}, RECT_S{0, 0, 960, 540}, SIZE_S{1920, 1080});
    EXPECT_EQ(p.crop.s32X, 956);
    EXPECT_EQ(p.crop.u32Width, 964u);
    EXPECT_EQ(p.dmaOffset.s32X, 4);
    EXPECT_EQ(p.dmaOffset.s32X % 2, 0);
    EXPECT_EQ(static_cast<HI_U32>(p.crop.s32X) + p.crop.u32Width, 1920u);
}

}  // namespace
