#include "VideoLiveServerMediaSubsession.h"

#include <atomic>
#include <cstdio>

#include "LiveLibraryHooks.h"
#include "MultiFramedRTPSink.h"
#include "globle.h"
#include "strDup.h"

namespace {
std::atomic<unsigned> gAuxSDPLineWaitMs{5000};
}

void VideoLiveServerMediaSubsession::setAuxSDPLineWaitMs(unsigned ms) { gAuxSDPLineWaitMs = ms; }
unsigned VideoLiveServerMediaSubsession::auxSDPLineWaitMs() { return gAuxSDPLineWaitMs; }

void PushToDestinations(OnDemandServerMediaSubsession& subsession) {
    for (destRTPSink* node = subsession.fDestRTPSinks; node != nullptr; node = node->fNext) {
        if (node->fRTPSink == nullptr) {
            printf("%s fRtpSink is NULL\n", RTSP_SERVER_PREFIX);
            continue;
        }
        MultiFramedRTPSink* sink = static_cast<MultiFramedRTPSink*>(node->fRTPSink);
        sink->buildAndSendPacket(sink->fFirstPush);
        sink->fFirstPush = False;
    }
}

VideoLiveServerMediaSubsession::VideoLiveServerMediaSubsession(UsageEnvironment& env, int streamType,
                                                               bool reuseFirstSource)
    : OnDemandServerMediaSubsession(env, reuseFirstSource, 6970, false), stream_type(streamType) {}

VideoLiveServerMediaSubsession::~VideoLiveServerMediaSubsession() {
    envir().taskScheduler().unscheduleDelayedTask(fCheckTask);
    delete[] fAuxSDPLine;
    removeAllDestinations();
}

void VideoLiveServerMediaSubsession::DoPushStream() { incomingLiveStreamHandler(); }

void VideoLiveServerMediaSubsession::incomingLiveStreamHandler() { PushToDestinations(*this); }

void VideoLiveServerMediaSubsession::afterPlayingDummy(void* clientData) {
    VideoLiveServerMediaSubsession* self = static_cast<VideoLiveServerMediaSubsession*>(clientData);
    self->envir().taskScheduler().unscheduleDelayedTask(self->fCheckTask);
    self->fDoneFlag = ~0;
}

void VideoLiveServerMediaSubsession::checkForAuxSDPLine(void* clientData) {
    static_cast<VideoLiveServerMediaSubsession*>(clientData)->checkForAuxSDPLine1();
}

void VideoLiveServerMediaSubsession::checkForAuxSDPLine1() {
    fCheckTask = nullptr;
    if (fAuxSDPLine != nullptr) {
        fDoneFlag = ~0;
        return;
    }
    const char* dasl = nullptr;
    if (fDummyRTPSink != nullptr) {
        // Pushes replace the framer's parameter sets under the same lock.
        LibraryLock lock;
        dasl = fDummyRTPSink->auxSDPLine();
        if (dasl != nullptr) fAuxSDPLine = strDup(dasl);
    }
    if (fAuxSDPLine != nullptr) {
        fDummyRTPSink = nullptr;
        fDoneFlag = ~0;
    } else if (liveMonotonicUs() - fWaitStartUs >= static_cast<long long>(auxSDPLineWaitMs()) * 1000) {
        // No parameter sets in time: answer without them rather than never.
        fDoneFlag = ~0;
    } else if (fDoneFlag == 0) {
        fCheckTask = envir().taskScheduler().scheduleDelayedTask(100000, checkForAuxSDPLine, this);
    }
}

const char* VideoLiveServerMediaSubsession::getAuxSDPLine(RTPSink* rtpSink, FramedSource* inputSource) {
    if (fAuxSDPLine != nullptr) return fAuxSDPLine;
    if (fDummyRTPSink == nullptr && rtpSink != nullptr && inputSource != nullptr) {
        fDummyRTPSink = rtpSink;
        fDoneFlag = 0;
        fWaitStartUs = liveMonotonicUs();
        fDummyRTPSink->startPlaying(*inputSource, afterPlayingDummy, this);
        checkForAuxSDPLine(this);
    }
    envir().taskScheduler().doEventLoop(&fDoneFlag);
    envir().taskScheduler().unscheduleDelayedTask(fCheckTask);
    // The dummy sink is closed by our caller; never keep it.
    fDummyRTPSink = nullptr;
    return fAuxSDPLine;
}
