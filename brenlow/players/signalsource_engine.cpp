#include "players/signalsource_engine.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "media/hi35xx_comm_audio.h"
#include "media/himpp_master.h"
#include "singleton.h"

namespace ss_engine {
namespace {

std::mutex hookMutex;
AudioSendHook audioHook;

}  // namespace

int VdecProtocolSwitch(int vdchn, int payload, hiSIZE_S size) {
    return Singleton<HimppMaster>::instance()->VdecProtocolSwitch(vdchn, static_cast<PAYLOAD_TYPE_E>(payload), size);
}

int SetVoSize(int vochn, hiRECT_S rect, int priority) {
    return Singleton<HimppMaster>::instance()->SetVoSize(vochn, rect, priority);
}

int VoBindVpss(int vochn, int grp, int priority) {
    return Singleton<HimppMaster>::instance()->VoBindVpss(vochn, grp, priority);
}

int VoUnBindVpss(int vochn, int grp, int priority) {
    return Singleton<HimppMaster>::instance()->VoUnBindVpss(vochn, grp, priority);
}

int DisableVo(int vochn, int priority) { return Singleton<HimppMaster>::instance()->DisableVo(vochn, priority); }

int SetCropSize(int grp, hiRECT_S rect) { return Singleton<HimppMaster>::instance()->SetCropSize(grp, rect); }

void SetAudioMute(bool mute, bool fade, int fadeInRate, int fadeOutRate) {
    Singleton<HimppMaster>::instance()->SetAudioMute(mute, fade, fadeInRate, fadeOutRate);
}

void AudioRateChanged(int rate) {
    std::shared_ptr<HimppMaster> engine = Singleton<HimppMaster>::instance();
    AUDIO_SAMPLE_RATE_E r = static_cast<AUDIO_SAMPLE_RATE_E>(rate);
    engine->SetAoDevUser(r);
    engine->AudioOutReset(r);
}

void SetAudioSendHook(AudioSendHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    audioHook = std::move(hook);
}

int AudioSendData(int aodev, const void* pcm, unsigned len, uint64_t pts, int split, int mixchn) {
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        if (audioHook) return audioHook(aodev, pcm, len, pts, split, mixchn);
    }
    return HI35xx_AUDIO_SendData(aodev, static_cast<const HI_U8*>(pcm), len, pts, split ? HI_TRUE : HI_FALSE, mixchn,
                                 0);
}

void ClearMixSlot(int mixchn) {
    if (mixchn < 0 || mixchn >= kAudioMixSlots) return;
    std::lock_guard<std::mutex> lock(g_media.audioMixLock);
    std::memset(&g_media.g_stAudioMix[mixchn], 0, sizeof g_media.g_stAudioMix[mixchn]);
}

void G711Decode(const uint8_t* alaw, int count, int16_t* out) { g711_decode(alaw, count, out); }

}  // namespace ss_engine
