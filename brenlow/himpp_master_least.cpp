// HimppMaster: the RTSP stream-slot table, and the least of the audio,
// encoder, snapshot and HDMI-input operations that start-up and the command
// handlers call, each keeping what it is given and logging, so callers run
// unchanged. Encode mode defines the real ones in himpp_master_audio.cpp,
// _venc.cpp, _snap.cpp and _hdmi.cpp; media.cmake drops each stand-in here
// (MEDIA_ENCODE_HAS_<name>) as soon as one of those files defines it.

#include "himpp_master.h"

#define LOG_TAG "HimppMaster"

#include <cstdio>

#include "elog.h"

// Slots are only ever opened by the encoder code, which brings the RTSP
// library (librtsp.h) into the program; the table refers to it weakly so that a program
// without encoders does not carry the server just to close nothing.
int crtsps_closestream(int slot) __attribute__((weak));
int crtsps_stop() __attribute__((weak));

#ifndef MEDIA_ENCODE_HAS_server_rtsp_ctor
server_rtsp::server_rtsp() : streamCount(0), bRunning(1) {
    for (int& h : streamHandle) h = -1;
    for (int& v : videoType) v = 1;
    for (int& a : audioType) a = 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_server_rtsp_dtor
server_rtsp::~server_rtsp() {
    if (crtsps_closestream == nullptr || crtsps_stop == nullptr) return;
    const int count = streamCount < 4 ? streamCount : 4;
    for (int i = 0; i < count; ++i) {
        if (streamHandle[i] == -1) continue;
        if (crtsps_closestream(streamHandle[i]) == 0)
            printf("<%s> [wnd:%d] crtsps close succeed.\n", "server_rtsp", i);
        else
            printf("<%s> [wnd:%d] crtsps close failed.\n", "server_rtsp", i);
        streamHandle[i] = -1;
    }
    crtsps_stop();
}
#endif

// ---- audio ----

#ifndef MEDIA_ENCODE_HAS_AudioModuleInit
int HimppMaster::AudioModuleInit(int aiMode_, int aoMode_, int rate) {
    aiMode = static_cast<AIO_MODE_E>(aiMode_);
    aoMode = static_cast<AIO_MODE_E>(aoMode_);
    if (rate > 0) audioSampleRate = rate;
    log_i("audio module: devices are not started in this build");
    return 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_AudioModuleDestroy
int HimppMaster::AudioModuleDestroy() { return 0; }
#endif

#ifndef MEDIA_ENCODE_HAS_SetAiDevUser
void HimppMaster::SetAiDevUser(int dev) {
    log_d("SetAiDevUser %d", dev);
    if (dev < AUDIO_DEV_HDMI || dev > AUDIO_DEV_I2S) return;
    aiUser = static_cast<AUDIO_DEV_E>(dev);
    AUDIO_DEV_ATTR_S attr;
    aiDev[dev] = GetAiDev(aiUser, &attr);
}
#endif

#ifndef MEDIA_ENCODE_HAS_SetAoDevUser
void HimppMaster::SetAoDevUser(int dev) {
    log_d("SetAoDevUser %d", dev);
    if (dev < AUDIO_DEV_HDMI || dev > AUDIO_DEV_I2S) return;
    aoUser = static_cast<AUDIO_DEV_E>(dev);
    AUDIO_DEV_ATTR_S attr;
    aoDev[dev] = GetAoDev(aoUser, &attr);
}
#endif

#ifndef MEDIA_ENCODE_HAS_SetAudioVolume
void HimppMaster::SetAudioVolume(int volume) {
    log_d("SetAudioVolume %d", volume);
    aoVolume = volume;
}
#endif

#ifndef MEDIA_ENCODE_HAS_SetAudioMute
void HimppMaster::SetAudioMute(bool mute, bool fade, int fadeInRate, int fadeOutRate) {
    log_d("SetAudioMute %d %d %d %d", mute ? 1 : 0, fade ? 1 : 0, fadeInRate, fadeOutRate);
}
#endif

#ifndef MEDIA_ENCODE_HAS_SetAudioDelay
void HimppMaster::SetAudioDelay(int frames) { log_d("SetAudioDelay %d", frames); }
#endif

#ifndef MEDIA_ENCODE_HAS_StartAudioLoopOut
void HimppMaster::StartAudioLoopOut() { log_d("StartAudioLoopOut"); }
#endif

#ifndef MEDIA_ENCODE_HAS_StopAudioLoopOut
void HimppMaster::StopAudioLoopOut() { log_d("StopAudioLoopOut"); }
#endif

#ifndef MEDIA_ENCODE_HAS_StartAiStream
void HimppMaster::StartAiStream() { log_d("StartAiStream"); }
#endif

#ifndef MEDIA_ENCODE_HAS_StartIt66021fn
void HimppMaster::StartIt66021fn() { log_d("StartIt66021fn"); }
#endif

// ---- encoders and snapshots ----

#ifndef MEDIA_ENCODE_HAS_VencModuleInit
int HimppMaster::VencModuleInit() {
    log_d("VencModuleInit");
    log_w("encode mode is not available in this build of the media engine");
    return 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_VencModuleDestroy
int HimppMaster::VencModuleDestroy() { return 0; }
#endif

#ifndef MEDIA_ENCODE_HAS_SnapInit
int HimppMaster::SnapInit(int chn, const VENC_INFO_S& info) {
    log_d("SnapInit %d", chn);
    SetVencStreamParam(chn, info);
    return 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_SetVencJpegQuality
int HimppMaster::SetVencJpegQuality(int chn, unsigned quality) {
    log_d("SetVencJpegQuality %d %u", chn, quality);
    return 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_SetVencFrmRate
int HimppMaster::SetVencFrmRate(int chn, unsigned dstFrmRate, unsigned srcFrmRate) {
    log_d("SetVencFrmRate %d %u %u", chn, dstFrmRate, srcFrmRate);
    return 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_StartVenc
int HimppMaster::StartVenc() {
    log_d("StartVenc");
    return 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_StartWbcSnap
int HimppMaster::StartWbcSnap(hiSIZE_S maxSize, unsigned frameRate) {
    log_d("StartWbcSnap %ux%u %u", maxSize.u32Width, maxSize.u32Height, frameRate);
    wbcParam.voDev = 0;
    wbcParam.maxWidth = maxSize.u32Width;
    wbcParam.maxHeight = maxSize.u32Height;
    wbcParam.frameRate = frameRate;
    log_w("display snapshots are not available in this build of the media engine");
    return 0;
}
#endif

#ifndef MEDIA_ENCODE_HAS_StopWbcSnap
int HimppMaster::StopWbcSnap() { return 0; }
#endif
