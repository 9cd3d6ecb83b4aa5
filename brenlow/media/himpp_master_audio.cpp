// HimppMaster's audio side: the board's input and output devices at one
// sample rate, the chosen input and output with their codecs, volume, mute,
// output delay and loop-out, and in encode mode the capture thread that
// feeds AAC to the RTSP streams and PCM stream packets to the audio
// multicast destination.

#include "media/himpp_master.h"

#define LOG_TAG "HimppMaster"

#include <pthread.h>
#include <sched.h>
#include <sys/select.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "aacenc.h"
#include "box_clock.h"
#include "common_fun.h"
#include "elog.h"
#include "encode/encode_packets.h"
#include "shell/global.h"
#include "media/hi35xx_comm_audio.h"
#include "librtsp.h"
#include "mpi_ai.h"
#include "mpi_ao.h"
#include "mpi_sys.h"
#include "sample_comm_codec.h"
#include "sim_registers.h"
#include "udp_socket.h"

namespace {

// Module flags of the engine: AI, AO.
constexpr int kAiFlag = 0;
constexpr int kAoFlag = 1;
constexpr HI_U32 kAudioFrameSamples = 1024;
constexpr size_t kCaptureBytes = 2 * kAudioFrameSamples;

// What aacEncoder points at: {encoder handle, 0, sample rate, bit rate}.
struct AacEncoderRecord {
    AAC_ENCODER_S* handle;
    int reserved;
    int sampleRate;
    int bitRate;
};

AIO_ATTR_S AioAttr(int rate, const HimppMaster::AUDIO_DEV_ATTR_S& dev, int mode, int chnCnt) {
    AIO_ATTR_S a;
    memset(&a, 0, sizeof a);
    a.enSamplerate = static_cast<AUDIO_SAMPLE_RATE_E>(rate);
    a.enBitwidth = AUDIO_BIT_WIDTH_16;
    a.enWorkmode = static_cast<AIO_MODE_E>(mode == AIO_MODE_BUTT ? dev.s32WorkMode : mode);
    a.enSoundmode = AUDIO_SOUND_MODE_MONO;
    a.u32EXFlag = 1;
    a.u32FrmNum = 300;
    a.u32PtNumPerFrm = kAudioFrameSamples;
    a.u32ChnCnt = static_cast<HI_U32>(chnCnt);
    a.u32ClkChnCnt = 2;
    a.u32ClkSel = static_cast<HI_U32>(dev.s32ClkSel);
    return a;
}

// AAC-LC bit-rate window per sample rate; false for a rate it cannot encode.
bool AacBitRateWindow(int rate, int* low, int* high, int* fallback) {
    struct Row {
        int rate, low, high, fallback;
    };
    static const Row kRows[] = {
        {16000, 16000, 96000, 64000},   {22050, 16000, 128000, 64000},  {24000, 20000, 128000, 64000},
        {32000, 24000, 256000, 128000}, {44100, 32000, 320000, 128000}, {48000, 48000, 320000, 128000},
    };
    for (const Row& r : kRows) {
        if (r.rate != rate) continue;
        *low = r.low;
        *high = r.high;
        *fallback = r.fallback;
        return true;
    }
    return false;
}

bool ValidAudioDev(int d) { return d >= AUDIO_DEV_HDMI && d <= AUDIO_DEV_I2S; }

}  // namespace

int HimppMaster::AudioModuleInit(int aiMode_, int aoMode_, int rate) {
    AiModuleInit(rate, aiMode_);
    AoModuleInit(rate, aoMode_);
    g711_init();

    auto* rec = new AacEncoderRecord{nullptr, 0, rate, 128000};
    aacEncoder = rec;
    AACENC_CONFIG config;
    memset(&config, 0, sizeof config);
    int low = 0, high = 0, fallback = 0;
    if (AACInitGetDefaultConfig(&config) != 0) {
        log_e("AACInitGetDefaultConfig failed");
    } else if (!AacBitRateWindow(rate, &low, &high, &fallback)) {
        log_e("AAC encoder: sample rate %d is not supported", rate);
    } else {
        config.sampleRate = rate;
        config.bitRate = 128000;
        config.bitsPerSample = 16;
        config.nChannelsIn = 2;
        if (config.coderFormat == AACLC) config.nChannelsOut = 2;
        if (config.bitRate < low || config.bitRate > high) config.bitRate = fallback;
        rec->bitRate = config.bitRate;
        if (AACCheckConfig(&config) != 0) {
            log_e("AACCheckConfig refused the configuration");
        } else if (AACEncoderOpen(&rec->handle, &config) != 0) {
            log_e("AACEncoderOpen failed");
            rec->handle = nullptr;
        }
    }
    log_i("himpp audio module init succeed!");
    return 0;
}

int HimppMaster::AudioModuleDestroy() {
    AiModuleDestroy();
    AoModuleDestroy();
    auto* rec = static_cast<AacEncoderRecord*>(aacEncoder);
    if (rec != nullptr) {
        if (rec->handle != nullptr) AACEncoderClose(rec->handle);
        delete rec;
        aacEncoder = nullptr;
    }
    log_i("himpp audio module destroy succeed!");
    return 0;
}

int HimppMaster::AiModuleInit(int rate, int mode) {
    std::vector<int> started;
    for (int d = AUDIO_DEV_HDMI; d <= AUDIO_DEV_I2S; ++d) {
        aiDev[d] = GetAiDev(static_cast<AUDIO_DEV_E>(d), &audioAttr.stAi[d]);
        const int dev = aiDev[d];
        // Boards route two inputs to one device; it is started once.
        if (dev < 0 || std::find(started.begin(), started.end(), dev) != started.end()) continue;
        AIO_ATTR_S attr = AioAttr(rate, audioAttr.stAi[d], mode, aiChnCnt);
        HI_S32 ret = SAMPLE_COMM_AUDIO_StartAi(dev, aiChnCnt, &attr, AUDIO_SAMPLE_RATE_BUTT, HI_FALSE, nullptr, 0);
        if (ret != HI_SUCCESS) {
            log_e("SAMPLE_COMM_AUDIO_StartAi[DEV:%d] failed with %x", dev, ret);
            continue;
        }
        started.push_back(dev);
        for (int c = 0; c < aiChnCnt; ++c) {
            AI_CHN_PARAM_S param;
            memset(&param, 0, sizeof param);
            HI_MPI_AI_GetChnParam(dev, c, &param);
            param.u32UsrFrmDepth = 1;
            ret = HI_MPI_AI_SetChnParam(dev, c, &param);
            if (ret != HI_SUCCESS) log_e("HI_MPI_AI_SetChnParam set max depth err:0x%x", ret);
        }
    }
    aiMode = static_cast<AIO_MODE_E>(mode);
    audioSampleRate = rate;
    moduleUp[kAiFlag] = 1;
    log_d("[AI] HDMI: %d | 3.5MM: %d | I2S: %d", aiDev[0], aiDev[1], aiDev[2]);
    log_i("himpp audio input module init succeed!");
    return 0;
}

int HimppMaster::AoModuleInit(int rate, int mode) {
    std::vector<int> started;
    for (int d = AUDIO_DEV_HDMI; d <= AUDIO_DEV_I2S; ++d) {
        aoDev[d] = GetAoDev(static_cast<AUDIO_DEV_E>(d), &audioAttr.stAo[d]);
        const int dev = aoDev[d];
        if (dev < 0 || std::find(started.begin(), started.end(), dev) != started.end()) continue;
        AIO_ATTR_S attr = AioAttr(rate, audioAttr.stAo[d], mode, aoChnCnt);
        HI_S32 ret = HI35xx_COMM_AUDIO_StartAo(dev, aoChnCnt, &attr, AUDIO_SAMPLE_RATE_BUTT, HI_FALSE);
        if (ret != HI_SUCCESS) {
            log_e("HI35xx_COMM_AUDIO_StartAo[DEV:%d] failed with %x", dev, ret);
            continue;
        }
        started.push_back(dev);
    }
    aoMode = static_cast<AIO_MODE_E>(mode);
    audioSampleRate = rate;
    moduleUp[kAoFlag] = 1;
    log_d("[AO] HDMI: %d | 3.5MM: %d | I2S: %d", aoDev[0], aoDev[1], aoDev[2]);
    log_i("himpp audio output module init succeed!");
    return 0;
}

int HimppMaster::AiModuleDestroy() {
    std::vector<int> stopped;
    for (int d = AUDIO_DEV_HDMI; d <= AUDIO_DEV_I2S; ++d) {
        const int dev = aiDev[d];
        if (dev < 0 || std::find(stopped.begin(), stopped.end(), dev) != stopped.end()) continue;
        HI_S32 ret = SAMPLE_COMM_AUDIO_StopAi(dev, aiChnCnt, HI_FALSE, HI_FALSE);
        if (ret != HI_SUCCESS) {
            log_e("SAMPLE_COMM_AUDIO_StopAi[DEV:%d] failed with %#x", dev, ret);
            return -1;
        }
        stopped.push_back(dev);
    }
    moduleUp[kAiFlag] = 0;
    log_i("himpp audio input module destroy succeed!");
    return 0;
}

int HimppMaster::AoModuleDestroy() {
    std::vector<int> stopped;
    for (int d = AUDIO_DEV_HDMI; d <= AUDIO_DEV_I2S; ++d) {
        const int dev = aoDev[d];
        if (dev < 0 || std::find(stopped.begin(), stopped.end(), dev) != stopped.end()) continue;
        HI_S32 ret = HI35xx_COMM_AUDIO_StopAo(dev, aoChnCnt, HI_FALSE);
        if (ret != HI_SUCCESS) {
            log_e("HI35xx_COMM_AUDIO_StopAo failed with %#x", ret);
            return -1;
        }
        stopped.push_back(dev);
    }
    moduleUp[kAoFlag] = 0;
    log_i("himpp audio output module destroy succeed!");
    return 0;
}

void HimppMaster::SetAoDevUser(int dev) {
    if (!ValidAudioDev(dev) || dev == aoUser) return;
    aoUser = static_cast<AUDIO_DEV_E>(dev);
    AUDIO_DEV_ATTR_S entry{-1, AIO_MODE_BUTT, 0, 0};
    GetAoDev(aoUser, &entry);
    if (entry.s32Codec)
        HI35xx_Tlv320_CfgAudio(static_cast<AIO_MODE_E>(entry.s32WorkMode), audioSampleRate, dev, "/dev/tlv320aic31");
}

void HimppMaster::SetAoDevUser(const AUDIO_SAMPLE_RATE_E& rate) {
    if (!ValidAudioDev(aoUser)) return;
    AUDIO_DEV_ATTR_S entry{-1, AIO_MODE_BUTT, 0, 0};
    GetAoDev(aoUser, &entry);
    if (entry.s32Codec)
        HI35xx_Tlv320_CfgAudio(static_cast<AIO_MODE_E>(entry.s32WorkMode), rate, aoUser, "/dev/tlv320aic31");
}

void HimppMaster::SetAiDevUser(int dev) {
    if (!ValidAudioDev(dev) || dev == aiUser) return;
    aiUser = static_cast<AUDIO_DEV_E>(dev);
    if (IsBoard("KTPA2301fa_200_V1")) SAMPLE_SYS_SetReg(0x12160040, dev == AUDIO_DEV_HDMI ? 16 : 0);
    AUDIO_DEV_ATTR_S entry{-1, AIO_MODE_BUTT, 0, 0};
    GetAiDev(aiUser, &entry);
    if (!entry.s32Codec) return;
    const bool second = (IsBoard("KTPA2301fd_310_V1") && dev == AUDIO_DEV_I2S) || IsBoard("KTPA2301fa_200_V1");
    HI35xx_Tlv320_CfgAudio(static_cast<AIO_MODE_E>(entry.s32WorkMode), audioSampleRate, dev,
                           second ? "/dev/tlv320aic31b" : "/dev/tlv320aic31");
}

void HimppMaster::SetAudioVolume(int volume) {
    HI_S32 ret = HI_MPI_AO_SetVolume(AoDevUser(), volume);
    if (ret != HI_SUCCESS) {
        log_w("HI_MPI_AO_SetVolume failed with %#x", ret);
        return;
    }
    aoVolume = volume;
}

int HimppMaster::GetAudioVolume(int* out) {
    HI_S32 ret = HI_MPI_AO_GetVolume(AoDevUser(), out);
    if (ret != HI_SUCCESS) {
        log_w("HI_MPI_AO_GetVolume failed with %#x", ret);
        return -1;
    }
    return 0;
}

void HimppMaster::SetAudioMute(bool mute, bool fade, int fadeInRate, int fadeOutRate) {
    AUDIO_FADE_S fading;
    fading.bFade = HI_TRUE;
    fading.enFadeInRate = static_cast<AUDIO_FADE_RATE_E>(fadeInRate);
    fading.enFadeOutRate = static_cast<AUDIO_FADE_RATE_E>(fadeOutRate);
    HI_S32 ret = HI_MPI_AO_SetMute(AoDevUser(), mute ? HI_TRUE : HI_FALSE, fade ? &fading : nullptr);
    if (ret != HI_SUCCESS) log_w("HI_MPI_AO_SetMute failed with %#x", ret);
}

int HimppMaster::GetAudioMuteStatus() {
    HI_BOOL mute = HI_FALSE;
    AUDIO_FADE_S fade;
    HI_S32 ret = HI_MPI_AO_GetMute(AoDevUser(), &mute, &fade);
    if (ret != HI_SUCCESS) {
        log_w("HI_MPI_AO_GetMute failed with %#x", ret);
        return 1;
    }
    return mute == HI_TRUE ? 1 : 0;
}

void HimppMaster::SetAudioDelay(int frames) {
    if (audioSampleRate != 48000) return;
    unsigned delay = static_cast<unsigned>(frames);
    if (delay > 250) delay = 0;
    const int dev = AoDevUser();

    g_shell.gbAoDelayAdjust = 1;
    HI_MPI_AO_ClearChnBuf(dev, 0);
    HI_MPI_AO_ClearChnBuf(dev, 1);
    SAMPLE_SYS_SetReg(0x13140140, 0x000254E7);
    SAMPLE_SYS_SetReg(0x13140150, 0x000254E7);

    std::vector<HI_U8> silence(kCaptureBytes, 0);
    AUDIO_FRAME_S frame;
    memset(&frame, 0, sizeof frame);
    frame.enBitwidth = AUDIO_BIT_WIDTH_16;
    frame.enSoundmode = AUDIO_SOUND_MODE_MONO;
    frame.pVirAddr[0] = silence.data();
    frame.u32Len = static_cast<HI_U32>(silence.size());
    // The queue holds 300 frames, so a full one always ends the loop; the
    // bound only keeps a device that plays faster than this from holding
    // the caller.
    for (unsigned round = 0; round < 1000; ++round) {
        if (HI35xx_AUDIO_SendFrame(dev, 0, &frame, 0) != 0 || HI35xx_AUDIO_SendFrame(dev, 1, &frame, 0) != 0) break;
        AO_CHN_STATE_S state;
        if (HI_MPI_AO_QueryChnStat(dev, 0, &state) != HI_SUCCESS) break;
        log_d("Busy: %d | Delay: %d", static_cast<int>(state.u32ChnBusyNum), static_cast<int>(delay));
        if (state.u32ChnBusyNum >= delay) break;
    }

    SAMPLE_SYS_SetReg(0x13140140, 0x003254E7);
    SAMPLE_SYS_SetReg(0x13140150, 0x003254E7);
    g_shell.gbAoDelayAdjust = 0;
}

void HimppMaster::StartAudioLoopOut() {
    SetAoDevUser(AUDIO_SAMPLE_RATE_48000);
    AudioOutReset(AUDIO_SAMPLE_RATE_48000);
    const int inDev = AiDevUser();
    const int outDev = AoDevUser();
    for (int i = 0; i < aiChnCnt; ++i) {
        for (int d = AUDIO_DEV_HDMI; d <= AUDIO_DEV_I2S; ++d) {
            if (aoDev[d] < 0) continue;
            MPP_CHN_S dest = {HI_ID_AO, aoDev[d], i};
            MPP_CHN_S src;
            if (HI_MPI_SYS_GetBindbyDest(&dest, &src) != HI_SUCCESS) continue;
            HI_S32 ret = SAMPLE_COMM_AUDIO_AoUnbindAi(src.s32DevId, src.s32ChnId, aoDev[d], i);
            if (ret != HI_SUCCESS) log_e("SAMPLE_COMM_AUDIO_AoUnbindAi err:0x%x", ret);
        }
        log_d("SRC(%d,%d) Bind DST(%d,%d)", inDev, i, outDev, i);
        HI_S32 ret = SAMPLE_COMM_AUDIO_AoBindAi(inDev, i, outDev, i);
        if (ret != HI_SUCCESS) {
            log_e("SAMPLE_COMM_AUDIO_AoBindAi err:0x%x", ret);
            return;
        }
    }
    g_shell.gbAudioLoop = 1;
}

void HimppMaster::StopAudioLoopOut() {
    for (int i = 0; i < aiChnCnt; ++i) {
        HI_S32 ret = SAMPLE_COMM_AUDIO_AoUnbindAi(AiDevUser(), i, AoDevUser(), i);
        if (ret != HI_SUCCESS) {
            log_e("SAMPLE_COMM_AUDIO_AoUnbindAi err:0x%x", ret);
            return;
        }
    }
    g_shell.gbAudioLoop = 0;
}

int HimppMaster::AudioOutReset(AUDIO_SAMPLE_RATE_E rate) {
    if (!moduleUp[kAoFlag]) {
        log_e("AudioModule is not started.");
        return 0;
    }
    const int r = rate == AUDIO_SAMPLE_RATE_BUTT ? audioSampleRate : static_cast<int>(rate);
    AoModuleDestroy();
    AoModuleInit(r, aoMode);
    SetAudioVolume(aoVolume);
    return 0;
}

void HimppMaster::StartAiStream() {
    audioRun = 1;
    if (audioThread != 0 && audioThread != static_cast<pthread_t>(-1)) return;
    ++encodeThreads_;
    audioThread = CreateThread(AiStreamProc, 99, SCHED_RR, true, this);
    if (audioThread == 0 || audioThread == static_cast<pthread_t>(-1)) {
        --encodeThreads_;
        log_e("CreateThread( AiStreamProc ) failed");
    }
}

// A player waits for every track a stream announces before it plays, so a
// stream offers audio only when the capture thread has frames to encode (the
// chosen input exists on this board) and an encoder to make AAC of them. The
// choice is made when a stream is registered; a stream registered before the
// input changes keeps its description until the pipeline rebuilds it.
int HimppMaster::StreamAudioType() const {
    const auto* rec = static_cast<const AacEncoderRecord*>(aacEncoder);
    const bool aac = rec != nullptr && rec->handle != nullptr;
    return aac && AiDevUser() >= 0 ? AUDIO_AAC : AUDIO_NULL;
}

void* HimppMaster::AiStreamProc(void* arg) {
    auto* self = static_cast<HimppMaster*>(arg);
    self->AiStreamLoop();
    self->audioThread = static_cast<pthread_t>(-1);
    --self->encodeThreads_;
    return nullptr;
}

void HimppMaster::AiStreamLoop() {
    box::SleepMs(3000);
    UDPSocket socket;
    socket.CreateUDPServer(0, false, true);
    uint8_t packetFrames = 0;

    std::vector<HI_U8> captured[2] = {std::vector<HI_U8>(kCaptureBytes), std::vector<HI_U8>(kCaptureBytes)};
    HI_U32 capturedLen[2] = {0, 0};
    bool received[2] = {false, false};
    HI_U64 lastTimeStamp = 0;
    std::vector<HI_S16> stereo(2 * kAudioFrameSamples);
    std::vector<HI_U8> aac(AAC_MAX_FRAME_BYTES);

    while (audioRun) {
        const AUDIO_DEV_E user = aiUser;
        if (!ValidAudioDev(user) || aiDev[user] < 0) {
            // No input chosen (or none on this board): nothing to capture yet.
            box::SleepMs(1000);
            continue;
        }
        const int dev = aiDev[user];
        const int channels = std::min(aiChnCnt, 2);
        int fds[2] = {-1, -1};
        int maxFd = -1;
        fd_set readable;
        FD_ZERO(&readable);
        bool fdFailed = false;
        for (int c = 0; c < channels; ++c) {
            fds[c] = HI_MPI_AI_GetFd(dev, c);
            if (fds[c] < 0) {
                log_e("HI_MPI_AI_GetFd(%d,%d) failed with %#x", dev, c, fds[c]);
                fdFailed = true;
                break;
            }
            FD_SET(fds[c], &readable);
            maxFd = std::max(maxFd, fds[c]);
        }
        if (fdFailed) return;

        timeval timeout{1, 0};
        const int ready = select(maxFd + 1, &readable, nullptr, nullptr, &timeout);
        if (ready < 0) {
            log_e("select failed!");
            return;
        }
        if (ready == 0) continue;

        for (int c = 0; c < channels; ++c) {
            if (!FD_ISSET(fds[c], &readable) || g_shell.gbAudioLoop) continue;
            AUDIO_FRAME_S frame;
            AEC_FRAME_S aec;
            HI_S32 ret = HI_MPI_AI_GetFrame(dev, c, &frame, &aec, 0);
            if (ret != HI_SUCCESS) {
                log_e("HI_MPI_AI_GetFrame(%d,%d) failed with %#x!", dev, c, ret);
                continue;
            }
            const HI_U32 len = std::min<HI_U32>(frame.u32Len, static_cast<HI_U32>(kCaptureBytes));
            if (frame.pVirAddr[0] != nullptr) memcpy(captured[c].data(), frame.pVirAddr[0], len);
            capturedLen[c] = len;
            received[c] = true;
            lastTimeStamp = frame.u64TimeStamp;
            ret = HI_MPI_AI_ReleaseFrame(dev, c, &frame, &aec);
            if (ret != HI_SUCCESS) log_e("HI_MPI_AI_ReleaseFrame(%d,%d) failed with %#x!", dev, c, ret);
        }
        if (!audioRun) break;
        if (!received[0] || !received[1]) continue;

        int16_t left = 0, right = 0;
        memcpy(&left, captured[0].data(), sizeof left);
        memcpy(&right, captured[1].data(), sizeof right);
        g_encode.audio_left = left;
        g_encode.audio_right = right;

        // The encoder takes one frame of 1024 samples per channel; a shorter
        // capture is padded with silence.
        std::fill(stereo.begin(), stereo.end(), 0);
        const HI_U32 samples = std::min(capturedLen[0], capturedLen[1]) / 2;
        for (HI_U32 k = 0; k < samples && k < kAudioFrameSamples; ++k) {
            memcpy(&stereo[2 * k], captured[0].data() + 2 * k, 2);
            memcpy(&stereo[2 * k + 1], captured[1].data() + 2 * k, 2);
        }
        std::shared_ptr<server_rtsp> rtsp = rtspServer;
        const int count = rtsp ? std::min(rtsp->streamCount, 4) : 0;
        bool anyStream = false;
        for (int i = 0; i < static_cast<int>(vencChnCnt) && i < count; ++i) anyStream |= rtsp->streamHandle[i] >= 0;
        auto* rec = static_cast<AacEncoderRecord*>(aacEncoder);
        HI_S32 aacLen = 0;
        // Encoded only for a stream to hand it to: nothing else reads it.
        // Without an opened encoder there is nothing to hand the streams.
        if (anyStream && rec != nullptr && rec->handle != nullptr &&
            AACEncoderFrame(rec->handle, stereo.data(), aac.data(), &aacLen) != 0)
            aacLen = 0;

        if (rtsp && aacLen > 0) {
            for (int i = 0; i < static_cast<int>(vencChnCnt) && i < count; ++i) {
                if (rtsp->streamHandle[i] < 0) continue;
                crtsps_pushaudio(rtsp->streamHandle[i], aac.data(), aacLen, static_cast<unsigned>(lastTimeStamp / 1000));
            }
        }

        const MCAST_STREAM_PARAM_S audioDest = GetVencMcastStreamParam(VENC_MCAST_AUDIO);
        if (audioDest.bEnable) {
            char address[sizeof audioDest.szIp];
            memcpy(address, audioDest.szIp, sizeof address);
            address[sizeof address - 1] = '\0';
            AudioDataSendto(captured[0].data(), static_cast<int>(capturedLen[0]), &packetFrames, &socket, address,
                            static_cast<unsigned>(audioDest.s32Port));
        }
        received[0] = received[1] = false;
    }
}
