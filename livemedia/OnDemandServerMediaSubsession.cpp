#include "OnDemandServerMediaSubsession.h"

#include <arpa/inet.h>

#include <unistd.h>

#include <cstdio>

#include "BasicUDPSink.h"
#include "FramedSource.h"
#include "Groupsock.h"
#include "GroupsockHelper.h"
#include "LiveLibraryHooks.h"
#include "RTCPInstance.h"
#include "RTPSink.h"
#include "StreamState.h"

OnDemandServerMediaSubsession::OnDemandServerMediaSubsession(UsageEnvironment& env, bool reuseFirstSource,
                                                             uint16_t initialPortNum, bool multiplexRTCPWithRTP)
    : ServerMediaSubsession(env),
      fReuseFirstSource(reuseFirstSource),
      fInitialPortNum(initialPortNum),
      fMultiplexRTCPWithRTP(multiplexRTCPWithRTP) {
    if (!fMultiplexRTCPWithRTP && (fInitialPortNum & 1) != 0) ++fInitialPortNum;
    char host[100] = "";
    gethostname(host, sizeof host - 1);
    fCNAME = host;
}

OnDemandServerMediaSubsession::~OnDemandServerMediaSubsession() {
    for (auto& d : fDestinationsHashTable) delete d.second;
}

void OnDemandServerMediaSubsession::addDestination(RTPSink* sink) {
    for (destRTPSink* d = fDestRTPSinks; d != nullptr; d = d->fNext) {
        if (d->fRTPSink == sink) return;
    }
    fDestRTPSinks = new destRTPSink(sink, fDestRTPSinks);
}

void OnDemandServerMediaSubsession::removeDestination(RTPSink* sink) { removeDestinationFrom(fDestRTPSinks, sink); }

void OnDemandServerMediaSubsession::removeDestinationFrom(destRTPSink*& link, RTPSink* sink) {
    destRTPSink** cur = &link;
    while (*cur != nullptr) {
        destRTPSink* node = *cur;
        if (node->fRTPSink != sink) {
            cur = &node->fNext;
            continue;
        }
        destRTPSink* next = node->fNext;
        node->fNext = nullptr;
        delete node;
        *cur = next;
    }
}

void OnDemandServerMediaSubsession::removeAllDestinations() {
    delete fDestRTPSinks;
    fDestRTPSinks = nullptr;
}

void OnDemandServerMediaSubsession::DoPushStream() { printf("%s i am virtual:DoPushStream\n", liveLogPrefix()); }

int OnDemandServerMediaSubsession::GetStreamType() {
    printf("%s i am virtual:GetStreamType\n", liveLogPrefix());
    return 0;
}

const char* OnDemandServerMediaSubsession::getAuxSDPLine(RTPSink* rtpSink, FramedSource*) {
    return rtpSink == nullptr ? nullptr : rtpSink->auxSDPLine();
}

void OnDemandServerMediaSubsession::closeStreamSource(FramedSource* inputSource) { Medium::close(inputSource); }

Groupsock* OnDemandServerMediaSubsession::createGroupsock(uint16_t port) { return new Groupsock(envir(), port); }

RTCPInstance* OnDemandServerMediaSubsession::createRTCP(Groupsock* RTCPgs, unsigned totSessionBW, const char* cname,
                                                        RTPSink* sink) {
    return RTCPInstance::createNew(envir(), RTCPgs, totSessionBW, cname, sink);
}

const char* OnDemandServerMediaSubsession::sdpLines() {
    // Lines built without the stream's parameter sets are built again next time.
    if (fSDPLines.empty() || fSDPLinesProvisional) {
        unsigned estBitrate = 0;
        FramedSource* inputSource = createNewStreamSource(0, estBitrate);
        if (inputSource == nullptr) return nullptr;
        Groupsock* dummyGroupsock = createGroupsock(0);
        unsigned char rtpPayloadType = static_cast<unsigned char>(96 + trackNumber() - 1);
        RTPSink* dummyRTPSink = createNewRTPSink(dummyGroupsock, rtpPayloadType, inputSource);
        if (dummyRTPSink != nullptr) {
            if (dummyRTPSink->estimatedBitrate() > 0) estBitrate = dummyRTPSink->estimatedBitrate();
            dummyRTPSink->fIsDummySink = True;
            setSDPLinesFromRTPSink(dummyRTPSink, inputSource, estBitrate);
            Medium::close(dummyRTPSink);
        }
        delete dummyGroupsock;
        closeStreamSource(inputSource);
    }
    return fSDPLines.empty() ? nullptr : fSDPLines.c_str();
}

void OnDemandServerMediaSubsession::setSDPLinesFromRTPSink(RTPSink* rtpSink, FramedSource* inputSource,
                                                           unsigned estBitrate) {
    const char* auxSDPLine = getAuxSDPLine(rtpSink, inputSource);
    std::string aux = auxSDPLine ? auxSDPLine : "";
    fSDPLinesProvisional = auxSDPLine == nullptr;
    char head[300];
    snprintf(head, sizeof head,
             "m=%s 0 RTP/AVP %d\r\n"
             "c=IN IP4 0.0.0.0\r\n"
             "b=AS:%u\r\n",
             rtpSink->sdpMediaType(), rtpSink->rtpPayloadType(), estBitrate);
    fSDPLines = head + rtpSink->rtpmapLine() + rangeSDPLine() + aux + "a=control:" + trackId() + "\r\n";
}

void OnDemandServerMediaSubsession::getStreamParameters(unsigned clientSessionId, uint32_t clientAddress,
                                                        uint16_t const& clientRTPPort, uint16_t const& clientRTCPPort,
                                                        int tcpSocketNum, unsigned char rtpChannelId,
                                                        unsigned char rtcpChannelId, uint32_t& destinationAddress,
                                                        uint8_t& destinationTTL, bool& isMulticast,
                                                        uint16_t& serverRTPPort, uint16_t& serverRTCPPort,
                                                        void*& streamToken) {
    // Media goes to the client that asked, or to this track's own group: a
    // destination named in the request could point the stream at any host.
    destinationAddress = clientAddress;
    // A unicast UDP client without an RTCP port asked for raw UDP. It gets a
    // stream state of its own kind: a shared RTP one would send it RTP.
    bool rawUDP = tcpSocketNum < 0 && !isMulticast && clientRTCPPort == 0;
    void*& lastStreamToken = rawUDP ? fLastRawStreamToken : fLastStreamToken;
    if (lastStreamToken != nullptr && fReuseFirstSource) {
        StreamState* state = static_cast<StreamState*>(lastStreamToken);
        serverRTPPort = state->serverRTPPort();
        serverRTCPPort = state->serverRTCPPort();
        ++state->referenceCount();
        streamToken = lastStreamToken;
    } else {
        unsigned streamBitrate = 0;
        FramedSource* mediaSource = createNewStreamSource(clientSessionId, streamBitrate);
        RTPSink* rtpSink = nullptr;
        Groupsock* rtpGroupsock = nullptr;
        Groupsock* rtcpGroupsock = nullptr;
        bool separateRTCP = !rawUDP && !fMultiplexRTCPWithRTP;
        if (mediaSource != nullptr) {
            // Even port for RTP, the next one for RTCP; step on when taken.
            for (uint32_t port = fInitialPortNum; port < 65534; port += separateRTCP ? 2 : 1) {
                rtpGroupsock = createGroupsock(static_cast<uint16_t>(port));
                if (rtpGroupsock->socketNum() < 0) {
                    delete rtpGroupsock;
                    rtpGroupsock = nullptr;
                    continue;
                }
                if (rawUDP) {
                    rtcpGroupsock = nullptr;
                } else if (fMultiplexRTCPWithRTP) {
                    rtcpGroupsock = rtpGroupsock;
                } else {
                    rtcpGroupsock = createGroupsock(static_cast<uint16_t>(port + 1));
                    if (rtcpGroupsock->socketNum() < 0) {
                        delete rtpGroupsock;
                        delete rtcpGroupsock;
                        rtpGroupsock = rtcpGroupsock = nullptr;
                        continue;
                    }
                }
                serverRTPPort = static_cast<uint16_t>(port);
                serverRTCPPort = rawUDP ? 0 : separateRTCP ? static_cast<uint16_t>(port + 1) : serverRTPPort;
                break;
            }
            if (rtpGroupsock != nullptr) {
                unsigned char rtpPayloadType = static_cast<unsigned char>(96 + trackNumber() - 1);
                rtpSink = rawUDP ? BasicUDPSink::createNew(envir(), rtpGroupsock)
                                 : createNewRTPSink(rtpGroupsock, rtpPayloadType, mediaSource);
                if (rtpSink != nullptr && rtpSink->estimatedBitrate() > 0) streamBitrate = rtpSink->estimatedBitrate();
                increaseSendBufferTo(envir(), rtpGroupsock->socketNum(), kRTPSendBufferSize);
            }
        }
        if (rtpSink == nullptr) {
            // SETUP of this track fails: nothing of it may stay behind.
            delete rtpGroupsock;
            if (rtcpGroupsock != rtpGroupsock) delete rtcpGroupsock;
            closeStreamSource(mediaSource);
            streamToken = nullptr;
            return;
        }
        streamToken = lastStreamToken = new StreamState(*this, serverRTPPort, serverRTCPPort, rtpSink, streamBitrate,
                                                        mediaSource, rtpGroupsock, rtcpGroupsock);
    }

    uint16_t destRTPPort = clientRTPPort, destRTCPPort = clientRTCPPort;
    if (isMulticast && tcpSocketNum < 0) {
        // Every multicast client of the track receives the same packets on
        // its group, at ports of its own: the server's sockets hold their
        // ports, and a receiver on the same host must be able to bind them.
        if (fMulticastAddress == 0) {
            uint32_t r = our_random32();
            unsigned last = 1 + (r & 0xFF) % 254;
            fMulticastAddress = htonl((232u << 24) | (((r >> 8) & 0xFFFF) << 8) | last);
            fMulticastRTPPort = static_cast<uint16_t>(40000 + 2 * (our_random32() % 10000));
        }
        StreamState* state = static_cast<StreamState*>(streamToken);
        destinationAddress = fMulticastAddress;
        destinationTTL = 255;
        destRTPPort = fMulticastRTPPort;
        destRTCPPort = fMultiplexRTCPWithRTP ? fMulticastRTPPort : static_cast<uint16_t>(fMulticastRTPPort + 1);
        serverRTPPort = destRTPPort;
        serverRTCPPort = destRTCPPort;
        state->setMulticastTTL(destinationTTL);
    } else {
        isMulticast = false;
    }

    Destinations* destinations = new Destinations{tcpSocketNum >= 0, destinationAddress, destRTPPort, destRTCPPort,
                                                  tcpSocketNum, rtpChannelId, rtcpChannelId};
    auto old = fDestinationsHashTable.find(clientSessionId);
    if (old != fDestinationsHashTable.end()) delete old->second;
    fDestinationsHashTable[clientSessionId] = destinations;
}

void OnDemandServerMediaSubsession::startStream(unsigned clientSessionId, void* streamToken, TaskFunc* rtcpRRHandler,
                                                void* rtcpRRHandlerClientData, unsigned short& rtpSeqNum,
                                                unsigned& rtpTimestamp) {
    StreamState* streamState = static_cast<StreamState*>(streamToken);
    auto it = fDestinationsHashTable.find(clientSessionId);
    if (streamState == nullptr || it == fDestinationsHashTable.end()) return;
    streamState->startPlaying(it->second, clientSessionId, rtcpRRHandler, rtcpRRHandlerClientData);
    RTPSink* rtpSink = streamState->rtpSink();
    if (rtpSink != nullptr) {
        // Between two pushes, never in the middle of one.
        LibraryLock lock;
        rtpSeqNum = rtpSink->currentSeqNo();
        rtpTimestamp = rtpSink->presetNextTimestamp();
    }
}

void OnDemandServerMediaSubsession::pauseStream(unsigned, void* streamToken) {
    // A shared source cannot be paused for one of its clients.
    if (fReuseFirstSource) return;
    StreamState* streamState = static_cast<StreamState*>(streamToken);
    if (streamState != nullptr) streamState->pause();
}

void OnDemandServerMediaSubsession::deleteStream(unsigned clientSessionId, void*& streamToken) {
    StreamState* streamState = static_cast<StreamState*>(streamToken);
    Destinations* destinations = nullptr;
    {
        LibraryLock lock;
        auto it = fDestinationsHashTable.find(clientSessionId);
        if (it != fDestinationsHashTable.end()) {
            destinations = it->second;
            fDestinationsHashTable.erase(it);
            // The last reference: the state is deleted below, and its
            // RTCP's BYE goes to this client.
            if (streamState != nullptr)
                streamState->endPlaying(destinations, clientSessionId, streamState->referenceCount() <= 1);
        }
    }
    // Outside the lock: destroying the sink and RTCP takes it again.
    if (streamState != nullptr) {
        if (streamState->referenceCount() > 0) --streamState->referenceCount();
        if (streamState->referenceCount() == 0) {
            delete streamState;
            streamToken = nullptr;
        }
    }
    delete destinations;
}
