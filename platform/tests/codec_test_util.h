#pragma once

// What the capture and pipeline tests share.

#include "mpi_vi.h"

namespace codectest {

// A capture channel taking the whole w x h input as 4:2:0, at every sync.
inline VI_CHN_ATTR_S WholePictureAttr(HI_U32 w, HI_U32 h) {
    VI_CHN_ATTR_S a{};
    a.stCapRect = RECT_S{0, 0, w, h};
    a.stDestSize = SIZE_S{w, h};
    a.enCapSel = VI_CAPSEL_BOTH;
    a.enScanMode = VI_SCAN_PROGRESSIVE;
    a.enPixFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    a.s32SrcFrameRate = -1;
    a.s32DstFrameRate = -1;
    return a;
}

}  // namespace codectest
