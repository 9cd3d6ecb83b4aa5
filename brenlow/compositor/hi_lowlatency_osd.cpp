#include "compositor/hi_lowlatency_osd.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common_fun.h"
#include "interface_names.h"
#include "compositor/freetype.h"
#include "shell/global.h"
#include "hi_comm_region.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_region.h"
#include "mpi_vpss.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

constexpr unsigned kTitleWidth = 200;
constexpr unsigned kTitleHeight = 150;
constexpr int kTitleStartX = 70;
constexpr int kTitleGap = 14;
constexpr uint16_t kOpaqueBlack = 0x8000;
constexpr uint16_t kOpaqueWhite = 0xFFFF;
// The box's eth0 as the host names it, as in the commands the box issues.
std::string LinkSpeedFile() { return "/sys/class/net/" + box::InterfaceName("eth0") + "/speed"; }

// Every write stays inside the canvas, whatever the glyphs' sizes.
struct Canvas {
    uint8_t* base;
    int width, height;
    size_t stride;
    void Put(int x, int y, uint16_t v) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        auto* p = base + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 2;
        p[0] = static_cast<uint8_t>(v & 0xFF);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
};

}  // namespace

int DrawAddressTitle(FreeType* ft, const std::string& ip) {
    if (!ft) return -1;
    ft->InitFreeType();
    ft->SetTypeSize(kTitleWidth, kTitleHeight);
    ft->GenerateTypeBmp(ip.c_str());
    const std::vector<FT_Bitmap_EX_S> glyphs = ft->image_vect();

    RGN_CANVAS_INFO_S info{};
    HI_S32 rc = HI_MPI_RGN_GetCanvasInfo(kAddressTitleRegion, &info);
    if (rc != HI_SUCCESS) {
        log_e("HI_MPI_RGN_GetCanvasInfo failed! s32Ret: 0x%x.\n", rc);
        return -1;
    }
    Canvas canvas{reinterpret_cast<uint8_t*>(info.u32VirtAddr), static_cast<int>(info.stSize.u32Width),
                  static_cast<int>(info.stSize.u32Height), info.u32Stride};
    if (canvas.base && canvas.stride >= static_cast<size_t>(canvas.width) * 2) {
        int x = kTitleStartX;
        for (size_t g = 0; g < glyphs.size(); ++g) {
            const FT_Bitmap& b = glyphs[g].bitmap;
            const int w = static_cast<int>(b.width);
            for (int r = 0; r < static_cast<int>(kTitleHeight); ++r)
                for (int c = x; c <= x + w + kTitleGap - 1; ++c) canvas.Put(c, r, kOpaqueBlack);
            if (g > 0) x += kTitleGap;
            for (int r = 0; r < static_cast<int>(b.rows); ++r)
                for (int k = 0; k < w; ++k)
                    if (b.buffer[static_cast<size_t>(r) * b.width + k])
                        canvas.Put(x + k, r + static_cast<int>(kTitleHeight) - glyphs[g].top, kOpaqueWhite);
            x += w;
        }
    }
    rc = HI_MPI_RGN_UpdateCanvas(kAddressTitleRegion);
    if (rc != HI_SUCCESS) {
        log_e("HI_MPI_RGN_UpdateCanvas failed! s32Ret: 0x%x.\n", rc);
        return -1;
    }
    return 0;
}

int LinkSpeedColor(const std::string& speed) {
    if (speed == "10") return 1;
    if (speed == "100") return 2;
    if (speed == "1000") return 3;
    return 0;
}

int ReadLinkSpeedColor() {
    std::string speed = ReadSthFile(LinkSpeedFile());
    while (!speed.empty() && (speed.back() == '\n' || speed.back() == '\r' || speed.back() == ' ')) speed.pop_back();
    return LinkSpeedColor(speed);
}

void ShowDebugOverlay(VIDEO_FRAME_INFO_S* frame, int level, const std::string& ip, bool master, bool synced,
                      int frameId, int packetSample, int speedColor) {
    if (!frame || level == 0) return;
    const int color = master ? 4 : (synced ? 3 : 5);
    ShowString(frame, ip.c_str(), POINT_S{20, 20}, color);
    if (level != 2) return;
    char line[64];
    snprintf(line, sizeof line, "T:%02d,R:%03d,G:%03d", frameId, packetSample & 0xFFFF,
             static_cast<int>((static_cast<unsigned>(packetSample) >> 16) & 0xFFFF));
    ShowString(frame, line, POINT_S{20, 78}, speedColor);
}

std::string FormatCutDebugLine(int chn, int layer, int shownId, int targetId, const int ring[8]) {
    char head[64];
    if (shownId < 0)
        snprintf(head, sizeof head, "%02d-%02d,PTS:-1 X", chn, layer);
    else if (shownId == targetId)
        snprintf(head, sizeof head, "%02d-%02d,PTS:%02d  ", chn, layer, shownId);
    else
        snprintf(head, sizeof head, "%02d-%02d,PTS:%02d X", chn, layer, shownId);
    std::string line = head;
    line += " | ";
    for (int i = 0; i < 8; ++i) {
        if (ring[i] < 0) {
            line += "-- ";
        } else {
            char id[16];
            snprintf(id, sizeof id, "%02d ", ring[i]);
            line += id;
        }
    }
    return line;
}

void ShowCutDebugLine(VIDEO_FRAME_INFO_S* frame, int chn, int layer, int shownId, int targetId, const int ring[8]) {
    const std::string line = FormatCutDebugLine(chn, layer, shownId, targetId, ring);
    const int color = (shownId >= 0 && shownId == targetId) ? 3 : 1;
    ShowString(frame, line.c_str(), POINT_S{20, 58 * (chn + 2) + 20}, color);
}

std::string FormatVerboseTrace(int frameId, int vsyncFrame, int tickDelta, const int ring[8], int delay, int targetId,
                               int shownId) {
    char buf[96];
    snprintf(buf, sizeof buf, "[vd:%d | G:%02d | L:%02d %02d] Buf:", 0, frameId, vsyncFrame, tickDelta);
    std::string line = buf;
    for (int i = 0; i < 8; ++i) {
        if (ring[i] < 0) {
            line += "-- ";
        } else {
            snprintf(buf, sizeof buf, "%02d ", ring[i]);
            line += buf;
        }
    }
    if (shownId < 0) {
        line += "dma_using: -1\n";
        return line;
    }
    snprintf(buf, sizeof buf, "(exp:%d)Exp:%02d Use:%02d", delay, targetId, shownId);
    line += buf;
    if (shownId != targetId) line += " X";
    line += "\n";
    return line;
}

void LightenScreen(uint8_t* last) {
    if (!last) return;
    VIDEO_FRAME_INFO_S* merged = &g_compositor.stVoFrmInfo[VO_FRAME_MERGE];
    if (g_shell.gbBk_on) {
        HI35xx_SetYUV420FrameRGB(merged, 0, 0, g_shell.gVoSize.u32Width, g_shell.gVoSize.u32Height, MakeRGB(0, 255, 255));
        *last = 1;
    } else if (*last) {
        HI35xx_SetYUV420FrameRGB(merged, 0, 0, g_shell.gVoSize.u32Width, g_shell.gVoSize.u32Height, MakeRGB(0, 0, 0));
        *last = 0;
    }
}

void SendSdOutput(uint32_t frameNum) {
    if (frameNum % 3 != 0) return;
    HI_MPI_VPSS_SendFrame(kSdVpssGroup, &g_compositor.stVoFrmInfo[VO_FRAME_DISPLAY], 0);
    VIDEO_FRAME_INFO_S sd{};
    if (HI_MPI_VPSS_GetChnFrame(kSdVpssGroup, 0, &sd, 0) != HI_SUCCESS) return;
    if (!HI35xx_IVE_DmaCopy(&g_compositor.stVoFrmInfo[VO_FRAME_SD], &sd, 0, 0, 0, 0, sd.stVFrame.u32Width, sd.stVFrame.u32Height,
                            HI_TRUE, HI_TRUE))
        log_e("Dma mergbuf => Vo error!");
    HI_MPI_VPSS_ReleaseChnFrame(kSdVpssGroup, 0, &sd);
}
