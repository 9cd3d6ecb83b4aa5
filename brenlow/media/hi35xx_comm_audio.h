#pragma once

// The audio half of the HI35xx_ helper layer: output and input devices,
// PCM frames to the output, the eight-slot software mixer, the HDMI test
// tone, the TLV320AIC31 codec set-up and the G.711 A-law tables.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hi_comm_aio.h"
#include "hi_type.h"
#include "audio_g711.h"
#include "media/media_state.h"

// The mixer's slots and channel count are the media state's (media_state.h).

// ---- output and input devices ----

// A clock channel count of 0 in *pstAioAttr is replaced by its channel count.
HI_S32 HI35xx_COMM_AUDIO_StartAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enInSampleRate, HI_BOOL bResampleEn);
HI_S32 HI35xx_COMM_AUDIO_StopAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, HI_BOOL bResampleEn);
HI_S32 HI35xx_COMM_AUDIO_StartAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enOutSampleRate, HI_BOOL bResampleEn,
                                 const AI_VQE_CONFIG_S* pstVqeAttr);
HI_S32 HI35xx_COMM_AUDIO_StopAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn);

HI_S32 HI35xx_AUDIO_SendFrame(AUDIO_DEV AoDev, AO_CHN AoChn, const AUDIO_FRAME_S* pstFrame, HI_S32 s32MilliSec);
// Received PCM: into mix slot s32MixChn while the mixer runs, else to both
// channels of the device. With bTwoHalves the buffer holds channel 0's
// samples followed by channel 1's.
HI_S32 HI35xx_AUDIO_SendData(AUDIO_DEV AoDev, const HI_U8* pu8Data, HI_U32 u32Len, HI_U64 u64TimeStamp,
                             HI_BOOL bTwoHalves, HI_S32 s32MixChn, HI_S32 s32MilliSec);

// ---- mixer ----

// Per-slot watch of the mixer: a slot whose counter stands still for three
// ticks is cleared, so a stream that stopped falls out of the mix.
struct AudioMixTracker {
    unsigned stall = 0;
    HI_U64 lastCnt = 0;
    bool active = true;
};

// One scan of the slots at the start of a tick; returns the largest frame
// length (bytes) among the slots holding data.
HI_U32 HI35xx_AUDIO_MixScan(AudioMixTracker trackers[kAudioMixSlots]);
// The mix of the slots over u32LenBytes (at most kAudioMixFrameBytes):
// every sample is the weighted sum of the slots that hold that sample,
// divided by the mix's channel count less the slots holding it that are
// muted by weight, and clipped to 16 bits.
void HI35xx_AUDIO_MixCompute(HI_S16* ps16Out, HI_U32 u32LenBytes, int s32TotalChn);

// Thread body: mixes the slots once per tick of "/dev/audiotimer" into
// gAoDev until gbAudioMixRun is cleared.
void* HI35xx_AUDIO_MixProc(void* arg);
// Thread body (argument: the AO device as intptr_t): a byte-ramp tone every
// 100 ms until a send fails.
void* HI35xx_AudioOutTestProc(void* arg);

// ---- TLV320AIC31 codec ----

// enDev is an AUDIO_DEV_E (0 HDMI, 1 3.5 mm, 2 I2S). 0 or -1.
HI_S32 HI35xx_Tlv320_CfgAudio(AIO_MODE_E enWorkmode, HI_S32 s32SampleRate, HI_S32 enDev, const char* pszDevice);

// G.711 A-law: common/audio_g711.h.
