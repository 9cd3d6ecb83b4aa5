#include "mpi_ive.h"
#include "mpi_vgs.h"
#include "mpp_test_util.h"

namespace {

using mpptest::Flat;
using mpptest::MppTest;

class EnginesTest : public MppTest {
protected:
    // Luma plane of a frame as an engine area at (x, y).
    static IVE_DATA_S Luma(const VIDEO_FRAME_INFO_S& f, int x, int y, int w, int h) {
        IVE_DATA_S d{};
        d.u32PhyAddr = f.stVFrame.u32PhyAddr[0] + x + y * f.stVFrame.u32Stride[0];
        d.u16Stride = static_cast<HI_U16>(f.stVFrame.u32Stride[0]);
        d.u16Width = static_cast<HI_U16>(w);
        d.u16Height = static_cast<HI_U16>(h);
        return d;
    }
    static IVE_IMAGE_S Image(const VIDEO_FRAME_INFO_S& f, int w, int h) {
        IVE_IMAGE_S i{};
        i.enType = IVE_IMAGE_TYPE_U8C1;
        i.u32PhyAddr[0] = f.stVFrame.u32PhyAddr[0];
        i.u16Stride[0] = static_cast<HI_U16>(f.stVFrame.u32Stride[0]);
        i.u16Width = static_cast<HI_U16>(w);
        i.u16Height = static_cast<HI_U16>(h);
        return i;
    }
    // Source pixel value encodes its position, so any misplaced byte shows.
    VIDEO_FRAME_INFO_S Gradient(HI_U32 w, HI_U32 h) {
        return MakeFrame(w, h, [](int x, int y, uint8_t* p) {
            p[0] = static_cast<uint8_t>(x + 3 * y);
            p[1] = static_cast<uint8_t>(x);
            p[2] = static_cast<uint8_t>(y);
        });
    }
};

TEST_F(EnginesTest, DmaCopyMovesExactlyTheRectangle) {
    VIDEO_FRAME_INFO_S src = Gradient(96, 64);
    VIDEO_FRAME_INFO_S dst = MakeFrame(128, 64, Flat(7, 128, 128));
    IVE_DATA_S s = Luma(src, 10, 5, 40, 20), d = Luma(dst, 64, 30, 40, 20);
    IVE_DMA_CTRL_S ctrl{IVE_DMA_MODE_DIRECT_COPY, 0, 2, 1, 1};
    IVE_HANDLE h = -1;
    ASSERT_EQ(HI_MPI_IVE_DMA(&h, &s, &d, &ctrl, HI_TRUE), HI_SUCCESS);
    HI_BOOL done = HI_FALSE;
    ASSERT_EQ(HI_MPI_IVE_Query(h, &done, HI_TRUE), HI_SUCCESS);
    EXPECT_TRUE(done);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            bool inside = x >= 64 && x < 104 && y >= 30 && y < 50;
            uint8_t want = inside ? static_cast<uint8_t>((x - 64 + 10) + 3 * (y - 30 + 5)) : 7;
            ASSERT_EQ(Y(dst, x, y), want) << x << "," << y;
        }
}

TEST_F(EnginesTest, DmaRefusesAreasOutsideLimitsOrMemory) {
    VIDEO_FRAME_INFO_S src = Gradient(96, 64);
    VIDEO_FRAME_INFO_S dst = MakeFrame(96, 64, Flat(0, 0, 0));
    IVE_DMA_CTRL_S ctrl{IVE_DMA_MODE_DIRECT_COPY, 0, 2, 1, 1};
    IVE_HANDLE h;
    struct Row {
        int w, h;
        HI_S32 rc;
    } rows[] = {{31, 8, HI_ERR_IVE_ILLEGAL_PARAM}, {32, 8, HI_SUCCESS}, {96, 64, HI_SUCCESS}, {32, 0, HI_ERR_IVE_ILLEGAL_PARAM}};
    for (const Row& r : rows) {
        IVE_DATA_S s = Luma(src, 0, 0, r.w, r.h), d = Luma(dst, 0, 0, r.w, r.h);
        EXPECT_EQ(HI_MPI_IVE_DMA(&h, &s, &d, &ctrl, HI_TRUE), r.rc) << r.w << "x" << r.h;
    }
    // Wider than 1920 in one call.
    VIDEO_FRAME_INFO_S wide = MakeFrame(1920, 8, Flat(0, 0, 0));
    IVE_DATA_S ws = Luma(wide, 0, 0, 1921, 2), wd = ws;
    ws.u16Stride = wd.u16Stride = 1936;
    EXPECT_EQ(HI_MPI_IVE_DMA(&h, &ws, &wd, &ctrl, HI_TRUE), HI_ERR_IVE_ILLEGAL_PARAM);
    // Rows reaching past the block are refused instead of written.
    VB_POOL pool = HI_MPI_VB_CreatePool(4096, 1, nullptr);
    VB_BLK blk = HI_MPI_VB_GetBlock(pool, 0, nullptr);
    ASSERT_NE(blk, VB_INVALID_HANDLE);
    IVE_DATA_S s = Luma(src, 0, 0, 64, 4);
    IVE_DATA_S d{HI_MPI_VB_Handle2PhysAddr(blk) + 4096 - 3 * 96 - 32, nullptr, 96, 64, 4, 0};
    EXPECT_EQ(HI_MPI_IVE_DMA(&h, &s, &d, &ctrl, HI_TRUE), HI_ERR_IVE_ILLEGAL_PARAM);
    d.u32PhyAddr -= 64;
    EXPECT_EQ(HI_MPI_IVE_DMA(&h, &s, &d, &ctrl, HI_TRUE), HI_SUCCESS);  // the last row just fits
    IVE_DATA_S nowhere = Luma(src, 0, 0, 64, 2);
    nowhere.u32PhyAddr = 0x1000;
    EXPECT_EQ(HI_MPI_IVE_DMA(&h, &nowhere, &d, &ctrl, HI_TRUE), HI_ERR_IVE_ILLEGAL_PARAM);
}

TEST_F(EnginesTest, DmaSetModesRepeatThePatternFromEachRowStart) {
    VIDEO_FRAME_INFO_S f = MakeFrame(64, 8, Flat(1, 1, 1));
    IVE_HANDLE h;
    IVE_DATA_S area = Luma(f, 8, 2, 34, 3);
    IVE_DMA_CTRL_S fill{IVE_DMA_MODE_SET_8BYTE, 0x8080808080808080ull, 2, 1, 1};
    // Chroma-style pattern: V, U pairs.
    fill.u64Val = 0x3070307030703070ull;
    ASSERT_EQ(HI_MPI_IVE_DMA(&h, nullptr, &area, &fill, HI_TRUE), HI_SUCCESS);
    EXPECT_EQ(Y(f, 7, 2), 1);
    EXPECT_EQ(Y(f, 8, 2), 0x70);
    EXPECT_EQ(Y(f, 9, 2), 0x30);
    EXPECT_EQ(Y(f, 41, 4), 0x30);
    EXPECT_EQ(Y(f, 42, 4), 1);
    EXPECT_EQ(Y(f, 8, 5), 1);
    IVE_DMA_CTRL_S three{IVE_DMA_MODE_SET_3BYTE, 0x030201, 0, 0, 0};
    IVE_DATA_S a2 = Luma(f, 0, 6, 32, 1);
    ASSERT_EQ(HI_MPI_IVE_DMA(&h, &a2, nullptr, &three, HI_TRUE), HI_SUCCESS);  // the source names the area
    EXPECT_EQ(Y(f, 0, 6), 1);
    EXPECT_EQ(Y(f, 1, 6), 2);
    EXPECT_EQ(Y(f, 2, 6), 3);
    EXPECT_EQ(Y(f, 3, 6), 1);
}

TEST_F(EnginesTest, AddBlendsWithSixteenBitWeightsAndNeeds64Square) {
    VIDEO_FRAME_INFO_S a = MakeFrame(64, 64, Flat(200, 0, 0));
    VIDEO_FRAME_INFO_S b = MakeFrame(64, 64, Flat(100, 0, 0));
    VIDEO_FRAME_INFO_S out = MakeFrame(64, 64, Flat(0, 0, 0));
    IVE_IMAGE_S ia = Image(a, 64, 64), ib = Image(b, 64, 64), io = Image(out, 64, 64);
    IVE_HANDLE h;
    struct Row {
        int percent;
        uint8_t want;
    } rows[] = {{100, 200}, {0, 100}, {50, 150}, {30, 130}};
    for (const Row& r : rows) {
        HI_U16 x = static_cast<HI_U16>(r.percent * 65535 / 100);
        IVE_ADD_CTRL_S ctrl{x, static_cast<HI_U16>(65535 - x)};
        ASSERT_EQ(HI_MPI_IVE_Add(&h, &ia, &ib, &io, &ctrl, HI_TRUE), HI_SUCCESS);
        EXPECT_EQ(Y(out, 0, 0), r.want) << r.percent;
        EXPECT_EQ(Y(out, 63, 63), r.want) << r.percent;
    }
    IVE_IMAGE_S small = Image(out, 64, 63);
    IVE_IMAGE_S sa = Image(a, 64, 63), sb = Image(b, 64, 63);
    IVE_ADD_CTRL_S ctrl{32768, 32767};
    EXPECT_EQ(HI_MPI_IVE_Add(&h, &sa, &sb, &small, &ctrl, HI_TRUE), HI_ERR_IVE_ILLEGAL_PARAM);
    EXPECT_EQ(HI_MPI_IVE_Add(&h, &ia, &sb, &io, &ctrl, HI_TRUE), HI_ERR_IVE_ILLEGAL_PARAM);  // sizes differ
}

TEST_F(EnginesTest, AndOrCombineBitwise) {
    VIDEO_FRAME_INFO_S a = MakeFrame(64, 4, [](int x, int, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = p[2] = 0;
    });
    VIDEO_FRAME_INFO_S b = MakeFrame(64, 4, Flat(0x0F, 0, 0));
    VIDEO_FRAME_INFO_S out = MakeFrame(64, 4, Flat(0, 0, 0));
    IVE_IMAGE_S ia = Image(a, 64, 2), ib = Image(b, 64, 2), io = Image(out, 64, 2);
    IVE_HANDLE h;
    ASSERT_EQ(HI_MPI_IVE_And(&h, &ia, &ib, &io, HI_TRUE), HI_SUCCESS);
    EXPECT_EQ(Y(out, 5, 0), (5 * 4) & 0x0F);
    EXPECT_EQ(Y(out, 5, 2), 0);  // rows below the area untouched
    ASSERT_EQ(HI_MPI_IVE_Or(&h, &ia, &ib, &io, HI_TRUE), HI_SUCCESS);
    EXPECT_EQ(Y(out, 63, 1), (63 * 4 | 0x0F) & 0xFF);
    IVE_IMAGE_S narrow = Image(out, 62, 2), na = Image(a, 62, 2), nb = Image(b, 62, 2);
    EXPECT_EQ(HI_MPI_IVE_Or(&h, &na, &nb, &narrow, HI_TRUE), HI_ERR_IVE_ILLEGAL_PARAM);
}

TEST_F(EnginesTest, VgsScaleIntoARectangleOfTheOutput) {
    VIDEO_FRAME_INFO_S src = MakeFrame(64, 32, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(((x / 2) + (y / 2)) % 2 ? 200 : 50);  // 2 x 2 checks
        p[1] = 90;
        p[2] = 160;
    });
    VIDEO_FRAME_INFO_S dst = MakeFrame(96, 64, Flat(0, 128, 128));
    VGS_HANDLE job;
    ASSERT_EQ(HI_MPI_VGS_BeginJob(&job), HI_SUCCESS);
    VGS_TASK_ATTR_S task{};
    task.stImgIn = src;
    task.stImgOut = dst;
    // Output rectangle at (16, 8), 32 x 16: the whole 64 x 32 source halved.
    HI_U32 S = dst.stVFrame.u32Stride[0];
    task.stImgOut.stVFrame.u32Width = 32;
    task.stImgOut.stVFrame.u32Height = 16;
    task.stImgOut.stVFrame.u32PhyAddr[0] += 16 + S * 8;
    task.stImgOut.stVFrame.u32PhyAddr[1] += 16 + S * 8 / 2;
    ASSERT_EQ(HI_MPI_VGS_AddScaleTask(job, &task), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VGS_EndJob(job), HI_SUCCESS);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            bool inside = x >= 16 && x < 48 && y >= 8 && y < 24;
            uint8_t want = inside ? static_cast<uint8_t>(((x - 16) + (y - 8)) % 2 ? 200 : 50) : 0;
            ASSERT_EQ(Y(dst, x, y), want) << x << "," << y;
        }
    EXPECT_EQ(V(dst, 20, 10), 90);
    EXPECT_EQ(U(dst, 20, 10), 160);
    EXPECT_EQ(V(dst, 14, 10), 128);
    EXPECT_EQ(HI_MPI_VGS_EndJob(job), HI_ERR_VGS_ILLEGAL_PARAM);  // already ended
}

TEST_F(EnginesTest, VgsRejectsRectanglesLeavingTheBufferAndCancels) {
    VIDEO_FRAME_INFO_S src = MakeFrame(64, 32, Flat(1, 2, 3));
    VIDEO_FRAME_INFO_S dst = MakeFrame(64, 32, Flat(0, 0, 0));
    VGS_HANDLE job;
    ASSERT_EQ(HI_MPI_VGS_BeginJob(&job), HI_SUCCESS);
    VGS_TASK_ATTR_S task{};
    task.stImgIn = src;
    task.stImgOut = dst;
    task.stImgOut.stVFrame.u32Height = 5000;
    EXPECT_EQ(HI_MPI_VGS_AddScaleTask(job, &task), HI_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(HI_MPI_VGS_CancelJob(job), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VGS_CancelJob(job), HI_ERR_VGS_ILLEGAL_PARAM);
}

TEST_F(EnginesTest, VgsLinesAreCentredAndClippedAtTheFrameEdge) {
    VIDEO_FRAME_INFO_S f = MakeFrame(32, 16, Flat(0, 128, 128));
    VGS_HANDLE job;
    ASSERT_EQ(HI_MPI_VGS_BeginJob(&job), HI_SUCCESS);
    VGS_TASK_ATTR_S task{};
    task.stImgIn = f;
    task.stImgOut = f;
    VGS_LINE_S lines[2] = {
        {{4, 4}, {10, 4}, 2, 0xFFFFFF},   // horizontal, rows 3..4
        {{30, 0}, {30, 15}, 4, 0xFFFFFF}, // vertical, columns 28..31, the rest clipped
    };
    ASSERT_EQ(HI_MPI_VGS_AddDrawLineTask(job, &task, lines, 2), HI_SUCCESS);
    ASSERT_EQ(HI_MPI_VGS_EndJob(job), HI_SUCCESS);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            bool first = x >= 3 && x <= 10 && y >= 3 && y <= 4;
            bool second = x >= 28;
            ASSERT_EQ(Y(f, x, y), first || second ? 255 : 0) << x << "," << y;
        }
    VGS_LINE_S thick{{0, 0}, {1, 1}, 0, 0};
    ASSERT_EQ(HI_MPI_VGS_BeginJob(&job), HI_SUCCESS);
    EXPECT_EQ(HI_MPI_VGS_AddDrawLineTask(job, &task, &thick, 1), HI_ERR_VGS_ILLEGAL_PARAM);
    EXPECT_EQ(HI_MPI_VGS_EndJob(job), HI_ERR_VGS_NOT_PERM);  // nothing to do
}

}  // namespace
