#pragma once

// Audio output. An enabled device plays u32PtNumPerFrm samples of each
// enabled channel every frame period, in real time, from what SendFrame
// queued (at most u32FrmNum frames). Volume is in dB (-121 .. 6).

#include "hi_comm_aio.h"
#include "hi_common.h"
#include "hi_type.h"

#include <vector>

HI_S32 HI_MPI_AO_SetPubAttr(AUDIO_DEV AudioDevId, const AIO_ATTR_S* pstAttr);
HI_S32 HI_MPI_AO_GetPubAttr(AUDIO_DEV AudioDevId, AIO_ATTR_S* pstAttr);
HI_S32 HI_MPI_AO_Enable(AUDIO_DEV AudioDevId);
HI_S32 HI_MPI_AO_Disable(AUDIO_DEV AudioDevId);
HI_S32 HI_MPI_AO_EnableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn);
HI_S32 HI_MPI_AO_DisableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn);
HI_S32 HI_MPI_AO_SendFrame(AUDIO_DEV AudioDevId, AO_CHN AoChn, const AUDIO_FRAME_S* pstData, HI_S32 s32MilliSec);
// Frames sent at enInSampleRate are resampled to the device's rate.
HI_S32 HI_MPI_AO_EnableReSmp(AUDIO_DEV AudioDevId, AO_CHN AoChn, AUDIO_SAMPLE_RATE_E enInSampleRate);
HI_S32 HI_MPI_AO_DisableReSmp(AUDIO_DEV AudioDevId, AO_CHN AoChn);
HI_S32 HI_MPI_AO_ClearChnBuf(AUDIO_DEV AudioDevId, AO_CHN AoChn);
HI_S32 HI_MPI_AO_QueryChnStat(AUDIO_DEV AudioDevId, AO_CHN AoChn, AO_CHN_STATE_S* pstStatus);
HI_S32 HI_MPI_AO_PauseChn(AUDIO_DEV AudioDevId, AO_CHN AoChn);
HI_S32 HI_MPI_AO_ResumeChn(AUDIO_DEV AudioDevId, AO_CHN AoChn);
HI_S32 HI_MPI_AO_SetVolume(AUDIO_DEV AudioDevId, HI_S32 s32VolumeDb);
HI_S32 HI_MPI_AO_GetVolume(AUDIO_DEV AudioDevId, HI_S32* ps32VolumeDb);
HI_S32 HI_MPI_AO_SetMute(AUDIO_DEV AudioDevId, HI_BOOL bEnable, const AUDIO_FADE_S* pstFade);
HI_S32 HI_MPI_AO_GetMute(AUDIO_DEV AudioDevId, HI_BOOL* pbEnable, AUDIO_FADE_S* pstFade);
HI_S32 HI_MPI_AO_GetFd(AUDIO_DEV AudioDevId, AO_CHN AoChn);

namespace platform {

// What an output channel has played (after volume and mute), the most
// recent samples last; at most the last `maxSamples`.
std::vector<HI_S16> AoPlayedSamples(AUDIO_DEV dev, AO_CHN chn, size_t maxSamples = 48000);
// Samples played by the channel since it was enabled.
HI_U64 AoPlayedCount(AUDIO_DEV dev, AO_CHN chn);

}  // namespace platform
