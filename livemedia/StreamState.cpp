#include "StreamState.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "FramedSource.h"
#include "Groupsock.h"
#include "LiveLibraryHooks.h"
#include "OnDemandServerMediaSubsession.h"
#include "RTCPInstance.h"
#include "RTPSink.h"
#include "ServerMediaSession.h"

StreamState::StreamState(OnDemandServerMediaSubsession& master, uint16_t serverRTPPort, uint16_t serverRTCPPort,
                         RTPSink* rtpSink, unsigned totalBW, FramedSource* mediaSource, Groupsock* rtpGS,
                         Groupsock* rtcpGS)
    : fMaster(master),
      fServerRTPPort(serverRTPPort),
      fServerRTCPPort(serverRTCPPort),
      fRTPSink(rtpSink),
      fTotalBW(totalBW),
      fMediaSource(mediaSource),
      fRTPgs(rtpGS),
      fRTCPgs(rtcpGS) {}

StreamState::~StreamState() { reclaim(); }

void StreamState::reclaim() {
    // Runs without the library lock: the RTCP BYE and the sink's leaving
    // of the destination list take it themselves.
    Medium::close(fRTCPInstance);
    fRTCPInstance = nullptr;
    Medium::close(fRTPSink);
    fRTPSink = nullptr;
    fMaster.closeStreamSource(fMediaSource);
    fMediaSource = nullptr;
    if (fMaster.fLastStreamToken == this) fMaster.fLastStreamToken = nullptr;
    if (fMaster.fLastRawStreamToken == this) fMaster.fLastRawStreamToken = nullptr;
    delete fRTPgs;
    if (fRTCPgs != fRTPgs) delete fRTCPgs;
    fRTPgs = fRTCPgs = nullptr;
}

void StreamState::startPlaying(Destinations* dests, unsigned clientSessionId, TaskFunc* rtcpRRHandler,
                               void* rtcpRRHandlerClientData) {
    if (dests == nullptr) return;
    // Raw UDP has no RTCP socket and no reports.
    if (fRTCPInstance == nullptr && fRTPSink != nullptr && fRTCPgs != nullptr) {
        fRTCPInstance = fMaster.createRTCP(fRTCPgs, fTotalBW, fMaster.fCNAME.c_str(), fRTPSink);
    }
    if (dests->isTCP) {
        if (fRTPSink != nullptr) fRTPSink->rtpInterface().addStreamSocket(dests->tcpSocketNum, dests->rtpChannelId);
        if (fRTCPInstance != nullptr) fRTCPInstance->addStreamSocket(dests->tcpSocketNum, dests->rtcpChannelId);
    } else {
        // Pushing threads read the destinations: change them under the lock.
        LibraryLock lock;
        if (fRTPgs != nullptr) fRTPgs->addDestination(dests->addr, dests->rtpPort, clientSessionId);
        if (fRTCPgs != nullptr && fRTCPgs != fRTPgs) fRTCPgs->addDestination(dests->addr, dests->rtcpPort, clientSessionId);
    }
    if (fRTCPInstance != nullptr && !dests->isTCP) {
        fRTCPInstance->setSpecificRRHandler(dests->addr, dests->rtcpPort, rtcpRRHandler, rtcpRRHandlerClientData);
    }
    if (!fAreCurrentlyPlaying && fMediaSource != nullptr && fRTPSink != nullptr) {
        fRTPSink->startPlaying(*fMediaSource, afterPlayingStreamState, this);
        fAreCurrentlyPlaying = true;
    }
}

void StreamState::pause() {
    if (fRTPSink != nullptr) {
        LibraryLock lock;
        fRTPSink->stopPlaying();
    }
    fAreCurrentlyPlaying = false;
}

// Called with the library lock held (deleteStream).
void StreamState::endPlaying(Destinations* dests, unsigned clientSessionId, bool lastClient) {
    // A client the server ends (its stream was closed) is told so, or a
    // player would wait on a silent stream for ever. The last client hears
    // the BYE of the RTCP's end instead: one BYE each.
    ServerMediaSession* session = fMaster.parentSession();
    if (!lastClient && fRTCPInstance != nullptr && session != nullptr && session->endingClients())
        fRTCPInstance->sendByeTo(dests->isTCP, dests->tcpSocketNum, dests->rtcpChannelId, dests->addr, dests->rtcpPort);
    // RTCP sharing the RTP socket keeps that destination too; pushes can
    // reach the client only until the state is deleted, a moment later.
    bool keepRTCP = lastClient && fRTCPInstance != nullptr;
    if (dests->isTCP) {
        if (fRTPSink != nullptr) fRTPSink->rtpInterface().removeStreamSocket(dests->tcpSocketNum, dests->rtpChannelId);
        if (fRTCPInstance != nullptr && !keepRTCP) fRTCPInstance->removeStreamSocket(dests->tcpSocketNum, dests->rtcpChannelId);
    } else {
        if (fRTPgs != nullptr && !(keepRTCP && fRTCPgs == fRTPgs)) fRTPgs->removeDestinations(clientSessionId);
        if (fRTCPgs != nullptr && fRTCPgs != fRTPgs && !keepRTCP) fRTCPgs->removeDestinations(clientSessionId);
        // The client session goes now; its reports must not reach it.
        if (fRTCPInstance != nullptr) fRTCPInstance->unsetSpecificRRHandler(dests->addr, dests->rtcpPort);
    }
}

void StreamState::setMulticastTTL(uint8_t ttl) {
    int value = ttl;
    for (Groupsock* gs : {fRTPgs, fRTCPgs}) {
        if (gs != nullptr && gs->socketNum() >= 0) setsockopt(gs->socketNum(), IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value);
    }
}

void StreamState::afterPlayingStreamState(void* clientData) {
    StreamState* self = static_cast<StreamState*>(clientData);
    self->fAreCurrentlyPlaying = false;
}
