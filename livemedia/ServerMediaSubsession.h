#pragma once

#include <cstdint>
#include <string>

#include "Medium.h"
#include "TaskScheduler.h"

class ServerMediaSession;

// One track of a served stream.
class ServerMediaSubsession : public Medium {
public:
    unsigned trackNumber() const { return fTrackNumber; }
    const char* trackId();
    ServerMediaSession* parentSession() const { return fParentSession; }

    virtual const char* sdpLines() = 0;
    virtual void getStreamParameters(unsigned clientSessionId, uint32_t clientAddress, uint16_t const& clientRTPPort,
                                     uint16_t const& clientRTCPPort, int tcpSocketNum, unsigned char rtpChannelId,
                                     unsigned char rtcpChannelId, uint32_t& destinationAddress,
                                     uint8_t& destinationTTL, bool& isMulticast, uint16_t& serverRTPPort,
                                     uint16_t& serverRTCPPort, void*& streamToken) = 0;
    virtual void startStream(unsigned clientSessionId, void* streamToken, TaskFunc* rtcpRRHandler,
                             void* rtcpRRHandlerClientData, unsigned short& rtpSeqNum, unsigned& rtpTimestamp) = 0;
    virtual void pauseStream(unsigned clientSessionId, void* streamToken);
    virtual void deleteStream(unsigned clientSessionId, void*& streamToken);
    virtual float duration() const { return 0.0f; }

protected:
    explicit ServerMediaSubsession(UsageEnvironment& environment) : Medium(environment) {}
    std::string rangeSDPLine() const;

private:
    friend class ServerMediaSession;
    ServerMediaSession* fParentSession = nullptr;
    unsigned fTrackNumber = 0;
    std::string fTrackId;
};
