#pragma once

#include <cstdint>

#include "TaskScheduler.h"

class FramedSource;
class Groupsock;
class OnDemandServerMediaSubsession;
class RTCPInstance;
class RTPSink;

// Where one client's stream goes: a UDP address and ports, or channels on
// its RTSP connection.
struct Destinations {
    bool isTCP;
    uint32_t addr;
    uint16_t rtpPort, rtcpPort;
    int tcpSocketNum;
    unsigned char rtpChannelId, rtcpChannelId;
};

// The source, RTP sink and RTCP of one subsession, shared by all its clients
// when the first source is reused.
class StreamState {
public:
    StreamState(OnDemandServerMediaSubsession& master, uint16_t serverRTPPort, uint16_t serverRTCPPort,
                RTPSink* rtpSink, unsigned totalBW, FramedSource* mediaSource, Groupsock* rtpGS, Groupsock* rtcpGS);
    ~StreamState();
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;

    void startPlaying(Destinations* dests, unsigned clientSessionId, TaskFunc* rtcpRRHandler, void* rtcpRRHandlerClientData);
    void pause();
    // lastClient: the state goes right after this (its last reference);
    // its RTCP then keeps the client's destination for the BYE it sends
    // when destroyed.
    void endPlaying(Destinations* dests, unsigned clientSessionId, bool lastClient = false);

    unsigned& referenceCount() { return fReferenceCount; }
    OnDemandServerMediaSubsession* master() const { return &fMaster; }
    uint16_t serverRTPPort() const { return fServerRTPPort; }
    uint16_t serverRTCPPort() const { return fServerRTCPPort; }
    RTPSink* rtpSink() const { return fRTPSink; }
    RTCPInstance* rtcpInstance() const { return fRTCPInstance; }
    FramedSource* mediaSource() const { return fMediaSource; }
    void setMulticastTTL(uint8_t ttl);

private:
    static void afterPlayingStreamState(void* clientData);
    void reclaim();

    OnDemandServerMediaSubsession& fMaster;
    bool fAreCurrentlyPlaying = false;
    unsigned fReferenceCount = 1;
    uint16_t fServerRTPPort, fServerRTCPPort;
    RTPSink* fRTPSink;
    unsigned fTotalBW;
    RTCPInstance* fRTCPInstance = nullptr;
    FramedSource* fMediaSource;
    Groupsock* fRTPgs;
    Groupsock* fRTCPgs;
};
