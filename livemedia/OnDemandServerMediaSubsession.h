#pragma once

#include <map>
#include <string>

#include "Boolean.h"
#include "ServerMediaSubsession.h"
#include "destRTPSink.h"

class FramedSource;
class Groupsock;
class RTCPInstance;
class RTPSink;
class StreamState;
struct Destinations;

// A track whose source and sink are made when a client sets it up. Pushed
// frames reach the sinks through the destination list: sinks join when they
// start playing and leave when destroyed; every change and every walk of the
// list happens under the library lock.
class OnDemandServerMediaSubsession : public ServerMediaSubsession {
public:
    unsigned fHIPTS = 0;           // pushed presentation time (ms) of the frame being pushed
    Boolean fSpecPTS = False;      // use that time raw for the RTP timestamp
    destRTPSink* fDestRTPSinks = nullptr;

    void addDestination(RTPSink* sink);
    void removeDestination(RTPSink* sink);
    static void removeDestinationFrom(destRTPSink*& link, RTPSink* sink);
    void removeAllDestinations();

    const char* sdpLines() override;
    void getStreamParameters(unsigned clientSessionId, uint32_t clientAddress, uint16_t const& clientRTPPort,
                             uint16_t const& clientRTCPPort, int tcpSocketNum, unsigned char rtpChannelId,
                             unsigned char rtcpChannelId, uint32_t& destinationAddress, uint8_t& destinationTTL,
                             bool& isMulticast, uint16_t& serverRTPPort, uint16_t& serverRTCPPort,
                             void*& streamToken) override;
    void startStream(unsigned clientSessionId, void* streamToken, TaskFunc* rtcpRRHandler,
                     void* rtcpRRHandlerClientData, unsigned short& rtpSeqNum, unsigned& rtpTimestamp) override;
    void pauseStream(unsigned clientSessionId, void* streamToken) override;
    void deleteStream(unsigned clientSessionId, void*& streamToken) override;

    virtual void DoPushStream();
    virtual int GetStreamType();
    virtual const char* getAuxSDPLine(RTPSink* rtpSink, FramedSource* inputSource);
    virtual void closeStreamSource(FramedSource* inputSource);
    virtual FramedSource* createNewStreamSource(unsigned clientSessionId, unsigned& estBitrate) = 0;
    virtual RTPSink* createNewRTPSink(Groupsock* rtpGroupsock, unsigned char rtpPayloadTypeIfDynamic,
                                      FramedSource* inputSource) = 0;
    virtual Groupsock* createGroupsock(uint16_t port);
    virtual RTCPInstance* createRTCP(Groupsock* RTCPgs, unsigned totSessionBW, const char* cname, RTPSink* sink);

    // Send buffer of every RTP socket, whatever the stream's bit rate.
    static constexpr unsigned kRTPSendBufferSize = 5120000;

protected:
    OnDemandServerMediaSubsession(UsageEnvironment& environment, bool reuseFirst, uint16_t initialPortNum = 6970,
                                  bool multiplexRTCPWithRTP = false);
    ~OnDemandServerMediaSubsession() override;

private:
    friend class StreamState;
    void setSDPLinesFromRTPSink(RTPSink* rtpSink, FramedSource* inputSource, unsigned estBitrate);

    bool fReuseFirstSource;
    uint16_t fInitialPortNum;
    bool fMultiplexRTCPWithRTP;
    void* fLastStreamToken = nullptr;     // the RTP stream state all RTP clients share
    void* fLastRawStreamToken = nullptr;  // the raw UDP one
    uint32_t fMulticastAddress = 0;  // this track's group, chosen at its first multicast SETUP
    uint16_t fMulticastRTPPort = 0;
    std::map<unsigned, Destinations*> fDestinationsHashTable;
    std::string fSDPLines;
    bool fSDPLinesProvisional = false;
    std::string fCNAME;
};
