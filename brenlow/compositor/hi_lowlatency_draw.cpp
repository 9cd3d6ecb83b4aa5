#include "compositor/hi_lowlatency_draw.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_clock.h"
#include "box_root.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "hi_comm_ive.h"
#include "hi_comm_vdec.h"
#include "hi_comm_vgs.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_ive.h"
#include "mpi_vdec.h"
#include "mpi_vgs.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

// Glyph picture layout (frame 10).
constexpr int kGlyphW = 32;
constexpr int kGlyphH = 58;
constexpr int kGlyphBand = 174;
constexpr int kSmallW = 12;
constexpr int kSmallH = 24;
constexpr int kSpinnerX = 1100;
constexpr int kSpinnerSize = 186;
constexpr int kWaitSize = 64;
constexpr int kSaveX = 1888;
constexpr int kSaveW = 32;
constexpr int kSaveH = 28;

constexpr size_t kJpegBufferSize = 1920 * 1080 * 3;  // 6,220,800
constexpr int kJpegAttempts = 3;
constexpr int kJpegWaitMs = 500;
constexpr int kBootLogoHoldMs = 5000;

bool Printable(unsigned char c) { return c >= 32 && c <= 126; }

void DrainPictures(VDEC_CHN chn) {
    VIDEO_FRAME_INFO_S pic{};
    while (HI_MPI_VDEC_GetImage(chn, &pic, 0) == HI_SUCCESS) HI_MPI_VDEC_ReleaseImage(chn, &pic);
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenForReading(const char* path) { return File(fopen(box::HostPath(path).c_str(), "rb")); }

// Reads `rows` rows of `width` bytes from the file into a plane of
// `planeRows` rows of `fit` bytes at `stride`, skipping in the file whatever
// does not fit.
void ReadPlane(FILE* f, uint8_t* plane, HI_U32 stride, HI_U32 fit, HI_U32 planeRows, HI_U32 width, HI_U32 rows) {
    const HI_U32 keep = std::min(width, fit);
    for (HI_U32 i = 0; i < rows; ++i) {
        if (i < planeRows) {
            if (fread(plane + static_cast<size_t>(i) * stride, 1, keep, f) != keep) return;
            if (keep < width && fseek(f, static_cast<long>(width - keep), SEEK_CUR) != 0) return;
        } else if (fseek(f, static_cast<long>(width), SEEK_CUR) != 0) {
            return;
        }
    }
}

}  // namespace

int ShowString(VIDEO_FRAME_INFO_S* pstDstFrm, const char* text, POINT_S stPoint, int color) {
    if (!text) return -1;
    VIDEO_FRAME_INFO_S* glyphs = &g_compositor.stVoFrmInfo[VO_FRAME_GLYPH];
    for (int i = 0; text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!Printable(c)) return -1;
        int gx, gy;
        if (c <= 64) {
            gx = (c - 32) * kGlyphW;
            gy = kGlyphBand * color;
        } else if (c <= 96) {
            gx = (c - 65) * kGlyphW;
            gy = kGlyphBand * color + kGlyphH;
        } else {
            gx = (c - 97) * kGlyphW;
            gy = kGlyphBand * color + 2 * kGlyphH;
        }
        if (!HI35xx_IVE_DmaCopy(pstDstFrm, glyphs, stPoint.s32X + kGlyphW * i, stPoint.s32Y, gx, gy, kGlyphW, kGlyphH,
                                HI_TRUE, HI_TRUE)) {
            log_e("HI35xx_IVE_DmaCopy failed");
            return -1;
        }
    }
    return 0;
}

int ShowSmallString(VIDEO_FRAME_INFO_S* pstDstFrm, VIDEO_FRAME_INFO_S* pstFontFrm, const char* text, POINT_S stPoint,
                    int color, int align) {
    if (!text) return -1;
    VIDEO_FRAME_INFO_S* scratch = &g_compositor.stVoFrmInfo[VO_FRAME_GLYPH];
    const int width = kSmallW * static_cast<int>(strlen(text));
    int x = stPoint.s32X;
    if (align == 1)
        x -= width >> 1;
    else if (align == 2)
        x -= width;
    x &= ~1;
    const int y = stPoint.s32Y & ~1;

    // Each glyph copy is 32 wide but advances 12: the block right of the
    // text is saved first so the last glyph's spill can be taken back.
    if (!HI35xx_IVE_DmaCopy(scratch, pstDstFrm, kSaveX, 0, x + width, y, kSaveW, kSaveH, HI_TRUE, HI_TRUE)) {
        log_e("HI35xx_IVE_DmaCopy failed");
        return -1;
    }
    for (int i = 0; text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!Printable(c)) return -1;
        if (!HI35xx_IVE_DmaCopy(pstDstFrm, pstFontFrm, x + kSmallW * i, y, (c - 32) * kSmallW, color * kSmallH, kSaveW,
                                kSmallH, HI_TRUE, HI_TRUE)) {
            log_e("HI35xx_IVE_DmaCopy failed");
            return -1;
        }
    }
    if (!HI35xx_IVE_DmaCopy(pstDstFrm, scratch, x + width, y, kSaveX, 0, kSaveW, kSaveH, HI_TRUE, HI_TRUE)) {
        log_e("HI35xx_IVE_DmaCopy failed");
        return -1;
    }
    return 0;
}

int ShowWait(VIDEO_FRAME_INFO_S* pstDstFrm, RECT_S stRect, int step) {
    HI35xx_SetYUV420FrameRGB(pstDstFrm, stRect.s32X, stRect.s32Y, stRect.u32Width, stRect.u32Height, MakeRGB(0, 0, 0));
    const int d = ((step % 8) + 8) % 8;
    const int sx = kSpinnerX + (d % 4) * kSpinnerSize;
    const int sy = (d / 4) * kSpinnerSize;
    const int dx = (stRect.s32X + static_cast<int>(stRect.u32Width / 2) - kWaitSize / 2) & ~1;
    const int dy = (stRect.s32Y + static_cast<int>(stRect.u32Height / 2) - kWaitSize / 2) & ~1;
    if (!HI35xx_VGS_Scale(pstDstFrm, &g_compositor.stVoFrmInfo[VO_FRAME_GLYPH], dx, dy, kWaitSize, kWaitSize, sx, sy, kSpinnerSize,
                          kSpinnerSize)) {
        log_e("Show Wait HI35xx_VGS_Scale fialed");
        return -1;
    }
    return 0;
}

int ShowJpegImageFromFile(const char* path, VIDEO_FRAME_INDEX_E enIndex, RECT_S stRect, int& lastSize) {
    if (!path || enIndex < 0 || enIndex >= VO_FRAME_BUTT) return 0;
    File f = OpenForReading(path);
    if (!f) return 0;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || st.st_size < 0) return 0;
    const auto size = static_cast<size_t>(st.st_size);
    if (size > kJpegBufferSize) return 0;
    if (static_cast<long long>(size) == lastSize) return 0;
    if (size < 4) return 0;
    std::vector<uint8_t> data(size);
    if (fread(data.data(), 1, size, f.get()) != size) return 0;
    f.reset();
    if (data[0] != 0xFF || data[1] != 0xD8 || data[size - 2] != 0xFF || data[size - 1] != 0xD9) return 0;

    const VDEC_CHN chn = g_shell.gVdecChnMax + 9;
    DrainPictures(chn);

    // Baseline frame header: FF C0, length (2), precision (1), height (2),
    // width (2). The whole header must lie inside the data.
    HI_U32 width = 0, height = 0;
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {
            height = (static_cast<HI_U32>(data[i + 5]) << 8) | data[i + 6];
            width = (static_cast<HI_U32>(data[i + 7]) << 8) | data[i + 8];
            break;
        }
    }
    // Without a baseline header (a progressive picture, say) there is no
    // size to prepare: a 0 x 0 channel could not be created again and the
    // picture channel would be lost for every later picture.
    if (width > 0 && height > 0) HI35xx_COMM_VDEC_Resize(chn, width, height);

    for (int attempt = 0; attempt < kJpegAttempts; ++attempt) {
        VDEC_STREAM_S stream{};
        stream.pu8Addr = data.data();
        stream.u32Len = static_cast<HI_U32>(size);
        stream.u64PTS = 0;
        stream.bEndOfFrame = HI_TRUE;
        stream.bEndOfStream = HI_FALSE;
        HI_S32 rc = HI_MPI_VDEC_SendStream(chn, &stream, -1);
        if (rc != HI_SUCCESS) {
            log_e("HI_MPI_VDEC_SendStream error 0x%x", rc);
            continue;
        }
        VIDEO_FRAME_INFO_S pic{};
        rc = HI_MPI_VDEC_GetImage(chn, &pic, kJpegWaitMs);
        if (rc != HI_SUCCESS) {
            log_e("HI_MPI_VDEC_GetImage error 0x%x", rc);
            continue;
        }
        const int ok =
            HI35xx_VGS_Scale(&g_compositor.stVoFrmInfo[enIndex], &pic, stRect.s32X, stRect.s32Y, static_cast<int>(stRect.u32Width),
                             static_cast<int>(stRect.u32Height), 0, 0, static_cast<int>(pic.stVFrame.u32Width),
                             static_cast<int>(pic.stVFrame.u32Height));
        HI_MPI_VDEC_ReleaseImage(chn, &pic);
        if (ok) {
            log_d("Load Jpeg[%s] %d\n", path, static_cast<int>(size));
            lastSize = static_cast<int>(size);
            break;
        }
    }
    DrainPictures(chn);
    return 1;
}

int LoadYUV420Image(const char* path, SIZE_S stSize, VIDEO_FRAME_INDEX_E enIndex) {
    if (!path) return 0;
    File f = OpenForReading(path);
    if (!f) {
        log_e("fopen file(%s) failed!\n", path);
        return 0;
    }
    if (enIndex < 0 || enIndex >= VO_FRAME_BUTT) return 0;
    const VIDEO_FRAME_S& frame = g_compositor.stVoFrmInfo[enIndex].stVFrame;
    auto* luma = static_cast<uint8_t*>(frame.pVirAddr[0]);
    auto* chroma = static_cast<uint8_t*>(frame.pVirAddr[1]);
    if (!luma || !chroma) {
        log_e("frame %d has no picture memory", static_cast<int>(enIndex));
        return 0;
    }
    // Rows are laid at the frame's stride; a picture larger than the frame
    // keeps its top-left part.
    const HI_U32 stride = frame.u32Stride[0];
    const HI_U32 fit = std::min(frame.u32Width, stride);
    ReadPlane(f.get(), luma, stride, fit, frame.u32Height, stSize.u32Width, stSize.u32Height);
    ReadPlane(f.get(), chroma, stride, fit, frame.u32Height / 2, stSize.u32Width, stSize.u32Height / 2);
    return 1;
}

int ShowBootLogo(const char* path, SIZE_S stSize) {
    if (!path || access(box::HostPath(path).c_str(), R_OK | W_OK) != 0) {
        log_w("file(%s) does not exist!", path ? path : "");
        return 0;
    }
    if (!LoadYUV420Image(path, stSize, VO_FRAME_DISPLAY)) {
        log_w("file(%s) open failed!", path);
        return 0;
    }
    VIDEO_FRAME_INFO_S* frame = &g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY];
    const int sw = static_cast<int>(std::min(stSize.u32Width, frame->stVFrame.u32Width));
    const int sh = static_cast<int>(std::min(stSize.u32Height, frame->stVFrame.u32Height));
    if (!HI35xx_VGS_Scale(frame, frame, 0, 0, static_cast<int>(g_shell.gVoSize.u32Width), static_cast<int>(g_shell.gVoSize.u32Height),
                          0, 0, sw, sh))
        log_e("HI35xx_VGS_Scale fialed");
    box::SleepMs(kBootLogoHoldMs);
    return 1;
}
