// Audio commands: the capture, coding and output of the audio ("setAudio")
// and where the audio level is reported ("AudioReadBack").

#include "commands/commandmap.h"

#include <cstring>
#include <mutex>
#include <string>

#include "box_clock.h"
#include "common_fun.h"
#include "commands/commandmap_fields.h"
#include "settings/global.h"
#include "media/himpp_master.h"
#include "librtsp.h"
#include "network_info.h"
#include "media/pipeline_lock.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "media/media_state.h"

namespace {

typedef SoftwareConfig C;

int ConfigInt(C& cfg, int id) { return atoi(cfg.GetConfig(id).c_str()); }

const int kSampleRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// A device name as the store keeps it: printable, one line, short.
bool PlainName(const char* text) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, ++n)
        if (*p < 0x20 || *p == 0x7F) return false;
    return n <= 255;
}

void Shell(const char* command) {
    std::string ignored;
    LinuxShell(command, ignored);
}

bool BoardIs(const char* id) { return strcmp(g_params.hw_info_, id) == 0; }

}  // namespace

bool CommandMap::SetAudioHandler(cJSON* value) {
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    int n = 0;
    if (ostrel_cmd::MemberNumber(value, "ai_sprate", &n)) {
        bool known = false;
        for (int rate : kSampleRates) known = known || rate == n;
        if (cfg->SetConfig(C::kAiSampleRate, known ? n : 48000) == 0) PRT("set audio->sample rate set failed\n");
    }
    if (const char* mode = ostrel_cmd::MemberText(value, "ai_mode")) {
        if (!PlainName(mode) || cfg->SetConfig(C::kChn0_AiDev, mode) == 0) PRT("set audio->mode set failed\n");
    }
    if (ostrel_cmd::MemberNumber(value, "ai_codformat", &n)) {
        // AAC (0) or G.711 A-law (1): the streams know no other coding.
        if (n < 0 || n > 1 || cfg->SetConfig(C::kChn0_AiCoderFormat, n) == 0) PRT("set audio->codformat set failed\n");
    }
    if (ostrel_cmd::MemberNumber(value, "ai_bitrate", &n)) {
        if (n <= 0 || cfg->SetConfig(C::kAiBitRate, n) == 0) PRT("set audio->bitrate set failed\n");
    }
    if (ostrel_cmd::MemberNumber(value, "ai_volume", &n)) {
        if (cfg->SetConfig(C::kChn0_Ai_Volume, n) == 0) PRT("set ai->volume set failed\n");
    }
    if (ostrel_cmd::MemberNumber(value, "ao_volume", &n)) {
        if (cfg->SetConfig(C::kChn0_Ao_Volume, n) == 0) PRT("set ao->volume set failed\n");
    }
    if (const char* mode = ostrel_cmd::MemberText(value, "ao_mode")) {
        if (!PlainName(mode) || cfg->SetConfig(C::kChn0_Ao_OutModel, mode) == 0) PRT("set audio->mode set failed\n");
    }
    // AAC is not encoded at the low rates.
    const int rate = ConfigInt(*cfg, C::kAiSampleRate);
    if (ConfigInt(*cfg, C::kChn0_AiCoderFormat) == 0 && (rate == 11025 || rate == 8000 || rate == 22050 || rate == 12000))
        cfg->SetConfig(C::kAiSampleRate, 48000);
    const bool saved = cfg->SaveConfig() != 0;

    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    {
        std::lock_guard<std::mutex> lock(PipelineLock());
        g_media.audio_loop = false;
        box::SleepMs(1000);
        for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) {
            crtsps_closestream(g_media.rtsp_stream[i]);
            g_media.rtsp_stream[i] = -1;
        }
        g_params.viParam.ai_sample_rate = ConfigInt(*cfg, C::kAiSampleRate);
        g_params.viParam.ai_volume = ConfigInt(*cfg, C::kChn0_Ai_Volume);
        g_params.viParam.ai_coder_format = ConfigInt(*cfg, C::kChn0_AiCoderFormat);
        g_params.viParam.ao_volume = ConfigInt(*cfg, C::kChn0_Ao_Volume);
        himpp->AudioModuleDestroy();

        const std::string dev = cfg->GetConfig(C::kChn0_AiDev);
        const bool a10a = BoardIs("KTPA23010a_100_V1") || BoardIs("KTPA23010a_200_V1");
        const bool ss020c = BoardIs("KTPBSS020c_100_V1");
        g_params.audio_set = 5;
        if (dev == "HDMI") {
            g_params.audio_set = 0;
            if (a10a) Shell("/home/public/gpio 13_6 out high\n");
            if (ss020c) Shell("echo 0 > /sys/class/gpio/gpio34/value\n");
        } else if (dev == "3.5mm") {
            g_params.audio_set = a10a ? 0 : 1;
            if (a10a) Shell("/home/public/gpio 13_6 out low\n");
            if (ss020c) Shell("echo 1 > /sys/class/gpio/gpio34/value\n");
        } else if (dev == "I2S") {
            g_params.audio_set = 2;
        }
        const std::string out = cfg->GetConfig(C::kChn0_Ao_OutModel);
        if (out == "HDMI") g_params.ao_set = 0;
        if (out == "3.5mm") g_params.ao_set = 1;

        himpp->AudioModuleInit(g_params.viParam.audio_mode, static_cast<AUDIO_SAMPLE_RATE_E>(g_params.viParam.ai_sample_rate.load()));
        g_params.a_type = g_params.viParam.ai_coder_format == 0 ? 1 : g_params.viParam.ai_coder_format == 1 ? 2 : 0;
        OpenRtspStreams();
        g_media.audio_loop = true;
    }
    AckSaved(saved);
    return true;
}

bool CommandMap::AuReadBackHandler(cJSON* value) {
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    int n = 0;
    if (ostrel_cmd::MemberNumber(value, "rback_enable", &n)) {
        if (cfg->SetConfig(C::kChn0_A_RBackEnable, n) == 0) PRT("set rback_enable set failed\n");
        g_params.viParam.rback_enable = ConfigInt(*cfg, C::kChn0_A_RBackEnable);
    }
    if (const char* ip = ostrel_cmd::MemberText(value, "rback_ip")) {
        // The report address is a fixed field of 20 characters and lands on
        // a socket call: only a dotted quad that fits is taken.
        if (!ostrel_cmd::StreamDestinationFits(ip, sizeof(g_params.viParam.rback_ip)) ||
            cfg->SetConfig(C::kChn0_A_RBackIp, ip) == 0) {
            PRT("set rback_ip set failed\n");
        } else {
            SetParamText(g_params.viParam.rback_ip, sizeof(g_params.viParam.rback_ip), ip);
        }
    }
    if (ostrel_cmd::MemberNumber(value, "rback_port", &n)) {
        if (n < 1 || n > 65535 || cfg->SetConfig(C::kChn0_A_RBackPort, n) == 0)
            PRT("set rback_port len set failed\n");
        else
            g_params.viParam.rback_port = n;
    }
    if (ostrel_cmd::MemberNumber(value, "reply_time", &n)) {
        if (n < 0 || cfg->SetConfig(C::kChn0_A_RBackFreq, n) == 0)
            PRT("set reply_time set failed\n");
        else
            g_params.viParam.rback_freq = n;
    }
    AckSaved(cfg->SaveConfig() != 0);
    return true;
}
