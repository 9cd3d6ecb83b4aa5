#pragma once

// What the signal sources ask of the media engine and the audio helpers,
// gathered in one place so the receive paths read as the system's own
// calls and tests can watch the audio output.

#include <cstdint>
#include <functional>

#include "hi_comm_video.h"

namespace ss_engine {

// Decoder channel re-created for H.264 (payload 96) at the size; 0 on success.
int VdecProtocolSwitch(int vdchn, int payload, hiSIZE_S size);

// Windows outside the low-latency display.
int SetVoSize(int vochn, hiRECT_S rect, int priority);
int VoBindVpss(int vochn, int grp, int priority);
int VoUnBindVpss(int vochn, int grp, int priority);
int DisableVo(int vochn, int priority);
int SetCropSize(int grp, hiRECT_S rect);

// Audio output.
void SetAudioMute(bool mute, bool fade, int fadeInRate, int fadeOutRate);
// The output codec and the audio output follow a new sample rate.
void AudioRateChanged(int rate);
// PCM to the audio output (channels 0 and 1, halves when `split`) or, while
// the mixer runs, into mix slot `mixchn`; 0 or -1.
int AudioSendData(int aodev, const void* pcm, unsigned len, uint64_t pts, int split, int mixchn);
// Clears one of the eight mix slots (others are ignored).
void ClearMixSlot(int mixchn);
// G.711 A-law to 16-bit PCM, one sample a byte.
void G711Decode(const uint8_t* alaw, int count, int16_t* out);

// Tests watch what reaches the audio output: while a hook is set every
// AudioSendData call goes to it instead.
using AudioSendHook = std::function<int(int aodev, const void* pcm, unsigned len, uint64_t pts, int split,
                                        int mixchn)>;
void SetAudioSendHook(AudioSendHook hook);

}  // namespace ss_engine
