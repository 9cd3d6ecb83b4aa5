#pragma once

// Frame operations: the private frame buffers the compositor draws into
// (the media engine makes them at start-up), frame records that describe
// them, write-back capture of the display, and pixel work done by the
// engines (VGS scale and lines, IVE DMA copy and fill, blend, bitwise
// combination) with their clipping and tiling.
// Every picture here is semi-planar YUV 4:2:0 (format 23, V before U).

#include "hi_comm_video.h"
#include "hi_comm_vb.h"
#include "hi_common.h"

// One private frame buffer: a video-buffer block mapped once.
struct VB_MEM_S {
    VB_BLK hBlock;
    VB_POOL poolId;
    HI_U32 u32PhyAddr;
    HI_VOID* pVirAddr;
    HI_U32 u32Size;
};

constexpr int kVbMemCount = 12;

// 0-5: w x h display-sized buffers, 6-9: subtitle buffers
// (gOsdMaxWidth x gOsdMaxHeight), 10: 1920 x 1080, 11: 720 x 576.
// Stops after buffer 5 when n <= 6 and after 10 when n <= 10. 0 or -1.
HI_S32 HI35xx_VB_PoolInit(HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32Count);
HI_S32 HI35xx_VB_PoolDestroy();

// Describes buffer `index` as a w x h picture (stride align16(w)). 1, or 0
// (and an empty record) when the picture does not fit the buffer.
HI_S32 HI35xx_SetVFrmInfo(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 index, HI_U32 u32Width, HI_U32 u32Height);

HI_S32 HI35xx_WBC_Start(HI_S32 voDev, HI_U32 u32Width, HI_U32 u32Height, HI_U32 u32FrmRate);
HI_S32 HI35xx_WBC_Stop(HI_S32 voDev);

// One VGS scale job: source rectangle onto destination rectangle. 1 done, 0 failed.
HI_S32 HI35xx_VGS_Scale(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, HI_S32 dx, HI_S32 dy, HI_U32 dw,
                        HI_U32 dh, HI_S32 sx, HI_S32 sy, HI_U32 sw, HI_U32 sh);
HI_S32 HI35xx_VGS_Scale(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, RECT_S stDst, RECT_S stSrc);
// Outline of a rectangle, `rgb` as 0xRRGGBB. 1 done, 0 failed.
HI_S32 HI35xx_VGS_Rect(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 thick, HI_U32 rgb);

// Weighted blend: dst = first x percent + second x (100 - percent).
HI_S32 HI35xx_IVE_Add(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc1, VIDEO_FRAME_INFO_S* pstSrc2, HI_S32 dx,
                      HI_S32 dy, HI_S32 s1x, HI_S32 s1y, HI_S32 s2x, HI_S32 s2y, HI_U32 w, HI_U32 h, HI_BOOL bWait,
                      HI_BOOL bBlock, HI_U32 percent);
HI_S32 HI35xx_IVE_And(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc1, VIDEO_FRAME_INFO_S* pstSrc2, HI_S32 dx,
                      HI_S32 dy, HI_S32 s1x, HI_S32 s1y, HI_S32 s2x, HI_S32 s2y, HI_U32 w, HI_U32 h, HI_BOOL bWait,
                      HI_BOOL bBlock);
HI_S32 HI35xx_IVE_Or(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc1, VIDEO_FRAME_INFO_S* pstSrc2, HI_S32 dx,
                     HI_S32 dy, HI_S32 s1x, HI_S32 s1y, HI_S32 s2x, HI_S32 s2y, HI_U32 w, HI_U32 h, HI_BOOL bWait,
                     HI_BOOL bBlock);

// Copies a source rectangle so that its top-left corner lands on (dx, dy),
// clipped to the destination. 1 done (also when nothing is visible), 0
// refused (narrower than 32, or a source rectangle outside its frame) or failed.
HI_S32 HI35xx_IVE_DmaCopy(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, HI_S32 dx, HI_S32 dy, HI_S32 sx,
                          HI_S32 sy, HI_U32 w, HI_U32 h, HI_BOOL bWait, HI_BOOL bBlock);
HI_S32 HI35xx_IVE_DmaCopy(VIDEO_FRAME_INFO_S* pstDst, VIDEO_FRAME_INFO_S* pstSrc, POINT_S stDst, RECT_S stSrc,
                          HI_BOOL bWait, HI_BOOL bBlock);

// Colours as one word: YUV with Y in the lowest byte, then U, then V; RGB
// with R in the lowest byte, then G, then B.
constexpr HI_U32 MakeYUV(HI_U8 y, HI_U8 u, HI_U8 v) { return y | (u << 8) | (static_cast<HI_U32>(v) << 16); }
constexpr HI_U32 MakeRGB(HI_U8 r, HI_U8 g, HI_U8 b) { return r | (g << 8) | (static_cast<HI_U32>(b) << 16); }
// 0xRRGGBB (as the settings write colours) to the RGB word above.
constexpr HI_U32 RGBFromHex(HI_U32 hex) { return MakeRGB((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }
HI_U32 RGBToYUV(HI_U32 rgb);

// Fills a rectangle that lies inside the frame. 1 done, 0 refused (narrower
// than 32 or lower than 2 rows) or failed.
HI_S32 HI35xx_IVE_DmaFill(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 yuv,
                          HI_BOOL bWait, HI_BOOL bBlock);
HI_S32 HI35xx_SetYUV420FrameYUV(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 yuv);
HI_S32 HI35xx_SetYUV420FrameRGB(VIDEO_FRAME_INFO_S* pstFrm, HI_S32 x, HI_S32 y, HI_U32 w, HI_U32 h, HI_U32 rgb);

// Width pieces of the engines' 1920-byte limit: a width up to 1920 is one
// tile, a wider one is cut from the left, each tile the remaining width
// halved (kept even) until it is at most 1920. Returns the tile count.
int HI35xx_SplitWidth(HI_U32 width, HI_U32 tiles[], int maxTiles);
