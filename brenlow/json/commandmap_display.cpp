// Decoder, display, base-map, audio-setting and subtitle commands of the JSON dialect.
//
// Every command here is a settings command: each known key of the Value is
// read by its exact name and type, stored, some act at once, and the
// settings files are written before the plain ACK. A key of the wrong type
// is skipped quietly; a value the box cannot use (a number out of its range,
// a text longer than any meaningful value, a picture name that is not a
// plain file name) is logged and not stored, so the next start never feeds
// it to the media platform.

#define LOG_TAG "COMMAND_JSON"

#include <pthread.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "json/commandmap.h"
#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "media/hi35xx_comm_audio.h"
#include "media/hi35xx_comm_fun.h"
#include "compositor/hi_lowlatency.h"
#include "media/himpp_master.h"
#include "singleton.h"
#include "shell/software_config.h"

namespace {

using Cfg = SoftwareConfig;

// Longest name-like text a setting takes (timing, mode, device, direction
// names and the like); every meaningful one is far shorter.
constexpr size_t kMaxNameText = 64;
// Longest subtitle line kept in the settings.
constexpr size_t kMaxSubtitleText = 1023;
// Longest base-map picture file name.
constexpr size_t kMaxPictureName = 255;
// Colour texts after the '#': RRGGBB, or AARRGGBB at most.

// The user timing's parts are 16-bit fields of the display device.
constexpr int kMaxTimingValue = 65535;
constexpr int kMaxRefreshRate = 240;
constexpr int kMaxDecodeSide = 8192;
// Base-map picture and crop coordinates.
constexpr int kMaxPictureCoord = 8192;
// Subtitle geometry: positions along a whole wall and on one screen.
constexpr int kMaxWallLength = 1000000;
constexpr int kMaxScreenCoord = 8192;
constexpr int kMaxMoveCycle = 100000;

constexpr int kAoTestDev = 2;            // HDMI audio output device of the test
constexpr int kAoTestThreadPriority = 30;

using cmdvalue::ColourText;
using cmdvalue::Key;

// The number as an int when it is a JSON number in lo..hi (a fraction is
// cut toward zero: the settings hold integers).
bool NumberIn(const cJSON* item, double lo, double hi, int* out) {
    if (!cJSON_IsNumber(item)) return false;
    const double v = item->valuedouble;
    if (!std::isfinite(v) || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// A plain file name of the base-map folders: letters, digits, '.', '_' and
// '-', never "..". The display loop opens it under its folders only.
bool PlainFileName(const std::string& name) {
    if (name.size() > kMaxPictureName || name.find("..") != std::string::npos) return false;
    for (char ch : name) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '.' || ch == '_' || ch == '-';
        if (!ok) return false;
    }
    return true;
}

// Stores and logs a refused store; true when stored.
bool Store(Cfg& cfg, Cfg::SW_CFG_ID_E id, const std::string& text, const char* failLog) {
    if (cfg.SetConfig(id, text)) return true;
    log_e("%s", failLog);
    return false;
}

// A string key stored as received when it is no longer than `limit`.
void StoreText(Cfg& cfg, const cJSON* value, const char* key, Cfg::SW_CFG_ID_E id, const char* failLog,
               const char* area, size_t limit = kMaxNameText) {
    const cJSON* item = Key(value, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return;
    if (strlen(item->valuestring) > limit) {
        log_e("%s too long (at most %zu characters)", area, limit);
        return;
    }
    Store(cfg, id, item->valuestring, failLog);
}

// A number key stored as its decimal text when it lies in lo..hi.
void StoreNumber(Cfg& cfg, const cJSON* value, const char* key, Cfg::SW_CFG_ID_E id, double lo, double hi,
                 const char* failLog, const char* area) {
    const cJSON* item = Key(value, key);
    if (!cJSON_IsNumber(item)) return;
    int n = 0;
    if (!NumberIn(item, lo, hi, &n)) {
        log_e("%s out of range [%.0f, %.0f]", area, lo, hi);
        return;
    }
    Store(cfg, id, num2str(n), failLog);
}

// A boolean key stored as "1" or "0"; a key of another type logs
// `invalidLog` when one is given. Gives the stored state in `on`.
bool StoreBool(Cfg& cfg, const cJSON* value, const char* key, Cfg::SW_CFG_ID_E id, const char* failLog,
               const char* invalidLog, bool* on = nullptr, bool* stored = nullptr) {
    const cJSON* item = Key(value, key);
    if (item == nullptr) return false;
    if (!cJSON_IsBool(item)) {
        if (invalidLog) log_e("%s", invalidLog);
        return false;
    }
    const bool v = cJSON_IsTrue(item);
    const bool ok = Store(cfg, id, v ? "1" : "0", failLog);
    if (on) *on = v;
    if (stored) *stored = ok;
    return true;
}

// A colour key "#RRGGBB" stored as "0xRRGGBB".
void StoreColour(Cfg& cfg, const cJSON* value, const char* key, Cfg::SW_CFG_ID_E id, const char* failLog,
                 const char* invalidLog) {
    const cJSON* item = Key(value, key);
    if (!cJSON_IsString(item)) return;
    std::string colour;
    if (!ColourText(item->valuestring, &colour)) {
        log_e("%s", invalidLog);
        return;
    }
    Store(cfg, id, colour, failLog);
}

}  // namespace

bool CommandMap::SetVdecHandler(cJSON* value) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    StoreNumber(*cfg, value, "max_width", Cfg::kVdecWidth, 1, kMaxDecodeSide, "set vdec->max width set failed",
                "set vdec->max width");
    StoreNumber(*cfg, value, "max_height", Cfg::kVdecHeight, 1, kMaxDecodeSide, "set vdec->max height set failed",
                "set vdec->max height");
    StoreNumber(*cfg, value, "max_vdec_chn", Cfg::kVdecChnMax, 1, kMaxStreamDecoders, "set vdec->max chn set failed",
                "set vdec->max chn");
    StoreText(*cfg, value, "vd_mode", Cfg::kVdecMode, "set vdec->vd mode set failed", "set vdec->vd mode");
    AckSaved(cfg->SaveConfig(false), function_.c_str());
    return true;
}

bool CommandMap::SetVoHandler(cJSON* value) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    StoreText(*cfg, value, "intfsync", Cfg::kVoIntfSync, "set vo->intfsync set failed", "set vo->intfsync");
    struct TimingKey {
        const char* key;
        Cfg::SW_CFG_ID_E id;
        int max;
        const char* failLog;
        const char* area;
    };
    static const TimingKey kTimingKeys[] = {
        {"hact", Cfg::kVoHact, kMaxTimingValue, "set vo->hact set failed", "set vo->hact"},
        {"hbb", Cfg::kVoHbb, kMaxTimingValue, "set vo->hbb set failed", "set vo->hbb"},
        {"htotal", Cfg::kVoHtotal, kMaxTimingValue, "set vo->htotal set failed", "set vo->htotal"},
        {"vact", Cfg::kVoVact, kMaxTimingValue, "set vo->vact set failed", "set vo->vact"},
        {"vbb", Cfg::kVoVbb, kMaxTimingValue, "set vo->vbb set failed", "set vo->vbb"},
        {"vtotal", Cfg::kVoVtotal, kMaxTimingValue, "set vo->vtotal set failed", "set vo->vtotal"},
        {"refresh_rate", Cfg::kVoRefreshRate, kMaxRefreshRate, "set vo->refresh_rate set failed",
         "set vo->refresh_rate"},
    };
    // Only positive values: a zero or negative one would make the user
    // timing unusable at the next start.
    for (const TimingKey& p : kTimingKeys) StoreNumber(*cfg, value, p.key, p.id, 1, p.max, p.failLog, p.area);
    StoreNumber(*cfg, value, "max_vo_chn", Cfg::kVoChnMax, 1, VO_MAX_CHN_NUM, "set vo->max chn set failed",
                "set vo->max chn");
    StoreText(*cfg, value, "vo_output_model", Cfg::kVoOutputModel, "set vo->outputmodel set failed",
              "set vo->outputmodel");
    StoreText(*cfg, value, "vo_output_colorspace", Cfg::kOutColorSpace, "set vo->vo_output_colorspace set failed",
              "set vo->vo_output_colorspace");
    StoreBool(*cfg, value, "force_output", Cfg::kForceOutput, "set vo->force_output set failed", nullptr);
    AckSaved(cfg->SaveConfig(false), function_.c_str());
    return true;
}

bool CommandMap::SetWhiteBalanceHandler(cJSON* value) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    struct Member {
        const char* key;
        Cfg::SW_CFG_ID_E id;
    };
    static const Member kMembers[4] = {
        {"luma", Cfg::kLuma}, {"contrast", Cfg::kContrast}, {"hue", Cfg::kHue}, {"saturation", Cfg::kSaturation}};
    // 101 tells the layer to keep a member as it is; it takes 0..100 only.
    unsigned layer[4] = {101, 101, 101, 101};
    for (int i = 0; i < 4; ++i) {
        const cJSON* item = Key(value, kMembers[i].key);
        if (!cJSON_IsNumber(item)) continue;
        int n = 0;
        if (NumberIn(item, 0, 100, &n)) layer[i] = static_cast<unsigned>(n);
        // Every number received is kept, also one the layer does not take.
        if (!cfg->SetConfig(kMembers[i].id, num2str(item->valueint)))
            log_e("set whitebalance->%s set failed", kMembers[i].key);
    }
    if (Singleton<HimppMaster>::instance()->SetVoLayerCSC(layer, 4) != 0) log_e("HimppMaster::SetVoLayerCSC() failed");
    AckSaved(cfg->SaveConfig(false), function_.c_str());
    return true;
}

bool CommandMap::SetBaseMapHandler(cJSON* value) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();

    const cJSON* model = Key(value, "model");
    if (cJSON_IsString(model)) {
        const std::string text = model->valuestring;
        if (text != "picture" && text != "pure")
            log_e("setBaseMap->model Invalid format");
        else
            Store(*cfg, Cfg::kBaseMapModel, text, "setBaseMap->model set failed");
    }
    StoreColour(*cfg, value, "background_colour", Cfg::kBackgroundColour, "setBaseMap->background_colour set failed",
                "setBaseMap->background_colour Invalid format");

    const cJSON* path = Key(value, "picture_path");
    if (cJSON_IsString(path)) {
        // The display loop joins the name to its picture folders: anything
        // but a plain file name could reach outside them.
        if (!PlainFileName(path->valuestring))
            log_e("setBaseMap->picture_path Invalid format");
        else
            Store(*cfg, Cfg::kPicturePath, path->valuestring, "setBaseMap->picture_path set failed");
    }

    struct Rect {
        const char* key;
        Cfg::SW_CFG_ID_E ids[4];
    };
    static const Rect kRects[] = {
        {"picture_size", {Cfg::kPictureSize_x, Cfg::kPictureSize_y, Cfg::kPictureSize_w, Cfg::kPictureSize_h}},
        {"picture_crop", {Cfg::kPictureCrop_x, Cfg::kPictureCrop_y, Cfg::kPictureCrop_w, Cfg::kPictureCrop_h}},
    };
    for (const Rect& r : kRects) {
        const cJSON* array = Key(value, r.key);
        if (!cJSON_IsArray(array)) continue;
        const int n = cJSON_GetArraySize(array);
        for (int i = 0; i < n && i < 4; ++i) {
            int v = 0;
            if (!NumberIn(cJSON_GetArrayItem(array, i), 0, kMaxPictureCoord, &v)) {
                log_e("setBaseMap->%s[i:%d] Invalid format", r.key, i);
                continue;
            }
            if (!cfg->SetConfig(r.ids[i], num2str(v))) log_e("setBaseMap->%s[i:%d] set failed", r.key, i);
        }
    }

    const bool saved = cfg->SaveConfig(false);
    b_wndchanged_ = true;
    g_compositor.isUpdateBasemap = 1;
    AckSaved(saved, function_.c_str());
    return true;
}

bool CommandMap::SetAudioHandler(cJSON* value) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();

    const cJSON* out = Key(value, "out_mode");
    if (cJSON_IsString(out)) {
        if (strlen(out->valuestring) > kMaxNameText) {
            log_e("set audio->out_mode too long (at most %zu characters)", kMaxNameText);
        } else if (Store(*cfg, Cfg::kAoDev, out->valuestring, "set audio->out_mode set failed")) {
            himpp->SetAoDevUser(cfg->translate_params(Cfg::kAoDev, out->valuestring));
            g_shell.gAoDev = himpp->AoDevUser();
        }
    }
    const cJSON* in = Key(value, "in_mode");
    if (cJSON_IsString(in)) {
        if (strlen(in->valuestring) > kMaxNameText)
            log_e("set audio->in_mode too long (at most %zu characters)", kMaxNameText);
        else if (Store(*cfg, Cfg::kAiDev, in->valuestring, "set audio->in_mode set failed"))
            himpp->SetAiDevUser(cfg->translate_params(Cfg::kAiDev, in->valuestring));
    }
    StoreText(*cfg, value, "in_work_mode", Cfg::kAiWorkMode, "set audio->in_work_mode set failed",
              "set audio->in_work_mode");
    StoreText(*cfg, value, "work_mode", Cfg::kAoWorkMode, "set audio->work_mode set failed", "set audio->work_mode");

    const cJSON* volume = Key(value, "volume");
    if (cJSON_IsNumber(volume)) {
        int v = 0;
        if (!NumberIn(volume, -121, 6, &v)) {
            log_e("audio volume Invalid params.Volume:[-121, 6]");
        } else {
            Store(*cfg, Cfg::kAoVolume, num2str(v), "set audio->volume set failed");
            himpp->SetAudioVolume(v);
        }
    }
    const cJSON* delay = Key(value, "delay");
    if (cJSON_IsNumber(delay)) {
        int v = 0;
        if (!NumberIn(delay, 0, 5000, &v)) {
            log_e("audio delay Invalid params.Delay:[0, 250]");
        } else {
            Store(*cfg, Cfg::kAoDelay, num2str(v), "set audio->delay set failed");
            g_shell.gAoDelayFrm = v / 20;
            himpp->SetAudioDelay(v / 20);
        }
    }

    bool on = false;
    if (StoreBool(*cfg, value, "en_adjust", Cfg::kAoAdjust, "set sys->en_adjust set failed", nullptr, &on))
        g_shell.gbAoEnAdjust = on ? 1 : 0;

    bool stored = false;
    if (StoreBool(*cfg, value, "audio_loop", Cfg::kAudioLoop, "set audio->audio_loop set failed", nullptr, &on,
                  &stored) &&
        stored) {
        if (on) {
            himpp->StartAudioLoopOut();
            if (g_shell.gbAudioLoop != 1) log_e("HimppMaster::StartAudioLoopOut() failed");
        } else {
            himpp->StopAudioLoopOut();
            if (g_shell.gbAudioLoop != 0) log_e("HimppMaster::StopAudioLoopOut() failed");
        }
    }

    const cJSON* mute = Key(value, "mute");
    if (cJSON_IsBool(mute)) {
        const bool m = cJSON_IsTrue(mute);
        // Muting cuts at once; unmuting fades back in.
        himpp->SetAudioMute(m, !m, 7, 7);
        if (himpp->GetAudioMuteStatus() != (m ? 1 : 0)) log_e("HimppMaster::SetAudioMute() failed");
        Store(*cfg, Cfg::kAudioMute, m ? "1" : "0", "set sys->audio mute set failed");
    }

    AckSaved(cfg->SaveConfig(false), function_.c_str());
    return true;
}

void CommandMap::StopHdmiAoTest() {
    if (ao_test_thread_ == 0) return;
    // Without its output device the test thread's next send fails and it ends.
    HI35xx_COMM_AUDIO_StopAo(kAoTestDev, 2, HI_FALSE);
    pthread_join(ao_test_thread_, nullptr);
    ao_test_thread_ = 0;
    log_d("HDMI Ao Test thread join succeed!");
}

bool CommandMap::SetHdmiAoTestHandler(cJSON* value) {
    const cJSON* enable = Key(value, "enable");
    if (!cJSON_IsBool(enable)) {
        ACK(kAckError8, 1, function_.c_str());
        return true;
    }
    if (!cJSON_IsTrue(enable)) {
        StopHdmiAoTest();
        return true;
    }
    if (ao_test_thread_ != 0) return true;

    HI35xx_COMM_HDMIDeInit();
    HI35xx_COMM_HdmiInit(VO_OUTPUT_1080P60, 1, HI_HDMI_VIDEO_MODE_RGB444, 48000);
    Singleton<HimppMaster>::instance()->SetAoDevUser(static_cast<int>(AUDIO_DEV_HDMI));
    ao_test_thread_ = CreateThread(HI35xx_AudioOutTestProc, kAoTestThreadPriority, SCHED_FIFO, false,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(kAoTestDev)));
    if (ao_test_thread_ == 0) log_e("CreateThread( HI35xx_AudioOutTestProc ) failed");
    return true;
}

bool CommandMap::SetSubtitleOSDHandler(cJSON* value) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    StoreText(*cfg, value, "videowall_id", Cfg::kVideoWallID, "set setSubtitleOSD->videowall_id set failed",
              "set setSubtitleOSD->videowall_id");
    StoreNumber(*cfg, value, "total_length", Cfg::kOSDTotalLength, 0, kMaxWallLength,
                "set setSubtitleOSD->total_length set failed", "set setSubtitleOSD->total_length");
    StoreNumber(*cfg, value, "pos_x", Cfg::kOsdPosX, 0, kMaxWallLength, "set setSubtitleOSD->pos_x set failed",
                "set setSubtitleOSD->pos_x");
    StoreNumber(*cfg, value, "pos_y", Cfg::kOsdPosY, 0, kMaxScreenCoord, "set setSubtitleOSD->pos_y set failed",
                "set setSubtitleOSD->pos_y");
    StoreNumber(*cfg, value, "osd_high", Cfg::kOsdHigh, 0, kMaxScreenCoord, "set setSubtitleOSD->osd_high set failed",
                "set setSubtitleOSD->osd_high");
    StoreText(*cfg, value, "text", Cfg::kOsdText, "set setSubtitleOSD->text set failed", "set setSubtitleOSD->text",
              kMaxSubtitleText);
    StoreBool(*cfg, value, "transparent", Cfg::kOSDBGTransparent, "set setSubtitleOSD->transparent set failed",
              "set setSubtitleOSD->transparent Invalid format");
    StoreColour(*cfg, value, "background_color", Cfg::kOsdBGColor, "setSubtitleOSD->background_color set failed",
                "setSubtitleOSD->background_color Invalid format");
    StoreColour(*cfg, value, "font_color", Cfg::kOsdFontColor, "setSubtitleOSD->font_color set failed",
                "setSubtitleOSD->font_color Invalid format");
    StoreText(*cfg, value, "font_size", Cfg::kOsdFontSize, "set setSubtitleOSD->font_size set failed",
              "set setSubtitleOSD->font_size");
    StoreNumber(*cfg, value, "cycle", Cfg::kOsdMoveCycle, 0, kMaxMoveCycle, "set setSubtitleOSD->cycle set failed",
                "set setSubtitleOSD->cycle");
    StoreText(*cfg, value, "direction", Cfg::kOsdMoveDirection, "set setSubtitleOSD->direction set failed",
              "set setSubtitleOSD->direction");
    AckSaved(cfg->SaveConfig(false), function_.c_str());
    return true;
}

bool CommandMap::CtrlSubtitleOSDHandler(cJSON* value) {
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    StoreBool(*cfg, value, "enable", Cfg::kOsdEnable, "set ctrlSubtitleOSD->enable set failed",
              "set ctrlSubtitleOSD->enable Invalid format");
    StoreBool(*cfg, value, "move", Cfg::kOsdMoveEnable, "set ctrlSubtitleOSD->move set failed",
              "set ctrlSubtitleOSD->move Invalid format");
    StoreNumber(*cfg, value, "text_x_start", Cfg::kOsdTextXstart, -kMaxWallLength, kMaxWallLength,
                "set setSubtitleOSD->text_x_start set failed", "set setSubtitleOSD->text_x_start");
    AckSaved(cfg->SaveConfig(false), function_.c_str());
    // With the title OSD off the display loop has no subtitle to reload; the
    // settings then count from the next start.
    if (str2int(cfg->GetConfig(Cfg::kEnTitleOSD)) == 1) {
        b_subtitlechanged_ = true;
        b_wndchanged_ = true;
    }
    return true;
}
