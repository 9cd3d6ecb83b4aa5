#include "media/hi35xx_comm_audio.h"

#define LOG_TAG "HI35xx_COMM_FUN"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "box_clock.h"
#include "devices.h"
#include "elog.h"
#include "shell/global.h"
#include "mpi_ai.h"
#include "mpi_ao.h"
#include "tlv320_codec.h"

namespace {

// The mixed frame: the largest slot frame that SendData accepts is 4096
// bytes, but the slots themselves hold twice that, so the buffer covers a
// whole slot.
constexpr unsigned kMixBufferSamples = kAudioMixSlotBytes / 2;

AUDIO_FRAME_S MonoFrame(const void* data, HI_U32 len, HI_U64 timeStamp) {
    AUDIO_FRAME_S frame;
    memset(&frame, 0, sizeof frame);
    frame.enBitwidth = AUDIO_BIT_WIDTH_16;
    frame.enSoundmode = AUDIO_SOUND_MODE_MONO;
    frame.pVirAddr[0] = const_cast<void*>(data);
    frame.u64TimeStamp = timeStamp;
    frame.u32Len = len;
    return frame;
}

float MixWeight(int slot) {
    // The audio commands keep eight weights; a shorter vector mutes the rest.
    if (slot < 0 || static_cast<size_t>(slot) >= g_shell.g_vAudioMixWeight.size()) return 0.0f;
    return g_shell.g_vAudioMixWeight[slot];
}

HI_S16 SlotSample(const AUDIO_MIX_S& slot, unsigned k) {
    HI_S16 v;
    memcpy(&v, slot.au8Data + 2 * k, sizeof v);
    return v;
}

}  // namespace

// ---- output and input devices ----

HI_S32 HI35xx_COMM_AUDIO_StartAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enInSampleRate, HI_BOOL bResampleEn) {
    if (pstAioAttr == nullptr) return -1;
    if (pstAioAttr->u32ClkChnCnt == 0) pstAioAttr->u32ClkChnCnt = pstAioAttr->u32ChnCnt;

    HI_S32 ret = HI_MPI_AO_SetPubAttr(AoDevId, pstAioAttr);
    if (ret != HI_SUCCESS) {
        printf("HI_MPI_AO_SetPubAttr(%d) failed with %#x!\n", AoDevId, ret);
        return -1;
    }
    ret = HI_MPI_AO_Enable(AoDevId);
    if (ret != HI_SUCCESS) {
        printf("HI_MPI_AO_Enable(%d) failed with %#x!\n", AoDevId, ret);
        return -1;
    }
    for (HI_S32 i = 0; i < s32AoChnCnt; ++i) {
        ret = HI_MPI_AO_EnableChn(AoDevId, i);
        if (ret != HI_SUCCESS) {
            printf("HI_MPI_AO_EnableChn(%d) failed with %#x!\n", i, ret);
            return -1;
        }
        if (bResampleEn == HI_TRUE) {
            HI_MPI_AO_DisableReSmp(AoDevId, i);
            ret = HI_MPI_AO_EnableReSmp(AoDevId, i, enInSampleRate);
            if (ret != HI_SUCCESS) {
                printf("HI_MPI_AO_EnableReSmp(%d,%d) failed with %#x!\n", AoDevId, i, ret);
                return -1;
            }
        }
    }
    return 0;
}

HI_S32 HI35xx_COMM_AUDIO_StopAo(AUDIO_DEV AoDevId, HI_S32 s32AoChnCnt, HI_BOOL bResampleEn) {
    for (HI_S32 i = 0; i < s32AoChnCnt; ++i) {
        HI_S32 ret;
        if (bResampleEn == HI_TRUE) {
            ret = HI_MPI_AO_DisableReSmp(AoDevId, i);
            if (ret != HI_SUCCESS) {
                printf("HI_MPI_AO_DisableReSmp failed with %#x!\n", ret);
                return ret;
            }
        }
        ret = HI_MPI_AO_DisableChn(AoDevId, i);
        if (ret != HI_SUCCESS) {
            printf("HI_MPI_AO_DisableChn failed with %#x!\n", ret);
            return ret;
        }
    }
    HI_S32 ret = HI_MPI_AO_Disable(AoDevId);
    if (ret != HI_SUCCESS) printf("HI_MPI_AO_Disable failed with %#x!\n", ret);
    return ret;
}

HI_S32 HI35xx_COMM_AUDIO_StartAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, AIO_ATTR_S* pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enOutSampleRate, HI_BOOL bResampleEn,
                                 const AI_VQE_CONFIG_S* pstVqeAttr) {
    if (pstAioAttr == nullptr) return -1;
    HI_S32 ret = HI_MPI_AI_SetPubAttr(AiDevId, pstAioAttr);
    if (ret != HI_SUCCESS) {
        printf("HI_MPI_AI_SetPubAttr(%d) failed with %#x\n", AiDevId, ret);
        return ret;
    }
    ret = HI_MPI_AI_Enable(AiDevId);
    if (ret != HI_SUCCESS) {
        printf("HI_MPI_AI_Enable(%d) failed with %#x\n", AiDevId, ret);
        return ret;
    }
    for (HI_S32 i = 0; i < s32AiChnCnt; ++i) {
        ret = HI_MPI_AI_EnableChn(AiDevId, i);
        if (ret != HI_SUCCESS) {
            printf("HI_MPI_AI_EnableChn(%d,%d) failed with %#x\n", AiDevId, i, ret);
            return ret;
        }
        if (pstVqeAttr != nullptr) {
            ret = HI_MPI_AI_SetVqeAttr(AiDevId, i, -1, -1, pstVqeAttr);
            if (ret == HI_SUCCESS) ret = HI_MPI_AI_EnableVqe(AiDevId, i);
            if (ret != HI_SUCCESS) {
                printf("HI_MPI_AI_EnableVqe(%d,%d) failed with %#x\n", AiDevId, i, ret);
                return ret;
            }
        }
        if (bResampleEn == HI_TRUE) {
            ret = HI_MPI_AI_EnableReSmp(AiDevId, i, enOutSampleRate);
            if (ret != HI_SUCCESS) {
                printf("HI_MPI_AI_EnableReSmp(%d,%d) failed with %#x\n", AiDevId, i, ret);
                return ret;
            }
        }
    }
    return HI_SUCCESS;
}

HI_S32 HI35xx_COMM_AUDIO_StopAi(AUDIO_DEV AiDevId, HI_S32 s32AiChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn) {
    for (HI_S32 i = 0; i < s32AiChnCnt; ++i) {
        HI_S32 ret;
        if (bResampleEn == HI_TRUE) {
            ret = HI_MPI_AI_DisableReSmp(AiDevId, i);
            if (ret != HI_SUCCESS) {
                printf("HI_MPI_AI_DisableReSmp failed with %#x!\n", ret);
                return ret;
            }
        }
        if (bVqeEn == HI_TRUE) {
            ret = HI_MPI_AI_DisableVqe(AiDevId, i);
            if (ret != HI_SUCCESS) {
                printf("HI_MPI_AI_DisableVqe failed with %#x!\n", ret);
                return ret;
            }
        }
        ret = HI_MPI_AI_DisableChn(AiDevId, i);
        if (ret != HI_SUCCESS) {
            printf("HI_MPI_AI_DisableChn failed with %#x!\n", ret);
            return ret;
        }
    }
    HI_S32 ret = HI_MPI_AI_Disable(AiDevId);
    if (ret != HI_SUCCESS) printf("HI_MPI_AI_Disable failed with %#x!\n", ret);
    return ret;
}

HI_S32 HI35xx_AUDIO_SendFrame(AUDIO_DEV AoDev, AO_CHN AoChn, const AUDIO_FRAME_S* pstFrame, HI_S32 s32MilliSec) {
    HI_S32 ret = HI_MPI_AO_SendFrame(AoDev, AoChn, pstFrame, s32MilliSec);
    if (ret != HI_SUCCESS) {
        printf("HI35xx_AUDIO_SendFrame(AoDev:%d,AoChn:%d) filed:%08x\n", AoDev, AoChn, ret);
        return -1;
    }
    return 0;
}

HI_S32 HI35xx_AUDIO_SendData(AUDIO_DEV AoDev, const HI_U8* pu8Data, HI_U32 u32Len, HI_U64 u64TimeStamp,
                             HI_BOOL bTwoHalves, HI_S32 s32MixChn, HI_S32 s32MilliSec) {
    if (pu8Data == nullptr) return -1;
    if (bTwoHalves == HI_TRUE) u32Len /= 2;

    if (g_shell.gbAudioMixRun) {
        if (s32MixChn < 0 || s32MixChn >= kAudioMixSlots) return 0;
        std::lock_guard<std::mutex> lock(g_media.audioMixLock);
        AUDIO_MIX_S& slot = g_media.g_stAudioMix[s32MixChn];
        const HI_U32 len = std::min(u32Len, kAudioMixFrameBytes);
        slot.u32Len = len;
        ++slot.u64FrameCnt;
        memcpy(slot.au8Data, pu8Data, len);
        return 0;
    }

    if (u32Len >= 2) {
        int16_t level = 0;
        memcpy(&level, pu8Data, sizeof level);
        g_shell.gAoData = level;
    }
    AUDIO_FRAME_S frame = MonoFrame(pu8Data, u32Len, u64TimeStamp);
    if (HI35xx_AUDIO_SendFrame(AoDev, 0, &frame, s32MilliSec) != 0) return -1;
    if (bTwoHalves == HI_TRUE) frame.pVirAddr[0] = const_cast<HI_U8*>(pu8Data + u32Len);
    if (HI35xx_AUDIO_SendFrame(AoDev, 1, &frame, s32MilliSec) != 0) return -1;
    return 0;
}

// ---- mixer ----

HI_U32 HI35xx_AUDIO_MixScan(AudioMixTracker trackers[kAudioMixSlots]) {
    std::lock_guard<std::mutex> lock(g_media.audioMixLock);
    HI_U32 largest = 0;
    for (int s = 0; s < kAudioMixSlots; ++s) {
        AUDIO_MIX_S& slot = g_media.g_stAudioMix[s];
        AudioMixTracker& t = trackers[s];
        const HI_U64 cnt = slot.u64FrameCnt;
        if (cnt != t.lastCnt) {
            t.stall = 0;
            t.lastCnt = cnt;
        } else if (t.stall > 2) {
            t.stall = 0;
        } else if (++t.stall == 3 && t.active) {
            log_d("AOMIX[%d]: clear! | len: %d", s, static_cast<int>(slot.u32Len));
            memset(&slot, 0, sizeof slot);
            t = AudioMixTracker{0, 0, false};
        }
        if (slot.u32Len != 0) {
            t.active = true;
            largest = std::max(largest, static_cast<HI_U32>(slot.u32Len));
        }
    }
    return largest;
}

void HI35xx_AUDIO_MixCompute(HI_S16* ps16Out, HI_U32 u32LenBytes, int s32TotalChn) {
    const unsigned samples = std::min(u32LenBytes, kAudioMixSlotBytes) / 2;
    if (s32TotalChn <= 0) {
        memset(ps16Out, 0, samples * sizeof(HI_S16));
        return;
    }
    std::lock_guard<std::mutex> lock(g_media.audioMixLock);
    unsigned slotSamples[kAudioMixSlots];
    float weights[kAudioMixSlots];
    for (int s = 0; s < kAudioMixSlots; ++s) {
        slotSamples[s] = std::min(static_cast<HI_U32>(g_media.g_stAudioMix[s].u32Len), kAudioMixSlotBytes) / 2;
        weights[s] = MixWeight(s);
    }
    for (unsigned k = 0; k < samples; ++k) {
        // Headroom for every channel of the mix: a lone source of a
        // two-channel mix plays at half level, so that the level does not
        // jump when the second one comes in. Only a slot muted by its weight
        // gives its share back, and only where it holds a sample.
        int32_t sum = 0;
        int divisor = s32TotalChn;
        for (int s = 0; s < kAudioMixSlots; ++s) {
            if (slotSamples[s] <= k) continue;
            if (weights[s] == 0.0f) {
                --divisor;
                continue;
            }
            const float v = static_cast<float>(sum) + static_cast<float>(SlotSample(g_media.g_stAudioMix[s], k)) * weights[s];
            sum = static_cast<int32_t>(
                std::max(std::min(v, static_cast<float>(std::numeric_limits<int32_t>::max() / 2)),
                         static_cast<float>(std::numeric_limits<int32_t>::min() / 2)));
        }
        int32_t out = divisor > 0 ? sum / divisor : 0;
        // Weights above 1 can push past 16 bits; clip instead of wrapping.
        out = std::max<int32_t>(std::min<int32_t>(out, INT16_MAX), INT16_MIN);
        ps16Out[k] = static_cast<HI_S16>(out);
    }
}

void* HI35xx_AUDIO_MixProc(void* /*arg*/) {
    static const char* const kTimer = "/dev/audiotimer";
    const int fd = platform::DeviceOpen(kTimer, O_RDWR | O_TRUNC);
    if (fd < 0) {
        printf("failed to open: %s\n", kTimer);
        return reinterpret_cast<void*>(static_cast<intptr_t>(0));
    }

    g_shell.gbAudioMixRun = 1;
    AudioMixTracker trackers[kAudioMixSlots];
    {
        std::lock_guard<std::mutex> lock(g_media.audioMixLock);
        for (AUDIO_MIX_S& slot : g_media.g_stAudioMix) memset(&slot, 0, sizeof slot);
    }
    HI_S16 mix[kMixBufferSamples];
    memset(mix, 0, sizeof mix);

    intptr_t result = 0;
    while (g_shell.gbAudioMixRun) {
        const HI_U32 largest = HI35xx_AUDIO_MixScan(trackers);
        memset(mix, 0, sizeof mix);

        uint32_t tick = 0;
        if (read(fd, &tick, sizeof tick) < 0) {
            // The timer only fails when the device went away; wait like a tick.
            box::SleepMs(20);
        }
        if (!g_shell.gbAudioMixRun) break;

        const int total = g_media.g_s32TotalAudioMixChn;
        if (largest == 0 || total <= 0) continue;

        const HI_U32 len = std::min(largest, kAudioMixSlotBytes);
        HI35xx_AUDIO_MixCompute(mix, len, total);
        g_shell.gAoData = mix[0];
        AUDIO_FRAME_S frame = MonoFrame(mix, len, 0);
        if (HI35xx_AUDIO_SendFrame(g_shell.gAoDev, 0, &frame, 0) != 0 || HI35xx_AUDIO_SendFrame(g_shell.gAoDev, 1, &frame, 0) != 0) {
            result = -1;
            break;
        }
    }
    platform::DeviceClose(fd);
    if (result == 0) log_i("Mix Audio exit!");
    return reinterpret_cast<void*>(result);
}

void* HI35xx_AudioOutTestProc(void* arg) {
    const AUDIO_DEV dev = static_cast<AUDIO_DEV>(reinterpret_cast<intptr_t>(arg));
    std::vector<HI_U8> buffer(2048);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<HI_U8>(i & 0xFF);
    AUDIO_FRAME_S frame = MonoFrame(buffer.data(), static_cast<HI_U32>(buffer.size()), 0);
    for (;;) {
        if (HI35xx_AUDIO_SendFrame(dev, 0, &frame, 0) != 0) break;
        if (HI35xx_AUDIO_SendFrame(dev, 1, &frame, 0) != 0) break;
        box::SleepMs(100);
    }
    return nullptr;
}

// ---- TLV320AIC31 codec ----

namespace {

void CodecInfo(const char* info) { printf("[Info]:%s\n", info); }

void CodecDone(const char* path, uint32_t master, int workMode, int sampleRate) {
    printf("Set TLV320(%s) OK: bMaster = %d, enWorkmode = %d, enSamplerate = %d\n", path, static_cast<int>(master),
           workMode, sampleRate);
}

}  // namespace

HI_S32 HI35xx_Tlv320_CfgAudio(AIO_MODE_E enWorkmode, HI_S32 s32SampleRate, HI_S32 enDev, const char* pszDevice) {
    const char* path = pszDevice != nullptr ? pszDevice : "/dev/tlv320aic31";
    // The second codec takes its 3.5 mm input whatever the device kind.
    const bool secondCodec = strcmp(path, "/dev/tlv320aic31b") == 0;
    Tlv320Setup setup{};
    setup.path = path;
    setup.chip = 0;
    setup.powerDownAboveI2sSlave = true;
    setup.mixLevel = 0;
    setup.inputGain = 0;
    setup.firstInput = enDev == 0 ? 15 : 0;
    setup.secondInputCommands[0] = 80;
    setup.secondInputCommands[1] = 3;
    setup.secondInput = (enDev == 1 || secondCodec) ? 15 : 0;
    setup.report = CodecInfo;
    setup.done = CodecDone;
    const Tlv320Device device{platform::DeviceOpen, platform::DeviceIoctl, platform::DeviceClose};
    return Tlv320Configure(setup, enWorkmode, s32SampleRate, device);
}
