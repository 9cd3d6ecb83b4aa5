// Encoder stream, multicast and snapshot commands of the JSON dialect.
//
// Every number and address is checked before it is stored or handed to an
// encoder: a value outside what the encoders and senders can take is
// skipped like a key of the wrong type, so a bad command can neither leave
// a setting that breaks the next start nor reach a running channel.

#define LOG_TAG "COMMAND_JSON"

#include "json/commandmap.h"
#include "commandmap_values.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "box_clock.h"
#include "common_fun.h"
#include "elog.h"
#include "network_info.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "librtsp.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "uvc/uvc_stream.h"

namespace {

typedef SoftwareConfig C;

// Ranges of what the encoders and senders take.
constexpr int kVencMinWidth = 320, kVencMaxWidth = 1920;
constexpr int kVencMinHeight = 180, kVencMaxHeight = 1080;
constexpr int kMaxFrameRate = 60;
constexpr int kMaxGop = 1000;
constexpr int kMaxQualityLevel = 2;  // 20000 - 9000 x level stays positive
constexpr int kSnapMinSize = 32, kSnapMaxSize = 1920;
constexpr int kSnapMinRate = 5;
constexpr int kMaxPackInterval = 1000000;  // one second between datagrams
constexpr size_t kMaxCodecName = 15;
constexpr size_t kSnapIpMaxLen = 22;
constexpr size_t kMcastIpMaxLen = sizeof(MCAST_STREAM_PARAM_S{}.szIp) - 1;
constexpr int kSnapChn = 4;
constexpr int kPreviewChn = 3;
constexpr int kPayloadH264 = 96;
constexpr int kPayloadJpeg = 26;
constexpr int kPayloadMjpeg = 1002;
// How long a stop of the snapshot sender may take (its idle wait is 1 s).
constexpr int64_t kSnapStopWaitMs = 3000;

std::shared_ptr<SoftwareConfig> Config() { return Singleton<SoftwareConfig>::instance(); }
std::shared_ptr<HimppMaster> Engine() { return Singleton<HimppMaster>::instance(); }

bool CameraMode() { return g_shell.gbEnUVCMode != 0 && g_shell.guvc != nullptr; }

using cmdvalue::Key;
using cmdvalue::WholeNumber;

// A number key: false when absent or of another type (skipped silently);
// an out-of-range value is skipped too, with a note in the log.
bool NumberKey(const cJSON* value, const char* key, long lo, long hi, int* out) {
    const cJSON* item = Key(value, key);
    if (!cJSON_IsNumber(item)) return false;
    if (WholeNumber(item, lo, hi, out)) return true;
    log_w("%s %g out of range (%ld..%ld), ignored", key, item->valuedouble, lo, hi);
    return false;
}

bool TextKey(const cJSON* value, const char* key, size_t maxLen, std::string* out) {
    const cJSON* item = Key(value, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
    const size_t len = strlen(item->valuestring);
    if (len == 0 || len > maxLen) {
        log_w("%s of %u characters ignored (1..%u)", key, static_cast<unsigned>(len), static_cast<unsigned>(maxLen));
        return false;
    }
    *out = item->valuestring;
    return true;
}

// Dotted-quad IPv4 text, nothing else: these addresses end up in sendto and
// in the settings file that the next start reads.
bool IsIpv4(const std::string& text) { return box::IsDottedQuad(text); }

bool AddressKey(const cJSON* value, const char* key, std::string* out) {
    const cJSON* item = Key(value, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
    if (!IsIpv4(item->valuestring)) {
        log_w("%s is not an IPv4 address, ignored", key);
        return false;
    }
    *out = item->valuestring;
    return true;
}

int SettingNumber(C::SW_CFG_ID_E id) { return str2int(Config()->GetConfig(id)); }

bool Store(C::SW_CFG_ID_E id, int v, const char* area, const char* key) {
    if (Config()->SetConfig(id, v)) return true;
    log_e("set %s->%s set failed", area, key);
    return false;
}

bool Store(C::SW_CFG_ID_E id, const std::string& v, const char* area, const char* key) {
    if (Config()->SetConfig(id, v)) return true;
    log_e("set %s->%s set failed", area, key);
    return false;
}

// ---------------------------------------------------------------- setVenc

struct StreamSettings {
    C::SW_CFG_ID_E width, height, rate, sameInput, type, gop, quality;
    C::SW_CFG_ID_E uvcWidth, uvcHeight, uvcRate, uvcSameInput, uvcType, uvcGop, uvcBitRate;
};

const StreamSettings kStreamSettings[2] = {
    {C::kChn0_M_VENC_W, C::kChn0_M_VENC_H, C::kChn0_M_DstFrmRate, C::kChn0_M_VENC_SAME_INPUT, C::kChn0_M_VENC_Type,
     C::kChn0_M_Gop, C::kChn0_M_StreamQuality, C::kUVC_M_VENC_W, C::kUVC_M_VENC_H, C::kUVC_M_DstFrmRate,
     C::kUVC_M_VENC_SAME_INPUT, C::kUVC_M_VENC_Type, C::kUVC_M_Gop, C::kUVC_M_BitRate},
    {C::kChn0_S0_VENC_W, C::kChn0_S0_VENC_H, C::kChn0_S0_DstFrmRate, C::kChn0_S0_VENC_SAME_INPUT,
     C::kChn0_S0_VENC_Type, C::kChn0_S0_Gop, C::kChn0_S0_StreamQuality, C::kUVC_S0_VENC_W, C::kUVC_S0_VENC_H,
     C::kUVC_S0_DstFrmRate, C::kUVC_S0_VENC_SAME_INPUT, C::kUVC_S0_VENC_Type, C::kUVC_S0_Gop, C::kUVC_S0_BitRate},
};

// The new parameters of stream n from the keys given; the record starts
// from the channel's current one.
VENC_INFO_S ApplyStreamKeys(const cJSON* value, const StreamSettings& s, VENC_INFO_S rec) {
    const char* area = "venc->chn0";
    int v = 0;
    // The command's own limits: a size outside them is dropped without a word.
    const cJSON* w = Key(value, "venc_w");
    if (WholeNumber(w, kVencMinWidth, kVencMaxWidth, &v) && Store(s.width, v, area, "venc_w")) rec.s32DstWidth = v;
    const cJSON* h = Key(value, "venc_h");
    if (WholeNumber(h, kVencMinHeight, kVencMaxHeight, &v) && Store(s.height, v, area, "venc_h"))
        rec.s32DstHeight = v;
    if (NumberKey(value, "venc_dstframerate", 1, kMaxFrameRate, &v) &&
        Store(s.rate, v, area, "venc_dstframerate"))
        rec.s32DstFrmRate = v;
    if (NumberKey(value, "venc_same_as_input", 0, 1, &v) && Store(s.sameInput, v, area, "venc_same_as_input"))
        rec.s32SameInput = v;
    if (NumberKey(value, "gop", 1, kMaxGop, &v) && Store(s.gop, v, area, "gop")) rec.s32Gop = v;

    std::string type;
    if (TextKey(value, "venc_type", kMaxCodecName, &type)) {
        const int payload = Config()->translate_params(s.type, type);
        // A stream channel feeds an H.264 or H.265 RTSP session and stream
        // packets; a picture codec there would make both undecodable.
        if (payload == kPayloadJpeg || payload == kPayloadMjpeg) {
            log_w("venc_type %s is not a stream codec, ignored", type.c_str());
        } else if (Store(s.type, type, area, "venc_type")) {
            rec.s32PayloadType = payload;
        }
    }
    if (NumberKey(value, "venc_quality", 0, kMaxQualityLevel, &v) && Store(s.quality, v, area, "venc_quality"))
        rec.s32BitRate = 20000 - 9000 * v;
    return rec;
}

// Both modes start the next time with the same parameters.
void CopyStreamToCamera(const StreamSettings& s, const VENC_INFO_S& rec) {
    std::shared_ptr<SoftwareConfig> cfg = Config();
    cfg->SetConfig(s.uvcWidth, rec.s32DstWidth);
    cfg->SetConfig(s.uvcHeight, rec.s32DstHeight);
    cfg->SetConfig(s.uvcRate, rec.s32DstFrmRate);
    cfg->SetConfig(s.uvcSameInput, rec.s32SameInput);
    cfg->SetConfig(s.uvcGop, rec.s32Gop);
    cfg->SetConfig(s.uvcType, rec.s32PayloadType);
    cfg->SetConfig(s.uvcBitRate, rec.s32BitRate);
}

// Rebuilds the engine's encoders with the new parameters of channel n and
// reopens the channel's RTSP stream for its (maybe new) codec.
void RebuildEngineChannel(int n, const VENC_INFO_S& rec) {
    std::shared_ptr<HimppMaster> engine = Engine();
    std::shared_ptr<server_rtsp> table = engine->rtspServer;
    if (table && table->streamCount > n && table->streamHandle[n] != -1) {
        if (crtsps_closestream(table->streamHandle[n]) == 0) {
            table->streamHandle[n] = -1;
            printf("<%s> [wnd:%d] crtsps close succeed.\n", "server_rtsp", n);
        } else {
            printf("<%s> [wnd:%d] crtsps close failed.\n", "server_rtsp", n);
        }
    }
    if (engine->VencModuleDestroy() != 0) log_e("VencModuleDestroy failed!");
    engine->SetVencStreamParam(n, rec);
    if (engine->VencModuleInit() != 0) log_e("VencModuleInit failed!");

    table = engine->rtspServer;
    if (!table || table->streamCount <= n) return;
    table->videoType[n] = rec.s32PayloadType == kPayloadH264 ? 1 : 2;
    if (table->streamHandle[n] != -1) return;
    char name[16];
    snprintf(name, sizeof(name), "/%d", n);
    rtsp_audio_param audio = {1, 48000};
    table->streamHandle[n] = crtsps_openstream(static_cast<video_type>(table->videoType[n]),
                                               static_cast<audio_type>(table->audioType[n]), name, &audio);
    printf(table->streamHandle[n] >= 0 ? "<%s> [wnd:%d] crtsps open succeed.\n"
                                       : "<%s> [wnd:%d] crtsps open failed.\n",
           "server_rtsp", n);
}

void SetStream(const cJSON* value, int n) {
    const StreamSettings& s = kStreamSettings[n];
    const VENC_INFO_S rec = ApplyStreamKeys(value, s, Engine()->GetVencStreamParam(n));
    CopyStreamToCamera(s, rec);
    if (CameraMode()) {
        g_shell.guvc->VencChnStop(n);
        g_shell.guvc->SetVencStreamParam(n, rec);
        if (g_shell.guvc->VencChnStart(n) != 0) log_e("camera stream %d restart failed", n);
        return;
    }
    if (g_shell.gbEnUVCMode) {
        log_w("camera mode without a camera: stream %d stored only", n);
        return;
    }
    RebuildEngineChannel(n, rec);
}

// The JPEG preview channel (3, or the camera's snapshot channel).
void SetPreview(const cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Config();
    const bool camera = CameraMode();
    const char* area = "venc->snap";
    int v = 0;
    SIZE_S size = {0, 0};
    if (NumberKey(value, "snap_w", kVencMinWidth, kVencMaxWidth, &v) && Store(C::kChn0_Snap_W, v, area, "snap_w"))
        size.u32Width = static_cast<HI_U32>(v);
    if (NumberKey(value, "snap_h", kVencMinHeight, kVencMaxHeight, &v) && Store(C::kChn0_Snap_H, v, area, "snap_h"))
        size.u32Height = static_cast<HI_U32>(v);

    if (NumberKey(value, "snap_quality", 1, 99, &v) && Store(C::kChn0_Snap_Quality, v, area, "snap_quality")) {
        cfg->SetConfig(C::kUVC_SnapQuality, v);
        if (camera)
            g_shell.guvc->SetVencJpegQuality(static_cast<unsigned>(v));
        else if (!g_shell.gbEnUVCMode)
            Engine()->SetVencJpegQuality(kPreviewChn, static_cast<unsigned>(v));
    }

    if (size.u32Width == 0 && size.u32Height == 0) return;
    // One side alone keeps the other side the channel has now: a picture
    // is never asked for with a side of 0.
    if (size.u32Width == 0)
        size.u32Width = static_cast<HI_U32>(SettingNumber(camera ? C::kUVC_SnapWidth : C::kChn0_Snap_W));
    if (size.u32Height == 0)
        size.u32Height = static_cast<HI_U32>(SettingNumber(camera ? C::kUVC_SnapHeight : C::kChn0_Snap_H));
    cfg->SetConfig(C::kUVC_SnapWidth, static_cast<int>(size.u32Width));
    cfg->SetConfig(C::kUVC_SnapHeight, static_cast<int>(size.u32Height));
    if (camera) {
        g_shell.guvc->SetVencJpegSize(size);
        g_shell.guvc->SetVencFrmRate(static_cast<unsigned>(SettingNumber(C::kUVC_SnapFrmRate)));
    } else if (!g_shell.gbEnUVCMode) {
        std::shared_ptr<HimppMaster> engine = Engine();
        engine->SetVencJpegSize(kPreviewChn, size);
        engine->SetVencFrmRate(kPreviewChn, static_cast<unsigned>(SettingNumber(C::kChn0_Snap_McastFreq)), 0);
    }
}

// "name" compared on the first `n` characters, as the front ends send it.
bool NameIs(const cJSON* value, const char* name, size_t n) {
    const cJSON* item = Key(value, "name");
    return cJSON_IsString(item) && item->valuestring && strncmp(item->valuestring, name, n) == 0;
}

// ---------------------------------------------------------------- multicast

struct McastTarget {
    const char* area;
    C::SW_CFG_ID_E enable, ip, port;
    bool hasCamera;
    C::SW_CFG_ID_E uvcEnable, uvcIp, uvcPort;
    VENC_MULTICAST_MOD_E slot;
    int cameraStream;
};

const McastTarget kMain = {"venc->chn0",          C::kChn0_M_McastEnable, C::kChn0_M_McastIp,
                           C::kChn0_M_McastPort,  true,
                           C::kUVC_M_McastEnable, C::kUVC_M_McastIpAddr,   C::kUVC_M_McastPort,
                           VENC_MCAST_MAIN,       0};
const McastTarget kSub = {"venc->chn0",           C::kChn0_S0_McastEnable, C::kChn0_S0_McastIp,
                          C::kChn0_S0_McastPort,  true,
                          C::kUVC_S0_McastEnable, C::kUVC_S0_McastIpAddr,  C::kUVC_S0_McastPort,
                          VENC_MCAST_SUB,         1};
// Audio has no camera copy: its camera fields are never used.
const McastTarget kAudio = {"venc->audio",      C::kAu_McastEnable, C::kAu_McastIp,
                            C::kAu_McastPort,   false,
                            C::kAu_McastEnable, C::kAu_McastIp,     C::kAu_McastPort,
                            VENC_MCAST_AUDIO,   -1};
const McastTarget kSnap = {"venc->snap",            C::kChn0_Snap_McastEnable, C::kChn0_Snap_McastIp,
                           C::kChn0_Snap_McastPort, true,
                           C::kUVC_SnapEnable,      C::kUVC_SnapMcastIpAddr,   C::kUVC_SnapMcastPort,
                           VENC_MCAST_SNAP,         2};

void CopyAddress(MCAST_STREAM_PARAM_S* rec, const std::string& ip) {
    memset(rec->szIp, 0, sizeof(rec->szIp));
    memcpy(rec->szIp, ip.data(), std::min(ip.size(), kMcastIpMaxLen));
}

// The record of one destination: given keys are stored (and used only when
// stored), absent ones come from the settings.
MCAST_STREAM_PARAM_S McastRecord(const cJSON* value, const McastTarget& t) {
    std::shared_ptr<SoftwareConfig> cfg = Config();
    MCAST_STREAM_PARAM_S rec;
    memset(&rec, 0, sizeof(rec));
    int v = 0;
    std::string ip;
    if (NumberKey(value, "mcast_enable", -2147483647L - 1, 2147483647L, &v)) {
        if (Store(t.enable, v, t.area, "mcast_enable")) rec.bEnable = v != 0;
    } else {
        rec.bEnable = SettingNumber(t.enable) != 0;
    }
    if (AddressKey(value, "mcast_ip", &ip)) {
        if (Store(t.ip, ip, t.area, "mcast_ip")) CopyAddress(&rec, ip);
    } else {
        CopyAddress(&rec, cfg->GetConfig(t.ip));
    }
    if (NumberKey(value, "mcast_port", 1, 65535, &v)) {
        if (Store(t.port, v, t.area, "mcast_port")) rec.s32Port = v;
    } else {
        rec.s32Port = SettingNumber(t.port);
    }
    return rec;
}

// The preview's rate: stored, then the channel follows at once.
void SetPreviewRate(const cJSON* value, MCAST_STREAM_PARAM_S* rec) {
    int v = 0;
    if (!NumberKey(value, "mcast_freq", 1, kMaxFrameRate, &v)) return;
    if (!Store(C::kChn0_Snap_McastFreq, v, "venc->snap", "mcast_freq")) return;
    rec->s32Freq = v;
    g_shell.gEnCodeSnapFreq = v;
    Config()->SetConfig(C::kUVC_SnapFrmRate, v);
    if (CameraMode())
        g_shell.guvc->SetVencFrmRate(static_cast<unsigned>(v));
    else if (!g_shell.gbEnUVCMode)
        Engine()->SetVencFrmRate(kPreviewChn, static_cast<unsigned>(v), 0);
}

void SetMcastTarget(const cJSON* value, const McastTarget& t) {
    MCAST_STREAM_PARAM_S rec = McastRecord(value, t);
    if (t.slot == VENC_MCAST_SNAP) SetPreviewRate(value, &rec);
    if (t.hasCamera) {
        std::shared_ptr<SoftwareConfig> cfg = Config();
        cfg->SetConfig(t.uvcEnable, rec.bEnable ? 1 : 0);
        cfg->SetConfig(t.uvcIp, std::string(rec.szIp));
        cfg->SetConfig(t.uvcPort, rec.s32Port);
    }
    if (t.slot != VENC_MCAST_AUDIO && g_shell.gbEnUVCMode) {
        if (CameraMode())
            g_shell.guvc->SetVencMcastStreamParam(t.cameraStream, rec);
        else
            log_w("camera mode without a camera: %s destination stored only", t.area);
        return;
    }
    Engine()->SetVencMcastStreamParam(t.slot, rec);
}

// ---------------------------------------------------------------- setSnap

// Stops the write-back sender and frees channel 4. The sender is waited
// for (bounded): destroying the channel under it, or starting a second
// sender beside it, would both go wrong.
void StopDisplaySnap() {
    std::shared_ptr<HimppMaster> engine = Engine();
    const int64_t giveUp = box::NowMs() + kSnapStopWaitMs;
    engine->StopWbcSnap();
    while (engine->SnapThreadsRunning() > 0 && box::NowMs() < giveUp) {
        // A sender that is only starting raises the flag again; clear it
        // until it has seen it.
        engine->StopWbcSnap();
        box::SleepMs(10);
    }
    if (engine->SnapThreadsRunning() > 0) log_e("snapshot sender did not stop in time");
    engine->SnapDestroy(kSnapChn);
}

}  // namespace

bool CommandMap::SetVencHandler(cJSON* value) {
    if (!g_shell.gbEnEncodeMode) return true;
    if (NameIs(value, "main", 4))
        SetStream(value, 0);
    else if (NameIs(value, "sub0", 4))
        SetStream(value, 1);
    else if (NameIs(value, "snap", 4))
        SetPreview(value);
    AckSaved(Config()->SaveConfig(false), "setVenc");
    return true;
}

bool CommandMap::SetVencMuticastHandler(cJSON* value) {
    const McastTarget* target = nullptr;
    if (NameIs(value, "main", 4))
        target = &kMain;
    else if (NameIs(value, "sub0", 4))
        target = &kSub;
    else if (NameIs(value, "audio", 5))
        target = &kAudio;
    else if (NameIs(value, "snap", 4))
        target = &kSnap;
    // The video destinations belong to encode mode; audio is sent in any.
    if (target != nullptr && target != &kAudio && !g_shell.gbEnEncodeMode) return true;
    if (target != nullptr) SetMcastTarget(value, *target);
    AckSaved(Config()->SaveConfig(false), "setVencMuticast");
    return true;
}

bool CommandMap::SetUvcMuticastHandler(cJSON* value) {
    if (g_shell.guvc == nullptr || !g_shell.gbEnUVCMode) {
        log_e("uvc not open, can't set uvc multicast");
        return false;
    }
    std::shared_ptr<SoftwareConfig> cfg = Config();
    const bool save = cJSON_IsTrue(Key(value, "save"));
    const cJSON* name = Key(value, "name");
    int stream = -1;
    if (cJSON_IsString(name) && name->valuestring) {
        if (strcmp(name->valuestring, "main") == 0) stream = 0;
        if (strcmp(name->valuestring, "sub") == 0) stream = 1;
    }
    if (stream >= 0) {
        const McastTarget& t = stream == 0 ? kMain : kSub;
        const char* area = stream == 0 ? "uvc->main" : "uvc->sub";
        MCAST_STREAM_PARAM_S rec;
        memset(&rec, 0, sizeof(rec));
        const cJSON* enable = Key(value, "mcast_enable");
        if (cJSON_IsBool(enable)) {
            rec.bEnable = cJSON_IsTrue(enable) ? 1 : 0;
            if (save) Store(t.uvcEnable, rec.bEnable, area, "mcast_enable");
        } else {
            rec.bEnable = SettingNumber(t.uvcEnable) != 0;
        }
        std::string ip;
        if (AddressKey(value, "mcast_ip", &ip)) {
            if (save) Store(t.uvcIp, ip, area, "mcast_ip");
        } else {
            ip = cfg->GetConfig(t.uvcIp);
        }
        CopyAddress(&rec, ip);
        int port = 0;
        if (NumberKey(value, "mcast_port", 1, 65535, &port)) {
            if (save) Store(t.uvcPort, port, area, "mcast_port");
        } else {
            port = SettingNumber(t.uvcPort);
        }
        rec.s32Port = port;
        g_shell.guvc->SetVencMcastStreamParam(stream, rec);
    }
    AckSaved(!save || cfg->SaveConfig(false), "setUvcMcast");
    return true;
}

bool CommandMap::SetSnapHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Config();
    std::shared_ptr<HimppMaster> engine = Engine();

    const cJSON* pause = Key(value, "pause");
    if (pause != nullptr) {
        if (cJSON_IsBool(pause)) engine->sendEnable = cJSON_IsTrue(pause) ? 0 : 1;
        return true;
    }
    const cJSON* enable = Key(value, "enable");
    if (enable == nullptr) {
        log_e("snap->enable Invalid format");
        return false;
    }
    if (cJSON_IsFalse(enable)) {
        if (Store(C::kSnapEnable, std::string("0"), "snap", "enable")) StopDisplaySnap();
    } else if (cJSON_IsTrue(enable)) {
        // "enable" always rebuilds the channel from the settings; a sender
        // that runs whatever the setting says is stopped as well, since
        // channel 4 cannot be made again under it.
        if (cfg->GetConfig(C::kSnapEnable) == "1" || engine->SnapThreadsRunning() > 0) StopDisplaySnap();
        Store(C::kSnapEnable, std::string("1"), "snap", "enable");
    }

    int payload = kPayloadJpeg;
    std::string type;
    if (TextKey(value, "type", kMaxCodecName, &type) && Store(C::kSnapType, type, "snap", "type"))
        payload = cfg->translate_params(C::kSnapType, type);

    std::string ip;
    int v = 0;
    if (NumberKey(value, "gop", 1, kMaxGop, &v)) Store(C::kSnapGop, v, "snap", "gop");
    if (AddressKey(value, "server_ip", &ip)) Store(C::kSnapIpAddr, ip, "snap", "server_ip");
    if (NumberKey(value, "server_port", 1, 65535, &v)) Store(C::kSnapPort, v, "snap", "port");
    if (NumberKey(value, "frame_rate", kSnapMinRate, kMaxFrameRate, &v))
        Store(C::kSnapFrmRate, v, "snap", "frame_rate");
    if (NumberKey(value, "snap_pic_width", kSnapMinSize, kSnapMaxSize, &v)) Store(C::kSnapWidth, v, "snap", "width");
    if (NumberKey(value, "snap_pic_height", kSnapMinSize, kSnapMaxSize, &v))
        Store(C::kSnapHeight, v, "snap", "height");
    if (NumberKey(value, "snap_crop_width", kSnapMinSize, kSnapMaxSize, &v))
        Store(C::kSnapCropWidth, v, "snap", "cropwidth");
    if (NumberKey(value, "snap_crop_height", kSnapMinSize, kSnapMaxSize, &v))
        Store(C::kSnapCropHeight, v, "snap", "cropheight");
    if (NumberKey(value, "snap_pic_quality", 1, 99, &v)) Store(C::kSnapQuality, v, "snap", "quality");
    const cJSON* interval = Key(value, "snap_packet_interval");
    if (cJSON_IsNumber(interval)) {
        if (WholeNumber(interval, 0, kMaxPackInterval, &v) &&
            Store(C::kSnapPackInterval, v, "snap", "packet_interval"))
            engine->SetSnapPackInterval(static_cast<unsigned>(v));
        else
            log_e("set snap->packet_interval set failed");
    }
    const bool saved = cfg->SaveConfig(false);

    if (cfg->GetConfig(C::kSnapEnable) != "1") {
        AckSaved(saved, "setSnap");
        return true;
    }

    memset(g_shell.gSnapSvrIp, 0, sizeof(g_shell.gSnapSvrIp));
    const std::string server = cfg->GetConfig(C::kSnapIpAddr);
    memcpy(g_shell.gSnapSvrIp, server.data(), std::min(server.size(), kSnapIpMaxLen));
    g_shell.gSnapSvrPort = SettingNumber(C::kSnapPort);

    const int quality = SettingNumber(C::kSnapQuality);
    const int dstRate = std::min(SettingNumber(C::kSnapFrmRate), g_shell.gDispFrmRt);
    VENC_INFO_S rec;
    memset(&rec, 0, sizeof(rec));
    HI35xx_COMM_VENC_Attr(&rec, static_cast<PAYLOAD_TYPE_E>(payload), SIZE_S{1920, 1080},
                          SIZE_S{static_cast<HI_U32>(SettingNumber(C::kSnapWidth)),
                                 static_cast<HI_U32>(SettingNumber(C::kSnapHeight))},
                          static_cast<HI_U32>(g_shell.gDispFrmRt), static_cast<HI_U32>(dstRate),
                          static_cast<HI_U32>(SettingNumber(C::kSnapGop)), 2, 0,
                          static_cast<HI_U32>(quality / 100.0 * 20000), 0);
    engine->SetSnapCropSize(SIZE_S{static_cast<HI_U32>(SettingNumber(C::kSnapCropWidth)),
                                   static_cast<HI_U32>(SettingNumber(C::kSnapCropHeight))});
    if (engine->SnapInit(kSnapChn, rec) != 0) {
        log_a("HiMpp <snap module> init failed!");
        return false;
    }
    if (payload == kPayloadJpeg || payload == kPayloadMjpeg)
        engine->SetVencJpegQuality(kSnapChn, static_cast<unsigned>(quality));
    if (payload == kPayloadMjpeg)
        engine->SetVencFrmRate(kSnapChn, static_cast<unsigned>(dstRate), static_cast<unsigned>(g_shell.gDispFrmRt));
    if (engine->SnapThreadsRunning() == 0) engine->StartWbcSnap(SIZE_S{1920, 1080}, 60);
    AckSaved(saved, "setSnap");
    return true;
}
