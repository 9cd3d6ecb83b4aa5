#pragma once

// One encoder channel's settings as start-up, the command handlers and the
// media engine hand them to one another; encode mode's stream packets take
// their header's payload, size and rate from it.

// 13 words, in this order.
struct VENC_INFO_S {
    int s32PayloadType;  // 96 H.264, 265 H.265, 26 JPEG, 1002 MJPEG
    int s32RcMode;       // 0, 1 or 3 (HI35xx_COMM_VENC_Start)
    int s32SrcWidth;
    int s32SrcHeight;
    int s32DstWidth;     // also written into stream packet headers
    int s32DstHeight;
    int s32Profile;
    int s32Gop;
    int s32BitRate;      // kbit/s
    int s32Quality;      // quality level 0 or 1
    int s32SrcFrmRate;
    int s32DstFrmRate;
    int s32SameInput;    // 1: the destination size follows the input
};
