#define LOG_TAG "COMMAND_JSON"

#include <pthread.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <string>

#include "json/commandmap.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "media/hi35xx_comm_audio.h"
#include "media/himpp_master.h"
#include "log_mask.h"
#include "players/signalsource.h"
#include "singleton.h"

namespace {

constexpr int kMaxMixInputs = 8;

// Audio-only players never own a decoder channel: a channel number that is
// negative as an int keeps them off the decoders of the video signals that
// share their small numbers (their audio path does not use the number).
constexpr int kAudioOnlyChannelBase = -200;

const char* AudioProtocol(const char* url) { return strncmp(url, "rtsp://", 7) == 0 ? "rtsp" : "audio"; }

std::string PrintUnformatted(const cJSON* item) {
    char* text = cJSON_PrintUnformatted(item);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

}  // namespace

SignalSource* CommandMap::NewAudioOnlySource(const char* url, int mixChn, int number) {
    std::unique_ptr<SignalSource> source(new SignalSource(static_cast<unsigned>(kAudioOnlyChannelBase - number)));
    source->protocol_ = AudioProtocol(url);
    source->mix_chn_ = mixChn;
    source->b_audio_ = 1;
    // The URL stands for what plays: a refused one is not kept.
    if (source->PlayNetStream(url, "")) source->url_ = url;
    audio_signals_.push_back(std::move(source));
    return audio_signals_.back().get();
}

void CommandMap::StopMixer() {
    if (!mix_running_) return;
    // The mixer raises its run flag itself once its timer is open, so a
    // mixer that is only starting could raise it again after one clear:
    // the flag is cleared until the thread has ended.
    bool joined = false;
    for (int tries = 0; tries < 100 && !joined; ++tries) {
        g_shell.gbAudioMixRun = 0;
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 50 * 1000 * 1000;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        joined = pthread_timedjoin_np(mix_thread_, nullptr, &until) == 0;
    }
    if (!joined) {
        log_e("audio mixer did not stop; left behind");
        pthread_detach(mix_thread_);
    }
    mix_thread_ = 0;
    mix_running_ = false;
}

bool CommandMap::SetMixWeights(const cJSON* weights, int count) {
    if (!cJSON_IsArray(weights)) return false;
    count = std::min(count, kMaxMixInputs);
    std::vector<float> list(static_cast<size_t>(std::max(count, 0)), 0.0f);
    const int given = std::min(cJSON_GetArraySize(weights), count);
    for (int i = 0; i < given; ++i) {
        const cJSON* w = cJSON_GetArrayItem(weights, i);
        if (!cJSON_IsNumber(w)) continue;
        list[static_cast<size_t>(i)] = static_cast<float>(std::min(1.0, std::max(0.0, w->valuedouble)));
    }
    std::string shown;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i < g_shell.g_vAudioMixWeight.size()) g_shell.g_vAudioMixWeight[i] = list[i];
        char one[32];
        snprintf(one, sizeof(one), "%f | ", static_cast<double>(list[i]));
        shown += one;
    }
    log_d("audio mix weight(total: %d):", static_cast<int>(list.size()));
    log_d("%s", shown.c_str());
    return true;
}

bool CommandMap::OpenAudioHandler(cJSON* value) {
    const cJSON* signalId = cJSON_GetObjectItemCaseSensitive(value, "signal_id");
    const cJSON* uri = cJSON_GetObjectItemCaseSensitive(value, "uri");
    const cJSON* mix = cJSON_GetObjectItemCaseSensitive(value, "mix");

    // Weights only: a running mix gets new weights and keeps its inputs.
    const cJSON* first = cJSON_IsArray(mix) ? cJSON_GetArrayItem(mix, 0) : nullptr;
    if (!signalId && !uri && cJSON_IsObject(first) && cJSON_GetObjectItemCaseSensitive(first, "weight") &&
        !cJSON_GetObjectItemCaseSensitive(first, "signal_id") && !cJSON_GetObjectItemCaseSensitive(first, "uri")) {
        const cJSON* weights = cJSON_GetObjectItemCaseSensitive(first, "weight");
        if (cJSON_IsArray(weights)) {
            const int total = g_media.g_s32TotalAudioMixChn;
            if (total < 1) {
                log_w("There are no audio channels that can be mixed!");
                return false;
            }
            SetMixWeights(weights, total);
            media_save_->ReplaceAudioWeight(weights, "openAudio");
            return true;
        }
    }

    // Everything else starts from silence.
    for (auto& entry : signals_) {
        entry.second->b_audio_ = 0;
        entry.second->b_unmute_ = 1;
        entry.second->mix_chn_ = -1;
    }
    audio_signals_.clear();
    StopMixer();
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->AudioOutReset(AUDIO_SAMPLE_RATE_BUTT);

    const cJSON* enable = cJSON_GetObjectItemCaseSensitive(value, "enable");
    if (!cJSON_IsBool(enable)) {
        log_e("signals->audio Invalid format");
        return true;
    }
    if (cJSON_IsFalse(enable)) {
        media_save_->SmartClearJsonModule("openAudio", -1);
        return true;
    }

    if (cJSON_IsNumber(signalId)) {
        auto found = signals_.find(signalId->valueint);
        if (found == signals_.end()) {
            log_e("can't find corresponding 'signal_id'");
            return false;
        }
        found->second->b_audio_ = 1;
    } else if (cJSON_IsString(uri) && uri->valuestring) {
        NewAudioOnlySource(uri->valuestring, -1, 0);
    } else if (!cJSON_IsArray(mix)) {
        log_e("openAudio->Value Invalid format.");
        return true;
    } else {
        himpp->SetAudioMute(true, false, 7, 7);
        int inputs = 0;
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, mix) {
            const cJSON* ids = cJSON_GetObjectItemCaseSensitive(entry, "signal_id");
            const cJSON* id = nullptr;
            if (cJSON_IsArray(ids)) {
                cJSON_ArrayForEach(id, ids) {
                    if (!cJSON_IsNumber(id)) continue;
                    auto found = signals_.find(id->valueint);
                    if (found == signals_.end()) continue;
                    found->second->mix_chn_ = inputs;
                    found->second->b_audio_ = 1;
                    ++inputs;
                }
            }
            const cJSON* uris = cJSON_GetObjectItemCaseSensitive(entry, "uri");
            const cJSON* one = nullptr;
            int number = 0;
            if (cJSON_IsArray(uris)) {
                cJSON_ArrayForEach(one, uris) {
                    if (!cJSON_IsString(one) || !one->valuestring) continue;
                    NewAudioOnlySource(one->valuestring, inputs, number);
                    ++inputs;
                    ++number;
                }
            }
            SetMixWeights(cJSON_GetObjectItemCaseSensitive(entry, "weight"), inputs);
        }
        if (!mix_running_) {
            g_media.g_s32TotalAudioMixChn = std::min(inputs, kMaxMixInputs);
            // Raised before the thread runs, so the players fill the mix
            // slots from the first frame on.
            g_shell.gbAudioMixRun = 1;
            mix_thread_ = CreateThread(HI35xx_AUDIO_MixProc, 50, SCHED_FIFO, false, nullptr);
            mix_running_ = mix_thread_ != 0;
            if (!mix_running_) {
                g_shell.gbAudioMixRun = 0;
                log_e("CreateThread( HI35xx_AUDIO_MixProc ) failed");
            }
        }
        himpp->SetAudioMute(false, false, 7, 7);
    }

    media_save_->SmartCopyJsonModule(value, "openAudio", type_);
    return true;
}

bool CommandMap::GetAudioInfoHandler(cJSON* value) {
    const cJSON* signalId = cJSON_GetObjectItemCaseSensitive(value, "signal_id");
    if (!cJSON_IsNumber(signalId)) return true;
    auto found = signals_.find(signalId->valueint);
    if (found == signals_.end()) return true;
    const AUDIO_INFO_S info = found->second->GetAudioInfo();

    cJSON* reply = cJSON_CreateObject();
    cJSON_AddStringToObject(reply, "Type", type_.c_str());
    cJSON_AddStringToObject(reply, "Function", function_.c_str());
    cJSON* data = cJSON_AddObjectToObject(reply, "Value");
    cJSON_AddBoolToObject(data, "status", info.status != 0);
    cJSON_AddStringToObject(data, "type", info.type == AUDIO_AAC ? "aac" : "g711a");
    cJSON_AddNumberToObject(data, "sample", info.sample);
    cJSON_AddNumberToObject(data, "nchannel", info.nchannel);
    std::string text = PrintUnformatted(reply);
    cJSON_Delete(reply);
    LetMeTellYou(text.c_str());
    return true;
}
