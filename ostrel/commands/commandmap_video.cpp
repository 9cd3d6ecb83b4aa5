// Video encoder commands: the encoders' sizes, rates and qualities
// ("setVenc", which rebuilds the encoders and the RTSP streams), forced key
// frames ("setGop", "insertIDR"), the capture crop ("setViCrop") and the
// JPEG snapshot channel ("setSnap").

#include "media/osd_title.h"
#include "commands/commandmap.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "box_clock.h"
#include "common_fun.h"
#include "commands/commandmap_fields.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "librtsp.h"
#include "media/pipeline_lock.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "media/media_state.h"

using ostrel_cmd::MemberNumber;
using ostrel_cmd::MemberText;

namespace {

typedef SoftwareConfig C;

// The encoder channels are made for pictures up to this size.
const int kMaxEncodeWidth = 3840;
const int kMaxEncodeHeight = 2160;

// The members of "setVenc": the setting of each is found at `offset` from
// the stream's width setting (the streams' blocks share one layout), and
// only values within lo..hi reach the store, so that nothing the encoder
// would refuse is kept for the next rebuild or start.
struct VencMember {
    const char* member;
    int offset;
    int lo;
    int hi;
};
const VencMember kVencMembers[] = {
    {"venc_w", 0, 1, kMaxEncodeWidth},
    {"venc_h", 1, 1, kMaxEncodeHeight},
    {"venc_same_as_input", 2, 0, 1},
    {"gop", 4, 1, 65535},
    {"rcmode", 5, 0, 3},
    {"profile", 6, 0, 3},
    {"bit_rate", 7, 1, 409600},
    {"min_qp", 8, 0, 51},
    {"max_qp", 9, 0, 51},
    {"min_i_prop", 10, 1, 100},
    {"max_i_prop", 11, 1, 100},
    {"min_i_qp", 12, 0, 51},
    {"i_qp", 13, 0, 51},
    {"p_qp", 14, 0, 51},
    {"venc_dstframerate", 16, 1, 240},
    {"stat_time", 17, 1, 60},
};
const int kTypeOffset = 3;
const int kRateOffset = 16;

struct VencStream {
    const char* name;
    int width;     // id of the stream's width setting
    int enable;    // id of its enable setting, -1 when "venc_enable" is ignored
    int live;      // entry of the live arrays, -1 for the USB-camera streams
};
const VencStream kChn0Streams[] = {
    {"main", C::kChn0_M_VENC_W, -1, 0},
    {"sub0", C::kChn0_S0_VENC_W, -1, 1},
    {"sub1", C::kChn0_S1_VENC_W, C::kChn0_S1_VENC_En, 2},
};
const VencStream kUvcStreams[] = {
    {"main", C::kUVC_M_VENC_W, C::kUVC_M_VENC_En, -1},
    {"sub0", C::kUVC_S0_VENC_W, C::kUVC_S0_VENC_En, -1},
};

int Num(C& cfg, int id) { return str2int(cfg.GetConfig(id)); }

const VencStream* FindStream(const VencStream* streams, size_t count, const char* name) {
    if (name == nullptr) return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (strcmp(streams[i].name, name) == 0) return &streams[i];
    return nullptr;
}

void StoreVencMembers(C& cfg, const cJSON* value, const VencStream& s, bool uvc) {
    int n = 0;
    if (s.enable >= 0 && MemberNumber(value, "venc_enable", &n)) {
        if (n < 0 || n > 1 || cfg.SetConfig(s.enable, n) == 0) PRT("set venc->venc_enable set failed\n");
    }
    for (const VencMember& m : kVencMembers) {
        if (!MemberNumber(value, m.member, &n)) continue;
        if (n < m.lo || n > m.hi || cfg.SetConfig(s.width + m.offset, n) == 0) {
            PRT("set venc->%s set failed\n", m.member);
            continue;
        }
        if (!uvc && strcmp(m.member, "venc_same_as_input") == 0) g_params.viParam.same_input[s.live] = n;
    }
    if (MemberNumber(value, "venc_type", &n)) {
        // The capture streams are encoded as H.264 whatever is asked.
        if (cfg.SetConfig(s.width + kTypeOffset, uvc ? n : 96) == 0) PRT("set venc->venc_type set failed\n");
    }
}

// The rebuild after "setVenc": streams and encoders down, the live
// parameters from the settings, encoders and streams up again.
void RebuildEncoders(C& cfg) {
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    std::lock_guard<std::mutex> lock(PipelineLock());
    const int snapWas = g_media.snap_running;
    g_media.l_startloop.store(false);
    // The scaler that feeds the snapshots goes down too.
    g_media.snap_running = 0;
    box::SleepMs(1000);
    for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) {
        crtsps_closestream(g_media.rtsp_stream[i]);
        g_media.rtsp_stream[i] = -1;
    }
    himpp->VencModuleDestroy(0, static_cast<unsigned>(g_params.viParam.stream_count));
    himpp->VpssModuleDestroy();
    box::SleepMs(1000);

    g_params.viParam.venc_size[0] = {std::min<unsigned>(static_cast<unsigned>(Num(cfg, C::kChn0_M_VENC_W)), g_params.viParam.vi_rect_width),
                            std::min<unsigned>(static_cast<unsigned>(Num(cfg, C::kChn0_M_VENC_H)), g_params.viParam.vi_rect_height)};
    g_params.viParam.venc_size[1] = {static_cast<unsigned>(Num(cfg, C::kChn0_S0_VENC_W)),
                            static_cast<unsigned>(Num(cfg, C::kChn0_S0_VENC_H))};
    g_params.viParam.venc_size[2] = {static_cast<unsigned>(Num(cfg, C::kChn0_S1_VENC_W)),
                            static_cast<unsigned>(Num(cfg, C::kChn0_S1_VENC_H))};
    FillStreamArrays(cfg);
    for (int i = 0; i < 3; ++i) g_params.viParam.dst_frame_rate[i] = std::min(g_params.viParam.dst_frame_rate[i], g_params.viParam.vi_frame_rate);
    if (g_params.viParam.crop_enable == 1 && g_params.viParam.crop_x + g_params.viParam.crop_width <= g_params.viParam.vi_width &&
        g_params.viParam.crop_y + g_params.viParam.crop_height <= g_params.viParam.vi_height) {
        for (int i = 0; i < 3; ++i)
            if (g_params.viParam.same_input[i] == 1) g_params.viParam.venc_size[i] = {g_params.viParam.crop_width, g_params.viParam.crop_height};
    }

    himpp->VpssModuleInit();
    if (VencModuleInitFromParam(*himpp) == 0) PRT("venc module init failed\n");
    himpp->BindPreViewSys();
    for (int i = 0; i < 3; ++i) g_params.v_type[i] = g_params.viParam.venc_type[i] == 96 ? 1 : g_params.viParam.venc_type[i] == 265 ? 2 : 0;
    g_params.viParam.ai_sample_rate = Num(cfg, C::kAiSampleRate);
    OpenRtspStreams();
    g_media.l_startloop.store(true);
    g_media.snap_running = snapWas;
}

}  // namespace

bool CommandMap::SetVencHandler(cJSON* value) {
    const char* channel = MemberText(value, "channel");
    if (channel == nullptr) return true;
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    const char* name = MemberText(value, "name");
    if (strcmp(channel, "chn0") == 0) {
        const VencStream* s = FindStream(kChn0Streams, 3, name);
        if (s)
            StoreVencMembers(*cfg, value, *s, false);
        else
            PRT("set venc failed:name error\n");
        // Streams that follow the input take its size and rate.
        for (const VencStream& f : kChn0Streams) {
            if (Num(*cfg, f.width + 2) != 1) continue;
            cfg->SetConfig(f.width, static_cast<int>(g_params.viParam.vi_width));
            cfg->SetConfig(f.width + 1, static_cast<int>(g_params.viParam.vi_height));
            cfg->SetConfig(f.width + kRateOffset, g_params.viParam.vi_frame_rate);
        }
        RebuildEncoders(*cfg);
    } else if (strcmp(channel, "UVC") == 0) {
        const VencStream* s = FindStream(kUvcStreams, 2, name);
        if (s)
            StoreVencMembers(*cfg, value, *s, true);
        else
            PRT("set venc failed:name error\n");
    }
    AckSaved(cfg->SaveConfig() != 0);
    return true;
}

bool CommandMap::SetGop(cJSON* value) {
    if (!cJSON_IsNumber(value)) return true;
    const int chn = value->valueint;
    HI_S32 rc = HI35xx_COMM_VENC_SetRcAttr(chn, 1);
    if (rc != 0) {
        PRT("set chn %d gop error:0x%x\n", chn, static_cast<unsigned>(rc));
        return false;
    }
    rc = HI35xx_COMM_VENC_RequestIDR(chn);
    if (rc != 0) {
        PRT("Insert chn %d IDR frame error:0x%x\n", chn, static_cast<unsigned>(rc));
        return false;
    }
    return true;
}

bool CommandMap::InsertIDR(cJSON* value) {
    if (!cJSON_IsNumber(value)) return true;
    const int chn = value->valueint;
    HI_S32 rc = HI35xx_COMM_VENC_RequestIDR(chn);
    if (rc != 0) {
        PRT("Insert chn %d IDR frame error:0x%x\n", chn, static_cast<unsigned>(rc));
        return false;
    }
    return true;
}

namespace {

// A crop coordinate or size as the store keeps it: its low 16 bits, even.
int CropValue(int v) { return (v & 0xFFFF) & ~1; }

struct CropState {
    int enable;
    unsigned x, y, width, height;
    unsigned rect_x, rect_y, rect_width, rect_height;
    VENC_SIZE_S sizes[3];
};

CropState SaveCropState() {
    const VI_PARAM_S& p = g_params.viParam;
    return {p.crop_enable, p.crop_x, p.crop_y, p.crop_width, p.crop_height, p.vi_rect_x, p.vi_rect_y,
            p.vi_rect_width, p.vi_rect_height, {p.venc_size[0], p.venc_size[1], p.venc_size[2]}};
}

void RestoreCropState(const CropState& s) {
    VI_PARAM_S& p = g_params.viParam;
    p.crop_enable = s.enable;
    p.crop_x = s.x;
    p.crop_y = s.y;
    p.crop_width = s.width;
    p.crop_height = s.height;
    p.vi_rect_x = s.rect_x;
    p.vi_rect_y = s.rect_y;
    p.vi_rect_width = s.rect_width;
    p.vi_rect_height = s.rect_height;
    for (int i = 0; i < 3; ++i) p.venc_size[i] = s.sizes[i];
}

bool StartCaptureAndMain(HimppMaster& himpp) {
    RECT_S rect = {static_cast<HI_S32>(g_params.viParam.vi_rect_x), static_cast<HI_S32>(g_params.viParam.vi_rect_y),
                   g_params.viParam.vi_rect_width, g_params.viParam.vi_rect_height};
    himpp.ViModuleInit(rect, g_params.viParam.vi_scan_mode, static_cast<unsigned>(g_params.viParam.vi_frame_rate));
    HI_S32 rc = HI35xx_COMM_VENC_SetChnAttr(himpp.venc_chn(0), static_cast<PAYLOAD_TYPE_E>(g_params.viParam.venc_type[0].load()),
                                            g_params.viParam.venc_size[0].width, g_params.viParam.venc_size[0].height);
    if (rc != 0) {
        PRT("HI35xx_COMM_VENC_SetChnAttr error %x!\n", static_cast<unsigned>(rc));
        return false;
    }
    return true;
}

}  // namespace

bool CommandMap::SetViCropHandler(cJSON* value) {
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    const int oldSettings[5] = {Num(*cfg, C::kChn0_VI_Crop_Enable), Num(*cfg, C::kChn0_VI_X), Num(*cfg, C::kChn0_VI_Y),
                                Num(*cfg, C::kChn0_VI_Width), Num(*cfg, C::kChn0_VI_Height)};
    int enable = g_params.viParam.crop_enable;
    int x = static_cast<int>(g_params.viParam.crop_x), y = static_cast<int>(g_params.viParam.crop_y);
    int w = static_cast<int>(g_params.viParam.crop_width), h = static_cast<int>(g_params.viParam.crop_height);

    int n = 0;
    if (MemberNumber(value, "vi_crop_enable", &n)) {
        if (cfg->SetConfig(C::kChn0_VI_Crop_Enable, n) == 0) PRT("set crop->enable set failed\n");
        enable = Num(*cfg, C::kChn0_VI_Crop_Enable);
    }
    struct Member {
        const char* member;
        int id;
        int minimum;  // a smaller stored value becomes this
        int* use;
    } members[] = {
        {"crop_x", C::kChn0_VI_X, 0, &x},
        {"crop_y", C::kChn0_VI_Y, 0, &y},
        {"crop_w", C::kChn0_VI_Width, 256, &w},
        {"crop_h", C::kChn0_VI_Height, 128, &h},
    };
    for (const Member& m : members) {
        if (!MemberNumber(value, m.member, &n)) continue;
        if (cfg->SetConfig(m.id, std::max(CropValue(n), m.minimum)) == 0) PRT("set crop->%s set failed\n", m.member);
        *m.use = Num(*cfg, m.id);
    }

    const bool changed = enable != g_params.viParam.crop_enable ||
                         (enable == 1 && (static_cast<unsigned>(x) != g_params.viParam.crop_x ||
                                          static_cast<unsigned>(y) != g_params.viParam.crop_y ||
                                          static_cast<unsigned>(w) != g_params.viParam.crop_width ||
                                          static_cast<unsigned>(h) != g_params.viParam.crop_height));
    if (changed) {
        std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
        std::lock_guard<std::mutex> lock(PipelineLock());
        const CropState before = SaveCropState();
        g_params.viParam.crop_enable = enable;
        g_params.viParam.crop_x = static_cast<unsigned>(x);
        g_params.viParam.crop_y = static_cast<unsigned>(y);
        g_params.viParam.crop_width = static_cast<unsigned>(w);
        g_params.viParam.crop_height = static_cast<unsigned>(h);
        g_media.l_startloop.store(false);
        himpp->StopViModule();
        box::SleepMs(5);
        g_params.viParam.vi_rect_x = g_params.viParam.vi_rect_y = 0;
        g_params.viParam.vi_rect_width = g_params.viParam.vi_width;
        g_params.viParam.vi_rect_height = g_params.viParam.vi_height;
        for (int i = 0; i < 3; ++i)
            if (g_params.viParam.same_input[i] == 1) g_params.viParam.venc_size[i] = {g_params.viParam.vi_width, g_params.viParam.vi_height};
        ApplyCropToCapture();
        if (!StartCaptureAndMain(*himpp)) {
            // Nothing of the refused crop stays: the capture and the main
            // encoder go back to what they were, the stream loop runs again
            // and the store keeps the previous window.
            RestoreCropState(before);
            himpp->StopViModule();
            StartCaptureAndMain(*himpp);
            const int ids[5] = {C::kChn0_VI_Crop_Enable, C::kChn0_VI_X, C::kChn0_VI_Y, C::kChn0_VI_Width,
                                C::kChn0_VI_Height};
            for (int i = 0; i < 5; ++i) cfg->SetConfig(ids[i], oldSettings[i]);
            g_media.l_startloop.store(true);
            return false;
        }
        g_media.l_startloop.store(true);
        g_media.osd_chng = 1;
    }
    AckSaved(cfg->SaveConfig() != 0);
    return true;
}

namespace {

const int kSnapLenMax = 65000;
const int kJpegPayload = 26;

struct SnapState {
    int crop, quality, len, delay;
    unsigned x, y, width, height;
};

SnapState SaveSnapState() {
    const VI_PARAM_S& p = g_params.viParam;
    return {p.snap_crop_enable, p.snap_quality, p.snap_len, p.snap_delay, p.snap_x, p.snap_y, p.snap_width,
            p.snap_height};
}

void RestoreSnapState(const SnapState& s) {
    VI_PARAM_S& p = g_params.viParam;
    p.snap_crop_enable = s.crop;
    p.snap_quality = s.quality;
    p.snap_len = s.len;
    p.snap_delay = s.delay;
    p.snap_x = s.x;
    p.snap_y = s.y;
    p.snap_width = s.width;
    p.snap_height = s.height;
}

}  // namespace

bool CommandMap::SetSnapHandler(cJSON* value) {
    const char* channel = MemberText(value, "channel");
    if (channel == nullptr) return true;
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    int n = 0;
    // The store refuses what no snapshot channel could use; the rest is
    // rounded as the channel needs it.
    auto store = [&cfg](const char* member, int id, int v, bool ok) {
        if (!ok || cfg->SetConfig(id, v) == 0) PRT("set snap->%s set failed\n", member);
    };
    if (strcmp(channel, "UVC") == 0) {
        if (MemberNumber(value, "snap_enable", &n)) store("snap_enable", C::kUVC_SnapEnable, n, true);
        if (MemberNumber(value, "snap_w", &n)) store("snap_w", C::kUVC_SnapWidth, n, n > 0 && n <= kMaxEncodeWidth);
        if (MemberNumber(value, "snap_h", &n)) store("snap_h", C::kUVC_SnapHeight, n, n > 0 && n <= kMaxEncodeHeight);
        if (MemberNumber(value, "snap_len", &n))
            store("snap_len", C::kUVC_SnapPackLen, std::min(n, kSnapLenMax), n > 0);
        if (MemberNumber(value, "snap_delay", &n)) store("snap_delay", C::kUVC_SnapPackInterval, n, n >= 0);
        if (MemberNumber(value, "snap_quality", &n))
            store("snap_quality", C::kUVC_SnapQuality, std::max(1, std::min(n, 99)), true);
    } else if (strcmp(channel, "chn0") == 0) {
        const SnapState before = SaveSnapState();
        std::vector<std::pair<int, std::string>> oldSettings;
        for (int id = C::kChn0_SnapEnable; id <= C::kChn0_Snap_Quality; ++id)
            oldSettings.emplace_back(id, cfg->GetConfig(id));

        if (MemberNumber(value, "snap_enable", &n)) store("snap_enable", C::kChn0_SnapEnable, n, true);
        if (MemberNumber(value, "snap_crop", &n)) store("snap_crop", C::kChn0_Snap_CropEn, n, true);
        if (MemberNumber(value, "snap_x", &n)) store("snap_x", C::kChn0_Snap_X, n & ~1, n >= 0 && n < kMaxEncodeWidth);
        if (MemberNumber(value, "snap_y", &n))
            store("snap_y", C::kChn0_Snap_Y, n & ~1, n >= 0 && n < kMaxEncodeHeight);
        if (MemberNumber(value, "snap_w", &n))
            store("snap_w", C::kChn0_Snap_W, n & ~3, (n & ~3) > 0 && n <= kMaxEncodeWidth);
        if (MemberNumber(value, "snap_h", &n))
            store("snap_h", C::kChn0_Snap_H, n & ~3, (n & ~3) > 0 && n <= kMaxEncodeHeight);
        if (MemberNumber(value, "snap_port", &n)) store("snap_port", C::kChn0_SnapPort, n, n > 0 && n <= 65535);
        if (MemberNumber(value, "snap_len", &n)) {
            store("snap_len", C::kChn0_SnapLen, std::min(n, kSnapLenMax), n > 0);
            g_params.viParam.snap_len = Num(*cfg, C::kChn0_SnapLen);
        }
        if (MemberNumber(value, "snap_delay", &n)) {
            store("snap_delay", C::kChn0_Snap_Delay, n, n >= 0);
            g_params.viParam.snap_delay = Num(*cfg, C::kChn0_Snap_Delay);
        }
        if (MemberNumber(value, "snap_quality", &n))
            store("snap_quality", C::kChn0_Snap_Quality, std::max(1, std::min(n, 99)), true);

        const unsigned w = static_cast<unsigned>(Num(*cfg, C::kChn0_Snap_W));
        const unsigned h = static_cast<unsigned>(Num(*cfg, C::kChn0_Snap_H));
        const unsigned x = static_cast<unsigned>(Num(*cfg, C::kChn0_Snap_X));
        const unsigned y = static_cast<unsigned>(Num(*cfg, C::kChn0_Snap_Y));
        const int crop = Num(*cfg, C::kChn0_Snap_CropEn);
        const int quality = Num(*cfg, C::kChn0_Snap_Quality);
        if (g_params.viParam.snap_enable != 0 &&
            (w != g_params.viParam.snap_width || h != g_params.viParam.snap_height || x != g_params.viParam.snap_x || y != g_params.viParam.snap_y ||
             crop != g_params.viParam.snap_crop_enable || quality != g_params.viParam.snap_quality)) {
            std::lock_guard<std::mutex> lock(PipelineLock());
            const int snapWas = g_media.snap_running;
            g_media.snap_running = 0;
            box::SleepMs(50);
            g_params.viParam.snap_crop_enable = crop;
            g_params.viParam.snap_quality = quality;
            g_params.viParam.snap_x = x;
            g_params.viParam.snap_y = y;
            g_params.viParam.snap_width = w;
            g_params.viParam.snap_height = h;
            const VENC_CHN jpeg = g_params.viParam.stream_count;
            bool ok = true;
            HI_S32 rc = HI35xx_COMM_VPSS_SetChnAttr(1, 0, w, h);
            if (rc != 0) {
                PRT("HI35xx_COMM_VPSS_SetChnAttr error\n");
                ok = false;
            } else if ((rc = HI35xx_COMM_VENC_SetChnAttr(jpeg, static_cast<PAYLOAD_TYPE_E>(kJpegPayload), w, h)) != 0) {
                PRT("HI35xx_COMM_VENC_SetChnAttr error %x!\n", static_cast<unsigned>(rc));
                // The scaler goes back to the size the encoder still has.
                HI35xx_COMM_VPSS_SetChnAttr(1, 0, before.width, before.height);
                ok = false;
            }
            if (!ok) {
                // The snapshots go on as before: nothing of the refused
                // geometry stays, in use or in the store.
                RestoreSnapState(before);
                for (const auto& s : oldSettings) cfg->SetConfig(s.first, s.second);
                g_media.snap_running = snapWas;
                return false;
            }
            if (g_params.viParam.snap_mcast_enable != 0) {
                rc = HI35xx_COMM_VENC_SetFrameRate(jpeg, g_params.viParam.vi_frame_rate, g_params.viParam.snap_mcast_freq);
                if (rc != 0) PRT("HI35xx_COMM_VENC_SetFrameRate error 0x%x\n", static_cast<unsigned>(rc));
            }
            g_media.snap_running = 1;
        }
    }
    AckSaved(cfg->SaveConfig() != 0);
    return true;
}
