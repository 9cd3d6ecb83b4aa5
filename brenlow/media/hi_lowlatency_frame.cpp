#include "media/hi_lowlatency_frame.h"

#include <cstring>

#include "shell/global.h"
#include "mpi_ive.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vgs.h"
#include "mpi_vo.h"
#include "sample_comm.h"

#define LOG_TAG "HI35xx_COMM_FUN"
#include "elog.h"

namespace {

// Made and destroyed by the pool calls below; the frame records point into
// them.
VB_MEM_S l_stVbMem[kVbMemCount];

constexpr HI_U32 kDmaBandRows = 270;
constexpr HI_U32 kLogicBandRows = 1080;
constexpr HI_U32 kTileWidth = 1920;
constexpr int kMaxTiles = 16;
// A pool made just before has its blocks free; a few tries cover a block
// another thread holds for a moment, without spinning for ever.
constexpr int kGetBlockTries = 100;

inline HI_U32 Align16(HI_U32 v) { return (v + 15u) & ~15u; }
inline HI_S32 Even(HI_S32 v) { return static_cast<HI_S32>(static_cast<HI_U32>(v) & ~1u); }
inline HI_U32 Even(HI_U32 v) { return v & ~1u; }

// Creates one pool of `count` blocks and maps each into l_stVbMem[first ..].
HI_S32 MakePool(int first, HI_U32 count, HI_U32 size) {
    VB_POOL pool = HI_MPI_VB_CreatePool(size, count, nullptr);
    if (pool == VB_INVALID_POOLID) {
        log_e("HI_MPI_VB_CreatePool failed!");
        return -1;
    }
    for (HI_U32 i = 0; i < count; ++i) {
        VB_MEM_S& mem = l_stVbMem[first + i];
        VB_BLK blk = VB_INVALID_HANDLE;
        for (int t = 0; t < kGetBlockTries && blk == VB_INVALID_HANDLE; ++t) blk = HI_MPI_VB_GetBlock(pool, size, nullptr);
        if (blk == VB_INVALID_HANDLE) {
            log_e("HI_MPI_VB_GetBlock failed!");
            return -1;
        }
        HI_U32 phys = HI_MPI_VB_Handle2PhysAddr(blk);
        HI_VOID* virt = HI_MPI_SYS_Mmap(phys, size);
        if (!virt) {
            log_a("Mem dev may not open");
            HI_MPI_VB_ReleaseBlock(blk);
            return -1;
        }
        mem.hBlock = blk;
        mem.poolId = pool;
        mem.u32PhyAddr = phys;
        mem.pVirAddr = virt;
        mem.u32Size = size;
    }
    return 0;
}

// Single-channel image or DMA area at byte (x, y) of one plane.
IVE_DATA_S DataAt(const VIDEO_FRAME_S& f, int plane, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 rows) {
    IVE_DATA_S d{};
    HI_U32 stride = f.u32Stride[plane];
    HI_U32 offset = plane == 0 ? static_cast<HI_U32>(x) + stride * static_cast<HI_U32>(y)
                               : static_cast<HI_U32>(x) + (stride * static_cast<HI_U32>(y)) / 2;
    d.u32PhyAddr = f.u32PhyAddr[plane] + offset;
    d.pu8VirAddr = f.pVirAddr[plane] ? static_cast<HI_U8*>(f.pVirAddr[plane]) + offset : nullptr;
    d.u16Stride = static_cast<HI_U16>(stride);
    d.u16Width = static_cast<HI_U16>(w);
    d.u16Height = static_cast<HI_U16>(rows);
    return d;
}

IVE_IMAGE_S ImageAt(const VIDEO_FRAME_S& f, int plane, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 rows) {
    IVE_DATA_S d = DataAt(f, plane, x, y, w, rows);
    IVE_IMAGE_S img{};
    img.enType = IVE_IMAGE_TYPE_U8C1;
    img.u32PhyAddr[0] = d.u32PhyAddr;
    img.pu8VirAddr[0] = d.pu8VirAddr;
    img.u16Stride[0] = d.u16Stride;
    img.u16Width = d.u16Width;
    img.u16Height = d.u16Height;
    return img;
}

HI_S32 WaitFor(bool issued, IVE_HANDLE handle, HI_BOOL bWait, HI_BOOL bBlock) {
    if (!bWait || !issued) return 1;
    HI_BOOL finished = HI_FALSE;
    return HI_MPI_IVE_Query(handle, &finished, bBlock) == HI_SUCCESS ? 1 : 0;
}

enum class Logic { kAnd, kOr };

HI_S32 LogicOp(Logic op, VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc1, VIDEO_FRAME_INFO_S* pstSrc2,
               HI_S32 dx, HI_S32 dy, HI_S32 s1x, HI_S32 s1y, HI_S32 s2x, HI_S32 s2y, HI_U32 w, HI_U32 h, HI_BOOL bWait,
               HI_BOOL bBlock) {
    if (!pstDst || !pstSrc1 || !pstSrc2) return 0;
    const VIDEO_FRAME_S& D = pstDst->stVFrame;
    dx = Even(dx), dy = Even(dy), s1x = Even(s1x), s1y = Even(s1y), s2x = Even(s2x), s2y = Even(s2y);
    w = Even(w), h = Even(h);
    HI_U32 maxW = D.u32Width - static_cast<HI_U32>(dx), maxH = D.u32Height - static_cast<HI_U32>(dy);
    if (w > maxW) w = maxW;
    if (h > maxH) h = maxH;
    IVE_HANDLE handle = 0;
    bool issued = false;
    HI_U32 tiles[kMaxTiles];
    int nTiles = HI35xx_SplitWidth(w, tiles, kMaxTiles);
    for (HI_U32 by = 0; by < h; by += kLogicBandRows) {
        HI_U32 bh = h - by < kLogicBandRows ? h - by : kLogicBandRows;
        HI_U32 tx = 0;
        for (int t = 0; t < nTiles; ++t) {
            HI_U32 tw = tiles[t];
            for (int plane = 0; plane < 2; ++plane) {
                HI_U32 rows = plane == 0 ? bh : (bh / 4) * 2;
                if (rows == 0) continue;
                IVE_IMAGE_S a = ImageAt(pstSrc1->stVFrame, plane, s1x + tx, s1y + by, tw, rows);
                IVE_IMAGE_S b = ImageAt(pstSrc2->stVFrame, plane, s2x + tx, s2y + by, tw, rows);
                IVE_IMAGE_S d = ImageAt(D, plane, dx + tx, dy + by, tw, rows);
                HI_S32 rc = op == Logic::kAnd ? HI_MPI_IVE_And(&handle, &a, &b, &d, HI_TRUE)
                                              : HI_MPI_IVE_Or(&handle, &a, &b, &d, HI_TRUE);
                if (rc != HI_SUCCESS) {
                    if (op == Logic::kAnd)
                        log_e("HI_MPI_IVE_And failed with %x", rc);
                    else
                        log_e("HI_MPI_IVE_Or failed with %x", rc);
                    return 0;
                }
                issued = true;
            }
            tx += tw;
        }
    }
    return WaitFor(issued, handle, bWait, bBlock);
}

}  // namespace

int HI35xx_SplitWidth(HI_U32 width, HI_U32 tiles[], int maxTiles) {
    int n = 0;
    HI_U32 rest = width;
    while (rest > kTileWidth && n < maxTiles - 1) {
        HI_U32 t = rest;
        while (t > kTileWidth) t = (t / 2) & ~1u;
        tiles[n++] = t;
        rest -= t;
    }
    if (rest > 0 && n < maxTiles) tiles[n++] = rest;
    return n;
}

HI_S32 HI35xx_VB_PoolInit(HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Count) {
    for (VB_MEM_S& mem : l_stVbMem) mem = {VB_INVALID_HANDLE, VB_INVALID_POOLID, 0, nullptr, 0};
    HI_U32 big = Align16(Align16(u32Width) * 3 * u32Height / 2);
    if (MakePool(0, 6, big) != 0) return -1;
    if (u32Count <= 6) return 0;
    if (MakePool(10, 1, 1920 * 1080 * 3 / 2) != 0) return -1;
    HI_U32 osd = Align16(static_cast<HI_U32>(g_shell.gOsdMaxWidth) * static_cast<HI_U32>(g_shell.gOsdMaxHeight) * 3 / 2);
    if (MakePool(6, 4, osd) != 0) return -1;
    if (u32Count <= 10) return 0;
    return MakePool(11, 1, 720 * 576 * 3 / 2);
}

HI_S32 HI35xx_VB_PoolDestroy() {
    for (VB_MEM_S& mem : l_stVbMem) {
        if (mem.pVirAddr) HI_MPI_SYS_Munmap(mem.pVirAddr, mem.u32Size);
        if (mem.hBlock != VB_INVALID_HANDLE) {
            HI_S32 rc = HI_MPI_VB_ReleaseBlock(mem.hBlock);
            if (rc != HI_SUCCESS) log_e("HI_MPI_VB_ReleaseBlock failed errno 0x%x", rc);
        }
        mem = {VB_INVALID_HANDLE, VB_INVALID_POOLID, 0, nullptr, 0};
    }
    for (VB_POOL pool = 0; pool < 256; ++pool) HI_MPI_VB_DestroyPool(pool);
    return 0;
}

HI_S32 HI35xx_SetVFrmInfo(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 index, HI_U32 u32Width, HI_U32 u32Height) {
    std::memset(pstFrm, 0, sizeof(*pstFrm));
    if (index < 0 || index >= kVbMemCount) return 1;
    const VB_MEM_S& mem = l_stVbMem[index];
    VIDEO_FRAME_S& f = pstFrm->stVFrame;
    HI_U32 stride = Align16(u32Width);
    HI_U32 luma = stride * u32Height;
    // A picture larger than its buffer would let every engine job on it
    // write past the block; such a frame stays empty (all engines refuse it).
    if (static_cast<uint64_t>(luma) * 3 / 2 > mem.u32Size) {
        log_e("frame %d of %ux%u does not fit its %u-byte buffer", index, u32Width, u32Height, mem.u32Size);
        return 0;
    }
    f.u32Width = u32Width;
    f.u32Height = u32Height;
    f.u32Field = VIDEO_FIELD_FRAME;
    f.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    f.enVideoFormat = VIDEO_FORMAT_LINEAR;
    f.enCompressMode = COMPRESS_MODE_NONE;
    f.u32PhyAddr[0] = mem.u32PhyAddr;
    f.u32PhyAddr[1] = mem.u32PhyAddr + luma;
    f.u32PhyAddr[2] = mem.u32PhyAddr + luma + luma / 4;
    HI_U8* base = static_cast<HI_U8*>(mem.pVirAddr);
    f.pVirAddr[0] = base;
    f.pVirAddr[1] = base ? base + luma : nullptr;
    f.pVirAddr[2] = base ? base + luma + luma / 4 : nullptr;
    f.u32Stride[0] = f.u32Stride[1] = f.u32Stride[2] = stride;
    f.u64pts = 0;
    pstFrm->u32PoolId = mem.poolId;
    return 1;
}

HI_S32 HI35xx_WBC_Start(HI_S32 voDev, HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32FrmRate) {
    VO_WBC_SOURCE_S source{VO_WBC_SOURCE_DEV, static_cast<HI_U32>(voDev)};
    log_d("stWbcSource.enSourceType: %d, stWbcSource.u32SourceId: %d\n", 0, voDev);
    HI_S32 rc = SAMPLE_COMM_WBC_BindVo(0, &source);
    if (rc != HI_SUCCESS) {
        printf("SAMPLE_COMM_WBC_BindVo failed with 0x%x!\n", rc);
        return -1;
    }
    VO_WBC_ATTR_S attr{};
    attr.stTargetSize = {u32Width, u32Height};
    attr.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    attr.u32FrameRate = u32FrmRate;
    if ((rc = HI_MPI_VO_SetWbcAttr(voDev, &attr)) != HI_SUCCESS) {
        printf("HI_MPI_VO_SetWbcAttr failed with 0x%x!\n", rc);
        return -1;
    }
    VO_WBC_MODE_E mode;
    if ((rc = HI_MPI_VO_GetWbcMode(voDev, &mode)) != HI_SUCCESS) printf("HI_MPI_VO_GetWbcMode failed with: 0x%x\n", rc);
    if ((rc = HI_MPI_VO_SetWbcMode(voDev, VO_WBC_MODE_NOMAL)) != HI_SUCCESS) {
        printf("HI_MPI_VO_SetWbcMode failed with: 0x%x\n", rc);
        return -1;
    }
    if ((rc = HI_MPI_VO_EnableWbc(voDev)) != HI_SUCCESS) {
        printf("HI_MPI_VO_EnableWbc failed with: 0x%x\n", rc);
        return -1;
    }
    if ((rc = HI_MPI_VO_SetWbcDepth(voDev, 1)) != HI_SUCCESS) {
        printf("HI_MPI_VO_SetWbcDepth failed with: 0x%x\n", rc);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_WBC_Stop(HI_S32 voDev) {
    HI_S32 rc = HI_MPI_VO_DisableWbc(voDev);
    if (rc != HI_SUCCESS) {
        printf("HI_MPI_VO_DisableWbc failed with 0x%x!\n", rc);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_VGS_Scale(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, HI_S32 dx, HI_S32 dy, HI_U32 dw,
                        HI_U32 dh, HI_S32 sx, HI_S32 sy, HI_U32 sw, HI_U32 sh) {
    if (!pstDst || !pstSrc) return 0;
    VGS_HANDLE job;
    HI_S32 rc = HI_MPI_VGS_BeginJob(&job);
    if (rc != HI_SUCCESS) {
        log_e("HI_MPI_VGS_BeginJob failed %#x", rc);
        return 0;
    }
    VGS_TASK_ATTR_S task{};
    task.stImgIn = *pstSrc;
    task.stImgOut = *pstDst;
    VIDEO_FRAME_S& in = task.stImgIn.stVFrame;
    const VIDEO_FRAME_S& src = pstSrc->stVFrame;
    bool whole = sw == src.u32Width && sh == src.u32Height;
    if (src.enVideoFormat == VIDEO_FORMAT_LINEAR || whole) {
        HI_U32 s = Align16(src.u32Stride[0]);
        in.u32Width = sw;
        in.u32Height = sh;
        in.u32PhyAddr[0] = src.u32PhyAddr[0] + static_cast<HI_U32>(sx) + s * static_cast<HI_U32>(sy);
        in.u32PhyAddr[1] = src.u32PhyAddr[1] + static_cast<HI_U32>(sx) + s * static_cast<HI_U32>(sy) / 2;
    } else if (src.enVideoFormat == VIDEO_FORMAT_TILE64) {
        HI_U32 s = Align16(src.u32Stride[0]);
        in.u32Width = sw;
        in.u32Height = sh;
        in.u32PhyAddr[0] = src.u32PhyAddr[0] + 16 * static_cast<HI_U32>(sx) + s * static_cast<HI_U32>(sy);
        in.u32PhyAddr[1] = src.u32PhyAddr[1] + 8 * static_cast<HI_U32>(sx) + s * static_cast<HI_U32>(sy) / 2;
    }
    VIDEO_FRAME_S& out = task.stImgOut.stVFrame;
    HI_U32 d = Align16(pstDst->stVFrame.u32Stride[0]);
    out.u32Width = dw;
    out.u32Height = dh;
    out.u32PhyAddr[0] = pstDst->stVFrame.u32PhyAddr[0] + static_cast<HI_U32>(dx) + d * static_cast<HI_U32>(dy);
    out.u32PhyAddr[1] = pstDst->stVFrame.u32PhyAddr[1] + static_cast<HI_U32>(dx) + d * static_cast<HI_U32>(dy) / 2;
    if ((rc = HI_MPI_VGS_AddScaleTask(job, &task)) != HI_SUCCESS) {
        log_e("HI_MPI_VGS_AddScaleTask failed %#x", rc);
        HI_MPI_VGS_CancelJob(job);
        return 0;
    }
    if ((rc = HI_MPI_VGS_EndJob(job)) != HI_SUCCESS) {
        log_e("HI_MPI_VGS_EndJob failed %#x", rc);
        HI_MPI_VGS_CancelJob(job);
        return 0;
    }
    return 1;
}

HI_S32 HI35xx_VGS_Scale(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, RECT_S stDst, RECT_S stSrc) {
    return HI35xx_VGS_Scale(pstDst, pstSrc, stDst.s32X, stDst.s32Y, stDst.u32Width, stDst.u32Height, stSrc.s32X,
                            stSrc.s32Y, stSrc.u32Width, stSrc.u32Height);
}

HI_S32 HI35xx_VGS_Rect(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 thick, HI_U32 rgb) {
    if (!pstFrm) return 0;
    VGS_HANDLE job;
    HI_S32 rc = HI_MPI_VGS_BeginJob(&job);
    if (rc != HI_SUCCESS) {
        log_e("HI_MPI_VGS_BeginJob failed %#x", rc);
        return 0;
    }
    VGS_TASK_ATTR_S task{};
    task.stImgIn = *pstFrm;
    task.stImgOut = *pstFrm;
    HI_S32 r = x + static_cast<HI_S32>(w), b = y + static_cast<HI_S32>(h);
    VGS_LINE_S lines[4] = {{{x, y}, {r, y}, thick, rgb},
                           {{r, y}, {r, b}, thick, rgb},
                           {{r, b}, {x, b}, thick, rgb},
                           {{x, b}, {x, y}, thick, rgb}};
    if ((rc = HI_MPI_VGS_AddDrawLineTask(job, &task, lines, 4)) != HI_SUCCESS) {
        log_e("HI_MPI_VGS_AddDrawLineTask failed %#x", rc);
        HI_MPI_VGS_CancelJob(job);
        return 0;
    }
    if ((rc = HI_MPI_VGS_EndJob(job)) != HI_SUCCESS) {
        log_e("HI_MPI_VGS_EndJob failed %#x", rc);
        HI_MPI_VGS_CancelJob(job);
        return 0;
    }
    return 1;
}

HI_S32 HI35xx_IVE_Add(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc1, VIDEO_FRAME_INFO_S* pstSrc2, HI_S32 dx,
                      HI_S32 dy, HI_S32 s1x, HI_S32 s1y, HI_S32 s2x, HI_S32 s2y, HI_U32 w, HI_U32 h, HI_BOOL bWait,
                      HI_BOOL bBlock, HI_U32 percent) {
    if (!pstDst || !pstSrc1 || !pstSrc2) return 0;
    if (w < 64 && h < 64) return 0;
    dx = Even(dx), dy = Even(dy), s1x = Even(s1x), s1y = Even(s1y), s2x = Even(s2x), s2y = Even(s2y);
    w = Even(w), h = Even(h);
    if (w > 1920) w = 1920;
    if (h > 1080) h = 1080;
    if (percent > 100) percent = 100;
    IVE_ADD_CTRL_S ctrl;
    ctrl.u0q16X = static_cast<HI_U0Q16>(percent * 65535u / 100u);
    ctrl.u0q16Y = static_cast<HI_U0Q16>(65535u - ctrl.u0q16X);
    IVE_HANDLE handle = 0;
    for (int plane = 0; plane < 2; ++plane) {
        HI_U32 rows = plane == 0 ? h : (h / 4) * 2;
        if (plane == 1 && h <= 127) break;
        IVE_IMAGE_S a = ImageAt(pstSrc1->stVFrame, plane, s1x, s1y, w, rows);
        IVE_IMAGE_S b = ImageAt(pstSrc2->stVFrame, plane, s2x, s2y, w, rows);
        IVE_IMAGE_S d = ImageAt(pstDst->stVFrame, plane, dx, dy, w, rows);
        HI_S32 rc = HI_MPI_IVE_Add(&handle, &a, &b, &d, &ctrl, HI_TRUE);
        if (rc != HI_SUCCESS) {
            log_e("HI_MPI_IVE_Add failed with %x", rc);
            return 0;
        }
    }
    WaitFor(true, handle, bWait, bBlock);
    return 1;
}

HI_S32 HI35xx_IVE_And(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc1, VIDEO_FRAME_INFO_S* pstSrc2, HI_S32 dx,
                      HI_S32 dy, HI_S32 s1x, HI_S32 s1y, HI_S32 s2x, HI_S32 s2y, HI_U32 w, HI_U32 h, HI_BOOL bWait,
                      HI_BOOL bBlock) {
    return LogicOp(Logic::kAnd, pstDst, pstSrc1, pstSrc2, dx, dy, s1x, s1y, s2x, s2y, w, h, bWait, bBlock);
}

HI_S32 HI35xx_IVE_Or(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc1, VIDEO_FRAME_INFO_S* pstSrc2, HI_S32 dx,
                     HI_S32 dy, HI_S32 s1x, HI_S32 s1y, HI_S32 s2x, HI_S32 s2y, HI_U32 w, HI_U32 h, HI_BOOL bWait,
                     HI_BOOL bBlock) {
    return LogicOp(Logic::kOr, pstDst, pstSrc1, pstSrc2, dx, dy, s1x, s1y, s2x, s2y, w, h, bWait, bBlock);
}

HI_S32 HI35xx_IVE_DmaCopy(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, HI_S32 dx, HI_S32 dy, HI_S32 sx,
                          HI_S32 sy, HI_U32 w, HI_U32 h, HI_BOOL bWait, HI_BOOL bBlock) {
    if (!pstDst || !pstSrc) return 0;
    const VIDEO_FRAME_S& D = pstDst->stVFrame;
    const VIDEO_FRAME_S& S = pstSrc->stVFrame;
    if (w < 32 || S.u32Stride[0] < w) return 0;
    int64_t dW = D.u32Width, dH = D.u32Height;
    int64_t x = dx, y = dy, srcX = sx, srcY = sy, width = w, height = h;
    if (width > dW - x) width = dW - x;
    if (x + width <= 0 || x >= dW) return 1;
    if (height > dH - y) height = dH - y;
    if (y + height <= 0 || y >= dH) return 1;
    // What lies left of or above the destination is clipped away, and the
    // source moves along with it.
    if (x < 0) {
        srcX -= x;
        width += x;
        x = 0;
        if (width > dW) width = dW;
    }
    if (y < 0) {
        srcY -= y;
        height += y;
        y = 0;
        if (height > dH) height = dH;
    }
    // The engine reads wherever it is pointed: never outside the source frame.
    if (srcX < 0 || srcY < 0 || srcX + width > static_cast<int64_t>(S.u32Stride[0]) ||
        srcY + height > static_cast<int64_t>(S.u32Height)) {
        log_e("HI35xx_IVE_DmaCopy: source {%lld, %lld, %lld, %lld} outside its %ux%u frame", static_cast<long long>(srcX),
              static_cast<long long>(srcY), static_cast<long long>(width), static_cast<long long>(height), S.u32Width,
              S.u32Height);
        return 0;
    }
    HI_U32 tiles[kMaxTiles];
    int nTiles = HI35xx_SplitWidth(static_cast<HI_U32>(width), tiles, kMaxTiles);
    IVE_HANDLE handle = 0;
    bool issued = false;
    IVE_DMA_CTRL_S ctrl{IVE_DMA_MODE_DIRECT_COPY, 0, 2, 1, 1};
    for (int64_t by = 0; by < height; by += kDmaBandRows) {
        HI_U32 bh = static_cast<HI_U32>(height - by < kDmaBandRows ? height - by : kDmaBandRows);
        HI_U32 tx = 0;
        for (int t = 0; t < nTiles; ++t) {
            HI_U32 tw = tiles[t];
            IVE_DATA_S s = DataAt(S, 0, static_cast<HI_S32>(srcX + tx), static_cast<HI_S32>(srcY + by), tw, bh);
            IVE_DATA_S d = DataAt(D, 0, static_cast<HI_S32>(x + tx), static_cast<HI_S32>(y + by), tw, bh);
            HI_S32 rc = HI_MPI_IVE_DMA(&handle, &s, &d, &ctrl, HI_TRUE);
            if (rc != HI_SUCCESS) {
                log_e("HI_MPI_IVE_DMA failed with %x!", rc);
                log_d("stSrc.u16Stride: %d(%dx%d), stDst.u16Stride: %d(%dx%d)", s.u16Stride, s.u16Width, s.u16Height,
                      d.u16Stride, d.u16Width, d.u16Height);
                return 0;
            }
            issued = true;
            if (bh / 2 > 0) {
                s = DataAt(S, 1, static_cast<HI_S32>(srcX + tx), static_cast<HI_S32>(srcY + by), tw, bh / 2);
                d = DataAt(D, 1, static_cast<HI_S32>(x + tx), static_cast<HI_S32>(y + by), tw, bh / 2);
                rc = HI_MPI_IVE_DMA(&handle, &s, &d, &ctrl, HI_TRUE);
                if (rc != HI_SUCCESS) {
                    log_e("HI_MPI_IVE_DMA failed with %x", rc);
                    return 0;
                }
            }
            tx += tw;
        }
    }
    return WaitFor(issued, handle, bWait, bBlock);
}

HI_S32 HI35xx_IVE_DmaCopy(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, POINT_S stDst, RECT_S stSrc,
                          HI_BOOL bWait, HI_BOOL bBlock) {
    return HI35xx_IVE_DmaCopy(pstDst, pstSrc, stDst.s32X, stDst.s32Y, stSrc.s32X, stSrc.s32Y, stSrc.u32Width,
                              stSrc.u32Height, bWait, bBlock);
}

HI_U32 RGBToYUV(HI_U32 rgb) {
    int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    int y = (77 * r + 150 * g + 29 * b + 128) >> 8;
    int u = ((-44 * r - 87 * g + 131 * b + 128) >> 8) + 128;
    int v = ((131 * r - 110 * g - 21 * b + 128) >> 8) + 128;
    auto clamp = [](int c) { return static_cast<HI_U8>(c < 0 ? 0 : c > 255 ? 255 : c); };
    return MakeYUV(clamp(y), clamp(u), clamp(v));
}

HI_S32 HI35xx_IVE_DmaFill(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 yuv,
                          HI_BOOL bWait, HI_BOOL bBlock) {
    if (!pstFrm || w < 32 || h < 2) return 0;
    const VIDEO_FRAME_S& F = pstFrm->stVFrame;
    // The engine writes wherever it is pointed: never outside the frame.
    if (x < 0 || y < 0 || static_cast<uint64_t>(x) + w > F.u32Stride[0] ||
        static_cast<uint64_t>(y) + h > F.u32Height) {
        log_e("HI35xx_IVE_DmaFill: {%d, %d, %u, %u} outside its %ux%u frame", x, y, w, h, F.u32Width, F.u32Height);
        return 0;
    }
    HI_U64 lumaByte = yuv & 0xFF, u = (yuv >> 8) & 0xFF, v = (yuv >> 16) & 0xFF;
    IVE_DMA_CTRL_S luma{IVE_DMA_MODE_SET_8BYTE, lumaByte * 0x0101010101010101ull, 2, 1, 1};
    IVE_DMA_CTRL_S chroma{IVE_DMA_MODE_SET_8BYTE, (v | (u << 8)) * 0x0001000100010001ull, 2, 1, 1};
    HI_U32 tiles[kMaxTiles];
    int nTiles = HI35xx_SplitWidth(w, tiles, kMaxTiles);
    IVE_HANDLE handle = 0;
    for (HI_U32 by = 0; by < h; by += kDmaBandRows) {
        HI_U32 bh = h - by < kDmaBandRows ? h - by : kDmaBandRows;
        HI_U32 tx = 0;
        for (int t = 0; t < nTiles; ++t) {
            IVE_DATA_S d = DataAt(F, 0, x + static_cast<HI_S32>(tx), y + static_cast<HI_S32>(by), tiles[t], bh);
            HI_S32 rc = HI_MPI_IVE_DMA(&handle, nullptr, &d, &luma, HI_TRUE);
            if (rc != HI_SUCCESS) {
                log_e("HI_MPI_IVE_DMA failed with %x!", rc);
                log_d("stSrc.u16Stride: %d(%dx%d)", d.u16Stride, d.u16Width, d.u16Height);
                return 0;
            }
            if (bh / 2 > 0) {
                d = DataAt(F, 1, x + static_cast<HI_S32>(tx), y + static_cast<HI_S32>(by), tiles[t], bh / 2);
                rc = HI_MPI_IVE_DMA(&handle, nullptr, &d, &chroma, HI_TRUE);
                if (rc != HI_SUCCESS) {
                    log_e("HI_MPI_IVE_DMA failed with %x", rc);
                    return 0;
                }
            }
            tx += tiles[t];
        }
    }
    return WaitFor(true, handle, bWait, bBlock);
}

HI_S32 HI35xx_SetYUV420FrameYUV(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 yuv) {
    return HI35xx_IVE_DmaFill(pstFrm, x, y, w, h, yuv, HI_TRUE, HI_TRUE);
}

HI_S32 HI35xx_SetYUV420FrameRGB(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 rgb) {
    return HI35xx_SetYUV420FrameYUV(pstFrm, x, y, w, h, RGBToYUV(rgb));
}
