// Opening and closing streams, for both retirement policies: plain removal
// (librtsp_plain.cpp) and retirement through the server's event loop
// (librtsp_retire.cpp). A program links the library of the policy it uses.
#include <cstdio>
#include <cstring>

#include "ADTSAudioLiveServerMediaSubsession.h"
#include "G711AAudioLiveServerMediaSubsession.h"
#include "H264VideoLiveServerMediaSubsession.h"
#include "H265VideoLiveServerMediaSubsession.h"
#include "RTSPServer.h"
#include "ServerMediaSession.h"
#include "globle.h"
#include "librtsp_state.h"

int OpenStream(video_type video, audio_type audio, const char* name, void* audioParams, bool ownedByServer) {
    LockLibrary();
    if (rtspServer_running != 0 || rtspServer == nullptr || env == nullptr || name == nullptr) {
        UnlockLibrary();
        return -1;
    }
    if (name[0] == '/') ++name;

    for (int i = 0; i < MAXSTREAMNUM; ++i) {
        if (pServerMediaSession[i] != nullptr && strcmp(pServerMediaSession[i]->streamName(), name) == 0) {
            rtspServer->removeServerMediaSession(pServerMediaSession[i]);
            pServerMediaSession[i] = nullptr;
            break;
        }
    }

    // Owned by its server, a retired session can be closed down by the
    // server's own event loop.
    ServerMediaSession* sms =
        ServerMediaSession::createNew(*env, ownedByServer ? rtspServer : nullptr, name, name, "RTSPServer", false, nullptr);
    switch (video) {
        case VIDEO_H264:
            sms->addSubsession(H264VideoLiveServerMediaSubsession::createNew(*env, STREAM_VIDEO, reuseFirstSource));
            break;
        case VIDEO_H265:
            sms->addSubsession(H265VideoLiveServerMediaSubsession::createNew(*env, STREAM_VIDEO, reuseFirstSource));
            break;
        default:
            printf("%s unknown video type\n", RTSP_SERVER_PREFIX);
            Medium::close(sms);
            UnlockLibrary();
            return -1;
    }

    // Only the sample rate is read; a missing block gives the callers' usual 48 kHz.
    unsigned sampleRate = 48000;
    if (audioParams != nullptr) sampleRate = static_cast<unsigned>(static_cast<const rtsp_audio_param*>(audioParams)->samplerate);
    switch (audio) {
        case AUDIO_AAC:
            sms->addSubsession(
                ADTSAudioLiveServerMediaSubsession::createNew(*env, STREAM_AUDIO, reuseFirstSource, sampleRate));
            break;
        case AUDIO_G711A:
            sms->addSubsession(
                G711AAudioLiveServerMediaSubsession::createNew(*env, STREAM_AUDIO, reuseFirstSource, sampleRate));
            break;
        case AUDIO_NULL:
            printf("%s audio type:AUDIO_NULL\n", RTSP_SERVER_PREFIX);
            break;
        default:
            printf("%s unknown audio type\n", RTSP_SERVER_PREFIX);
            Medium::close(sms);
            UnlockLibrary();
            return -1;
    }

    for (int i = 0; i < MAXSTREAMNUM; ++i) {
        if (pServerMediaSession[i] == nullptr) {
            pServerMediaSession[i] = sms;
            ForgetPushedTimes(i);
            rtspServer->addServerMediaSession(sms);
            UnlockLibrary();
            return i;
        }
    }
    printf("%s Stream num is more than MAXSTREAMNUM:%d\n", RTSP_SERVER_PREFIX, MAXSTREAMNUM);
    Medium::close(sms);
    UnlockLibrary();
    return -1;
}

int CloseStream(int slot, bool throughEventLoop) {
    LockLibrary();
    if (rtspServer_running != 0 || slot < 0 || slot >= MAXSTREAMNUM || pServerMediaSession[slot] == nullptr) {
        UnlockLibrary();
        return -1;
    }
    // Through the event loop the stream's clients are ended and the session
    // freed on the loop's thread; plain removal leaves the clients until
    // they go or are reclaimed.
    if (throughEventLoop)
        rtspServer->deleteServerMediaSessionHandle(pServerMediaSession[slot]);
    else
        rtspServer->removeServerMediaSession(pServerMediaSession[slot]);
    pServerMediaSession[slot] = nullptr;
    UnlockLibrary();
    return 0;
}
