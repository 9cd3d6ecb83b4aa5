// The drawing engines (IVE rectangle copy, fill, AND, OR; VGS lines) and the
// audio-codec set-up of the encoder's platform layer.

#include <fcntl.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devices.h"
#include "settings/prt.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "mpi_ive.h"
#include "mpi_vgs.h"
#include "tlv320_codec.h"


namespace {

int Even(int v) { return v & ~1; }

// One piece of a tiled extent: offset and length.
struct Piece {
    int offset;
    int length;
};

// Cuts `length` so that no piece exceeds `limit`: in two equal parts up to
// twice the limit, else in three (parts rounded down to even, the last
// takes the rest).
std::vector<Piece> EqualParts(int length, int limit) {
    int parts = length <= limit ? 1 : length <= 2 * limit ? 2 : 3;
    std::vector<Piece> out;
    int part = Even(length / parts);
    int at = 0;
    for (int i = 0; i < parts; ++i) {
        int len = i + 1 == parts ? length - at : part;
        out.push_back({at, len});
        at += len;
    }
    return out;
}

// Pieces of at most `limit` rows, in order.
std::vector<Piece> Rows(int length, int limit) {
    std::vector<Piece> out;
    for (int at = 0; at < length; at += limit) out.push_back({at, std::min(limit, length - at)});
    return out;
}

const int kMaxWidth = 1920;
const int kMaxRows = 1080;

IVE_DATA_S Data(const VIDEO_FRAME_INFO_S* f, int plane, int x, int y, int w, int h) {
    IVE_DATA_S d;
    memset(&d, 0, sizeof(d));
    const VIDEO_FRAME_S& v = f->stVFrame;
    HI_U32 stride = v.u32Stride[plane];
    d.u32PhyAddr = v.u32PhyAddr[plane] + static_cast<HI_U32>(y) * stride + static_cast<HI_U32>(x);
    d.pu8VirAddr = v.pVirAddr[plane] ? static_cast<HI_U8*>(v.pVirAddr[plane]) + y * stride + x : nullptr;
    d.u16Stride = static_cast<HI_U16>(stride);
    d.u16Width = static_cast<HI_U16>(w);
    d.u16Height = static_cast<HI_U16>(h);
    return d;
}

IVE_IMAGE_S Image(const VIDEO_FRAME_INFO_S* f, int plane, int x, int y, int w, int h) {
    IVE_IMAGE_S img;
    memset(&img, 0, sizeof(img));
    IVE_DATA_S d = Data(f, plane, x, y, w, h);
    img.enType = IVE_IMAGE_TYPE_U8C1;
    img.u32PhyAddr[0] = d.u32PhyAddr;
    img.pu8VirAddr[0] = d.pu8VirAddr;
    img.u16Stride[0] = d.u16Stride;
    img.u16Width = d.u16Width;
    img.u16Height = d.u16Height;
    return img;
}

bool Wait(IVE_HANDLE handle, bool block, bool logic) {
    HI_BOOL finish = HI_FALSE;
    HI_S32 rc = HI_MPI_IVE_Query(handle, &finish, block ? HI_TRUE : HI_FALSE);
    if (rc != HI_SUCCESS || !finish) {
        if (logic) printf("Hi35xx_IVE_AND HI_MPI_IVE_Query: bFinish = %d\n", finish);
        return false;
    }
    return true;
}

typedef HI_S32 (*LogicCall)(IVE_HANDLE*, IVE_SRC_IMAGE_S*, IVE_SRC_IMAGE_S*, IVE_DST_IMAGE_S*, HI_BOOL);

int Logic(LogicCall call, VIDEO_FRAME_INFO_S* s1, VIDEO_FRAME_INFO_S* s2, VIDEO_FRAME_INFO_S* d, int x1, int y1,
          int x2, int y2, int dx, int dy, int w, int h, bool wait, bool block) {
    x1 = Even(x1), y1 = Even(y1), x2 = Even(x2), y2 = Even(y2), dx = Even(dx), dy = Even(dy);
    w = Even(w), h = Even(h);
    if (w < 64 || h < 64) return 0;
    IVE_HANDLE handle = 0;
    for (const Piece& col : EqualParts(w, kMaxWidth)) {
        for (const Piece& row : EqualParts(h, kMaxRows + 1)) {
            for (int plane = 0; plane < 2; ++plane) {
                // The chroma plane has half the rows, at half the row position.
                int div = plane == 0 ? 1 : 2;
                IVE_IMAGE_S a = Image(s1, plane, x1 + col.offset, (y1 + row.offset) / div, col.length, row.length / div);
                IVE_IMAGE_S b = Image(s2, plane, x2 + col.offset, (y2 + row.offset) / div, col.length, row.length / div);
                IVE_IMAGE_S o = Image(d, plane, dx + col.offset, (dy + row.offset) / div, col.length, row.length / div);
                HI_S32 rc = call(&handle, &a, &b, &o, HI_FALSE);
                if (rc != HI_SUCCESS) {
                    printf("HI_MPI_IVE_And failed with %x\n", rc);
                    printf("stride %d %d %d\n", a.u16Stride[0], b.u16Stride[0], o.u16Stride[0]);
                    return 0;
                }
            }
        }
    }
    if (wait && !Wait(handle, block, true)) return 0;
    return 1;
}

}  // namespace

int Hi35xx_IVE_DmaCopy(VIDEO_FRAME_INFO_S* dst, VIDEO_FRAME_INFO_S* src, int dx, int dy, int sx, int sy, int width,
                       int height, bool wait, bool block) {
    dx = Even(dx), dy = Even(dy), sx = Even(sx), sy = Even(sy), width = Even(width), height = Even(height);
    if (width < 32 || width > static_cast<int>(src->stVFrame.u32Stride[0])) return 0;
    // Clip to the destination; a negative position shifts the source.
    if (dx < 0) {
        sx -= dx;
        width += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        height += dy;
        dy = 0;
    }
    width = std::min(width, static_cast<int>(dst->stVFrame.u32Width) - dx);
    height = std::min(height, static_cast<int>(dst->stVFrame.u32Height) - dy);
    width = std::min(width, static_cast<int>(src->stVFrame.u32Width) - sx);
    height = std::min(height, static_cast<int>(src->stVFrame.u32Height) - sy);
    width = Even(width), height = Even(height);
    if (width < 32 || height < 2) return 0;
    IVE_HANDLE handle = 0;
    IVE_DMA_CTRL_S ctrl;
    memset(&ctrl, 0, sizeof(ctrl));
    ctrl.enMode = IVE_DMA_MODE_DIRECT_COPY;
    for (const Piece& col : EqualParts(width, kMaxWidth)) {
        for (const Piece& row : Rows(height, kMaxRows)) {
            for (int plane = 0; plane < 2; ++plane) {
                int div = plane == 0 ? 1 : 2;
                IVE_DATA_S s = Data(src, plane, sx + col.offset, (sy + row.offset) / div, col.length, row.length / div);
                IVE_DATA_S d = Data(dst, plane, dx + col.offset, (dy + row.offset) / div, col.length, row.length / div);
                HI_S32 rc = HI_MPI_IVE_DMA(&handle, &s, &d, &ctrl, HI_FALSE);
                if (rc != HI_SUCCESS) {
                    printf("HI_MPI_IVE_DMA failed with %x!\n", rc);
                    printf("stride %d %d\n", s.u16Stride, d.u16Stride);
                    return 0;
                }
            }
        }
    }
    if (wait && !Wait(handle, block, false)) return 0;
    return 1;
}

int Hi35xx_IVE_And(VIDEO_FRAME_INFO_S* src1, VIDEO_FRAME_INFO_S* src2, VIDEO_FRAME_INFO_S* dst, int x1, int y1,
                   int x2, int y2, int dx, int dy, int width, int height, bool wait, bool block) {
    return Logic(HI_MPI_IVE_And, src1, src2, dst, x1, y1, x2, y2, dx, dy, width, height, wait, block);
}

int Hi35xx_IVE_Or(VIDEO_FRAME_INFO_S* src1, VIDEO_FRAME_INFO_S* src2, VIDEO_FRAME_INFO_S* dst, int x1, int y1,
                  int x2, int y2, int dx, int dy, int width, int height, bool wait, bool block) {
    return Logic(HI_MPI_IVE_Or, src1, src2, dst, x1, y1, x2, y2, dx, dy, width, height, wait, block);
}

int Hi35xx_IVE_DmaFill(VIDEO_FRAME_INFO_S* frame, int x, int y, int width, int height, HI_U32 color, bool wait,
                       bool block) {
    x = Even(x), y = Even(y), width = Even(width), height = Even(height);
    const uint64_t luma = (color & 0xFF) * 0x0101010101010101ull;
    const uint64_t pair = ((color >> 16) & 0xFF) | (((color >> 8) & 0xFF) << 8);  // V then U
    const uint64_t chroma = pair * 0x0001000100010001ull;
    IVE_HANDLE handle = 0;
    for (const Piece& col : EqualParts(width, kMaxWidth)) {
        for (const Piece& row : Rows(height, kMaxRows)) {
            for (int plane = 0; plane < 2; ++plane) {
                int div = plane == 0 ? 1 : 2;
                IVE_DATA_S d = Data(frame, plane, x + col.offset, (y + row.offset) / div, col.length, row.length / div);
                IVE_DMA_CTRL_S ctrl;
                memset(&ctrl, 0, sizeof(ctrl));
                ctrl.enMode = IVE_DMA_MODE_SET_8BYTE;
                ctrl.u64Val = plane == 0 ? luma : chroma;
                HI_S32 rc = HI_MPI_IVE_DMA(&handle, nullptr, &d, &ctrl, HI_FALSE);
                if (rc != HI_SUCCESS) {
                    printf("HI_MPI_IVE_DMA failed with %x!\n", rc);
                    printf("stride %d\n", d.u16Stride);
                    return 0;
                }
            }
        }
    }
    if (wait && !Wait(handle, block, false)) return 0;
    return 1;
}

int HI35xx_PaddingYUV420FrameYUV(VIDEO_FRAME_INFO_S* frame, int x, int y, int width, int height, HI_U32 color) {
    return Hi35xx_IVE_DmaFill(frame, x, y, width, height, color, true, true);
}

int DrawFill(VIDEO_FRAME_INFO_S* frame, VIDEO_FRAME_INFO_S* scratch, HI_U32 color, int x, int y, int width,
             int height, bool wait) {
    if (width <= 0 || height <= 0) return 0;
    const int frameWidth = static_cast<int>(frame->stVFrame.u32Width);
    width = std::min(width, frameWidth - x);
    if (width <= 0) return 0;
    if (width > 30) return HI35xx_PaddingYUV420FrameYUV(frame, x, y, width, height, color);
    // The engine fills and copies no less than 32 pixels: the rectangle goes
    // into a 32-pixel block of the scratch frame beside the frame's own
    // neighbours, and the whole block is copied back, so that only the
    // rectangle changes.
    x = Even(x);
    width = Even(width + 1);
    if (x + width + 32 <= frameWidth) {
        // Neighbours to the right: fill, then the 32 - width pixels after
        // the rectangle beside it.
        if (!Hi35xx_IVE_DmaFill(scratch, 0, 0, 32, height, color, false, false)) return 0;
        if (!Hi35xx_IVE_DmaCopy(scratch, frame, width, 0, x + width, y, 32, height, false, false)) return 0;
        return Hi35xx_IVE_DmaCopy(frame, scratch, x, y, 0, 0, 32, height, wait, true);
    }
    // Near the right edge the neighbours precede the rectangle.
    if (x + width < 32) return 0;
    if (!Hi35xx_IVE_DmaFill(scratch, 32, 0, 32, height, color, false, false)) return 0;
    if (!Hi35xx_IVE_DmaCopy(scratch, frame, 0, 0, x - 32, y, 32, height, false, false)) return 0;
    return Hi35xx_IVE_DmaCopy(frame, scratch, x + width - 32, y, width, 0, 32, height, wait, true);
}

namespace {

int VgsLines(VIDEO_FRAME_INFO_S* frame, const VGS_LINE_S* lines, HI_U32 count, bool outline) {
    VGS_HANDLE job;
    HI_S32 rc = HI_MPI_VGS_BeginJob(&job);
    if (rc != HI_SUCCESS) {
        printf("HI_MPI_VGS_BeginJob failed %#x\n", rc);
        return 0;
    }
    VGS_TASK_ATTR_S task;
    memset(&task, 0, sizeof(task));
    task.stImgIn = *frame;
    task.stImgOut = *frame;
    rc = HI_MPI_VGS_AddDrawLineTask(job, &task, const_cast<VGS_LINE_S*>(lines), count);
    if (rc != HI_SUCCESS) {
        if (outline)
            printf("HI_MPI_VGS_AddScaleTask failed %#x\n", rc);
        else
            printf("HI_MPI_VGS_AddDrawLineTask failed %#x\n", rc);
        HI_MPI_VGS_CancelJob(job);
        return 0;
    }
    rc = HI_MPI_VGS_EndJob(job);
    if (rc != HI_SUCCESS) {
        printf("HI_MPI_VGS_EndJob failed %#x\n", rc);
        HI_MPI_VGS_CancelJob(job);
        return 0;
    }
    return 1;
}

VGS_LINE_S Line(int x1, int y1, int x2, int y2, int thick, HI_U32 color) {
    VGS_LINE_S l;
    l.stStartPoint = {x1, y1};
    l.stEndPoint = {x2, y2};
    l.u32Thick = static_cast<HI_U32>(thick);
    l.u32Color = color;
    return l;
}

}  // namespace

int Hi35xx_VGS_Line(VIDEO_FRAME_INFO_S* frame, int x1, int y1, int x2, int y2, int thick, HI_U32 color) {
    VGS_LINE_S line = Line(x1, y1, x2, y2, thick, color);
    return VgsLines(frame, &line, 1, false);
}

int Hi35xx_VGS_Frame(VIDEO_FRAME_INFO_S* frame, int x, int y, int width, int height, int thick, HI_U32 color) {
    VGS_LINE_S lines[4] = {
        Line(x, y, x + width, y, thick, color),
        Line(x + width, y, x + width, y + height, thick, color),
        Line(x + width, y + height, x, y + height, thick, color),
        Line(x, y + height, x, y, thick, color),
    };
    return VgsLines(frame, lines, 4, true);
}

// ---------------------------------------------------------------- audio codec

namespace {

void CodecInfo(const char* info) { printf("[Func]:%s [Line]:%d [Info]:%s\n", __FUNCTION__, __LINE__, info); }

void CodecDone(const char*, uint32_t master, int workMode, int sampleRate) {
    printf("Set aic31 ok: bMaster = %d, enWorkmode = %d, enSamplerate = %d\n", static_cast<int>(master), workMode,
           sampleRate);
}

Tlv320Setup CodecSetup(const char* path, int chip) {
    Tlv320Setup setup{};
    setup.path = path;
    setup.chip = static_cast<uint32_t>(chip);
    setup.powerDownAboveI2sSlave = false;
    setup.mixLevel = 8;
    setup.inputGain = static_cast<uint32_t>(g_params.viParam.ai_volume);
    setup.report = CodecInfo;
    setup.done = CodecDone;
    return setup;
}

const Tlv320Device kCodecDevice{platform::DeviceOpen, platform::DeviceIoctl, platform::DeviceClose};

}  // namespace

// The first codec routes the selected input (HDMI or 3.5 mm) at full level.
int HI35xx_Tlv320_CfgAudio(AIO_MODE_E workmode, int sampleRate, int chip, int unused) {
    (void)unused;
    Tlv320Setup setup = CodecSetup("/dev/tlv320aic31", chip);
    setup.firstInput = g_params.audio_set == 0 ? 15 : 0;
    setup.secondInputCommands[0] = 3;
    setup.secondInputCommands[1] = 2;
    setup.secondInput = g_params.audio_set == 1 ? 15 : 0;
    return Tlv320Configure(setup, workmode, sampleRate, kCodecDevice);
}

// The second codec always takes its line input.
int HI35xx_Tlv320_CfgAudio_b(AIO_MODE_E workmode, int sampleRate) {
    Tlv320Setup setup = CodecSetup("/dev/tlv320aic31b", 0);
    setup.firstInput = 0;
    setup.secondInputCommands[0] = 80;
    setup.secondInputCommands[1] = 3;
    setup.secondInput = 15;
    return Tlv320Configure(setup, workmode, sampleRate, kCodecDevice);
}
