#include "compositor/hi_lowlatency_subtitle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common_fun.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "compositor/hi_lowlatency_hooks.h"
#include "compositor/hi_rect.h"
#include "interface_names.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

#define LOG_TAG "LOW"
#include "elog.h"

namespace {

constexpr const char* kTextPicture = "./osd1.yuv";
constexpr int kMovesPerSecond = 30;
constexpr int kMinBandWidth = 64;
constexpr int kMinBandHeight = 128;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};

int Number(SoftwareConfig& cfg, SoftwareConfig::SW_CFG_ID_E id) { return str2int(cfg.GetConfig(id)); }

// The settings both start-up and a reload read.
void ReadSettings(SubTitle* st) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    st->enable = Number(*cfg, SoftwareConfig::kOsdEnable) != 0;
    st->move = Number(*cfg, SoftwareConfig::kOsdMoveEnable) != 0;
    st->videowall_id = Number(*cfg, SoftwareConfig::kVideoWallID);
    st->total_length = Number(*cfg, SoftwareConfig::kOSDTotalLength);
    st->pos_x = Number(*cfg, SoftwareConfig::kOsdPosX);
    st->pos_y = Number(*cfg, SoftwareConfig::kOsdPosY);
    st->osd_high = Number(*cfg, SoftwareConfig::kOsdHigh);
    st->cycle = Number(*cfg, SoftwareConfig::kOsdMoveCycle);
    st->font_size = Number(*cfg, SoftwareConfig::kOsdFontSize);
    st->font_color = strtol_(cfg->GetConfig(SoftwareConfig::kOsdFontColor), 16);
    st->background_color = strtol_(cfg->GetConfig(SoftwareConfig::kOsdBGColor), 16);
    st->transparent = Number(*cfg, SoftwareConfig::kOSDBGTransparent);
    st->text_x_start = Number(*cfg, SoftwareConfig::kOsdTextXstart);
    st->direction = cfg->GetConfig(SoftwareConfig::kOsdMoveDirection);
    st->text = cfg->GetConfig(SoftwareConfig::kOsdText);
    st->moves_per_second = kMovesPerSecond;
    st->offset = st->text_x_start - st->pos_x;
    snprintf(st->name, sizeof st->name, "[%d]%s", st->videowall_id, "MakeZero");
    st->pos_x &= ~1;
    st->pos_y &= ~1;
    st->osd_high &= ~1;
    st->text_x_start &= ~1;
    st->offset &= ~1;
}

bool MovesRight(const SubTitle* st) { return st->direction == "right"; }

VIDEO_FRAME_INFO_S* Frame(VIDEO_FRAME_INDEX_E i) { return &g_compositor.stVoFrmInfo[i]; }

bool Copy(VIDEO_FRAME_INDEX_E dst, VIDEO_FRAME_INDEX_E src, int dx, int dy, int sx, int sy, int w, int h) {
    if (w <= 0 || h <= 0) return false;
    return HI35xx_IVE_DmaCopy(Frame(dst), Frame(src), dx, dy, sx, sy, static_cast<HI_U32>(w), static_cast<HI_U32>(h),
                              HI_TRUE, HI_TRUE) != 0;
}

// Loads the text picture into the text frame and builds its mask. The
// picture is cut to the text and mask frames: whatever lies right of or
// below them is skipped in the file, never written past them.
void LoadTextPicture(SubTitle* st, FILE* f, long size, SIZE_S area) {
    VIDEO_FRAME_INFO_S* text = Frame(VO_FRAME_SUBTITLE_TEXT);
    VIDEO_FRAME_INFO_S* mask = Frame(VO_FRAME_SUBTITLE_MASK);
    const VIDEO_FRAME_S& tf = text->stVFrame;
    const VIDEO_FRAME_S& mf = mask->stVFrame;
    auto* tl = static_cast<uint8_t*>(tf.pVirAddr[0]);
    auto* tc = static_cast<uint8_t*>(tf.pVirAddr[1]);
    auto* ml = static_cast<uint8_t*>(mf.pVirAddr[0]);
    auto* mc = static_cast<uint8_t*>(mf.pVirAddr[1]);
    if (!tl || !tc || !ml || !mc) {
        log_e("subtitle frames have no picture memory");
        return;
    }
    const int fileWidth = static_cast<int>((2 * size / 3) / st->osd_high);
    const int fileRows = st->osd_high;
    const int frameW = static_cast<int>(std::min({tf.u32Width, tf.u32Stride[0], mf.u32Width, mf.u32Stride[0]}));
    const int frameH = static_cast<int>(std::min(tf.u32Height, mf.u32Height)) & ~1;
    if (fileWidth > frameW || fileRows > frameH)
        log_w("subtitle picture %dx%d cut to %dx%d", fileWidth, fileRows, std::min(fileWidth, frameW),
              std::min(fileRows, frameH));
    st->text_width = std::min(fileWidth, frameW);
    st->osd_high = std::min(fileRows, frameH);

    const HI_U32 fillW = std::min(static_cast<HI_U32>(std::max(g_shell.gOsdMaxWidth, 0)), tf.u32Width);
    const HI_U32 fillH = std::min(area.u32Height, tf.u32Height);
    HI35xx_SetYUV420FrameYUV(text, 0, 0, fillW, fillH, MakeYUV(0, 0, 0));

    const size_t ts = tf.u32Stride[0], ms = mf.u32Stride[0];
    const int keep = st->text_width;
    auto readRows = [&](uint8_t* plane, int rows, int keptRows) {
        for (int i = 0; i < rows; ++i) {
            if (i < keptRows) {
                if (fread(plane + static_cast<size_t>(i) * ts, 1, static_cast<size_t>(keep), f) !=
                    static_cast<size_t>(keep))
                    return;
                if (fileWidth > keep && fseek(f, fileWidth - keep, SEEK_CUR) != 0) return;
            } else if (fseek(f, fileWidth, SEEK_CUR) != 0) {
                return;
            }
        }
    };
    readRows(tl, fileRows, st->osd_high);
    if (fileRows > 1) {
        if (fseek(f, static_cast<long>(fileWidth) * fileRows, SEEK_SET) == 0)
            readRows(tc, fileRows / 2, st->osd_high / 2);
    }

    const HI_U32 maskFillW = std::min(static_cast<HI_U32>(std::max(g_shell.gOsdMaxWidth, 0)), mf.u32Width);
    const HI_U32 maskFillH = std::min(area.u32Height, mf.u32Height);
    HI35xx_SetYUV420FrameYUV(mask, 0, 0, maskFillW, maskFillH, MakeYUV(255, 255, 255));
    // A pixel whose luma and both chroma bytes are 0 is transparent.
    for (int i = 0; i < st->osd_high; ++i) {
        for (int j = 0; j < st->text_width; ++j) {
            const size_t c = static_cast<size_t>(i / 2) * ts + static_cast<size_t>(j & ~1);
            if (tl[static_cast<size_t>(i) * ts + j] != 0 || tc[c] != 0 ||
                (static_cast<size_t>(j | 1) < ts && tc[c + 1] != 0)) {
                const size_t mcOff = static_cast<size_t>(i / 2) * ms + static_cast<size_t>(j & ~1);
                ml[static_cast<size_t>(i) * ms + j] = 0;
                mc[mcOff] = 0;
                if (static_cast<size_t>(j | 1) < ms) mc[mcOff + 1] = 0;
            }
        }
    }
}

void SendMakeZero(const SubTitle* st, UDPSocket* sock) {
    if (!sock || st->pos_x != 0) return;
    sock->SendTo(kSubtitleSyncGroup, kSubtitleSyncPort, st->name, static_cast<long>(strlen(st->name)));
}

void Move(SubTitle* st, UDPSocket* sock) {
    if (g_shell.gFrameID % (60 / st->moves_per_second) == 0) {
        if (MovesRight(st))
            st->offset += st->step;
        else
            st->offset -= st->step;
    }
    if (sock) {
        char buf[100];
        memset(buf, 0, sizeof buf);
        const long n = sock->RecvFrom(buf, sizeof buf - 1);
        if (n > 0 && strcmp(buf, st->name) == 0) {
            if (MovesRight(st))
                st->offset = -st->pos_x - st->text_width;
            else
                st->offset = st->total_length - st->pos_x;
        }
    }
    if (g_shell.gFrameID != 0) return;
    // A pass ends on a second boundary of the frame clock; directions other
    // than "right" scroll left and end their passes the same way.
    if (MovesRight(st)) {
        if (st->offset + st->pos_x > st->total_length) {
            SendMakeZero(st, sock);
            st->offset = -st->pos_x - st->text_width;
        }
    } else if (st->offset + st->text_width + st->pos_x < 0) {
        SendMakeZero(st, sock);
        st->offset = st->total_length - st->pos_x;
    }
}

}  // namespace

void InitSubTitle(SubTitle* st) {
    if (!st) return;
    st->loaded = st->band_ready = 0;
    st->step = st->pad_width = st->pad_height = st->text_width = 0;
    ReadSettings(st);
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    st->en_title_osd = Number(*cfg, SoftwareConfig::kEnTitleOSD);
    st->step = 0;
    if (st->en_title_osd != 0 && (st->enable || st->move)) SubtitleChanged() = true;
}

bool OpenSubtitleSyncSocket(UDPSocket* sock) {
    if (!sock) return false;
    if (sock->CreateUDPServer(kSubtitleSyncPort, true, true) < 0) {
        log_e("subtitle sync socket failed");
        return false;
    }
    const std::string ifname = box::InterfaceName(g_shell.gSysEthUser);
    if (!sock->AddMemberShip(kSubtitleSyncGroup, ifname.c_str(), true)) {
        log_e("subtitle sync group %s on %s failed", kSubtitleSyncGroup, ifname.c_str());
        return false;
    }
    return true;
}

void UploadSubtitleParams(SubTitle* st, SIZE_S stSize) {
    if (!st) return;
    ReadSettings(st);

    VIDEO_FRAME_INFO_S* bg = Frame(VO_FRAME_SUBTITLE_BG);
    HI35xx_SetYUV420FrameRGB(bg, 0, 0, std::min(stSize.u32Width, bg->stVFrame.u32Width),
                             std::min(stSize.u32Height, bg->stVFrame.u32Height),
                             RGBFromHex(static_cast<HI_U32>(st->background_color) & 0xFFFFFF));

    if ((st->enable || st->move) && st->total_length != 0 && st->osd_high > 0) {
        std::unique_ptr<FILE, FileCloser> f(fopen(kTextPicture, "rb"));
        struct stat sb {};
        if (f && fstat(fileno(f.get()), &sb) == 0) {
            if (sb.st_size == 0) {
                st->enable = 0;
                st->move = 0;
            } else {
                LoadTextPicture(st, f.get(), static_cast<long>(sb.st_size), stSize);
            }
        }
    }

    if (st->move && st->cycle != 0) {
        int step = (st->total_length + st->text_width) / (st->cycle * st->moves_per_second);
        step = step == 0 ? 2 : (step + 1) & ~1;
        st->step = step;
    }
}

bool SubtitlePlace(SubTitle* st, SIZE_S stScreen, RECT_S* pstDst, int32_t* ps32SrcX) {
    const int W = static_cast<int>(stScreen.u32Width), H = static_cast<int>(stScreen.u32Height);
    if (st->text_width <= 0 || st->osd_high <= 0) return false;
    RECT_S text{st->offset, st->pos_y, static_cast<HI_U32>(st->text_width), static_cast<HI_U32>(st->osd_high)};
    RECT_S seen = RectAndRect(text, RECT_S{0, 0, stScreen.u32Width, stScreen.u32Height});
    if (seen.u32Width == 0 || seen.u32Height == 0) return false;

    int x, sx, w;
    if (st->offset < 0) {
        x = 0;
        sx = -st->offset;
        w = st->text_width + st->offset;
    } else {
        x = st->offset;
        sx = 0;
        w = st->text_width;
    }
    const int y = st->pos_y + st->osd_high > H ? H - st->osd_high : st->pos_y;
    if (x + w >= W) w = W - x;
    int h = st->osd_high;
    if (y + h >= H) h = H - y;
    // The engines' minimum: the enlarged area composes as background since
    // the mask there is 255 and the text 0.
    if (w < kMinBandWidth) {
        st->pad_width = kMinBandWidth - w;
        w = kMinBandWidth;
    } else {
        st->pad_width = 0;
    }
    if (h < kMinBandHeight) {
        st->pad_height = kMinBandHeight - h;
        h = kMinBandHeight;
    } else {
        st->pad_height = 0;
    }
    *pstDst = RECT_S{x, y, static_cast<HI_U32>(w), static_cast<HI_U32>(h)};
    *ps32SrcX = sx;
    return true;
}

void SubtitleRestoreBand(SubTitle* st) {
    if (!st || !st->enable || st->transparent != 1 || st->osd_high <= 0) return;
    if (!Copy(VO_FRAME_MERGE, VO_FRAME_BACKGROUND, 0, st->pos_y, 0, st->pos_y, static_cast<int>(g_shell.gVoSize.u32Width),
              st->osd_high))
        log_e("HI35xx_IVE_DmaCopy failed");
}

void ShowSubtitle(SubTitle* st, UDPSocket* sock) {
    if (!st || !st->loaded || !st->enable) return;
    const int W = static_cast<int>(g_shell.gVoSize.u32Width);
    if (st->move && st->step != 0) Move(st, sock);

    if (st->transparent == 0 && st->osd_high > 0 &&
        !Copy(VO_FRAME_MERGE, VO_FRAME_SUBTITLE_BG, 0, st->pos_y, 0, 0, W, st->osd_high))
        log_e("Dma mergbuf => Vo error!");

    RECT_S dst{};
    int32_t sx = 0;
    if (!SubtitlePlace(st, g_shell.gVoSize, &dst, &sx)) return;
    const int x = dst.s32X, y = dst.s32Y;
    const HI_U32 w = dst.u32Width, h = dst.u32Height;

    // The picture under the text is kept at the top of the subtitle
    // background frame (rows 0 .. h), which is only gOsdMaxHeight rows high.
    if (g_shell.gCmdLock <= 0) {
        if (st->transparent == 1 && !Copy(VO_FRAME_SUBTITLE_BG, VO_FRAME_MERGE, 0, 0, 0, y, W, static_cast<int>(h)))
            log_e("Dma mergbuf => Vo error!");
        if (!HI35xx_IVE_And(Frame(VO_FRAME_MERGE), Frame(VO_FRAME_SUBTITLE_MASK), Frame(VO_FRAME_MERGE), x, y, sx, 0, x,
                            y, w, h, HI_TRUE, HI_TRUE))
            log_e("HI35xx_IVE_And failed!");
        if (!HI35xx_IVE_Or(Frame(VO_FRAME_MERGE), Frame(VO_FRAME_SUBTITLE_TEXT), Frame(VO_FRAME_MERGE), x, y, sx, 0, x,
                           y, w, h, HI_TRUE, HI_TRUE))
            log_e("HI35xx_IVE_Or failed!");
        return;
    }

    // Display held: the band composed in the previous frame reaches the
    // screen now, and the next one is composed in the band frame.
    if (st->band_ready && !Copy(VO_FRAME_DISPLAY, VO_FRAME_SUBTITLE_BAND, 0, y, 0, y, W, static_cast<int>(h)))
        log_e("HI35xx_IVE_DmaCopy failed");
    st->band_ready = 1;
    if (!Copy(VO_FRAME_SUBTITLE_BAND, VO_FRAME_SUBTITLE_BG, 0, y, 0, 0, W, static_cast<int>(h)))
        log_e("HI35xx_IVE_DmaCopy failed");
    if (!HI35xx_IVE_And(Frame(VO_FRAME_SUBTITLE_BAND), Frame(VO_FRAME_SUBTITLE_MASK), Frame(VO_FRAME_SUBTITLE_BG), x, y,
                        sx, 0, x, 0, w, h, HI_TRUE, HI_TRUE))
        log_e("HI35xx_IVE_And failed!");
    if (!HI35xx_IVE_Or(Frame(VO_FRAME_SUBTITLE_BAND), Frame(VO_FRAME_SUBTITLE_TEXT), Frame(VO_FRAME_SUBTITLE_BAND), x,
                       y, sx, 0, x, y, w, h, HI_TRUE, HI_TRUE))
        log_e("HI35xx_IVE_Or failed!");
}
