#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>

#include "Boolean.h"
#include "Groupsock.h"
#include "MediaSink.h"
#include "RTPInterface.h"

// Sink that sends RTP. Timestamps come from the presentation time the
// pusher handed over with the frame (GetHIPTS, in milliseconds).
class RTPSink : public MediaSink {
public:
    // Set only on the sink that builds a stream's SDP description: its
    // after-playing client data is then the subsession itself.
    Boolean fIsDummySink = False;

    Groupsock& groupsockBeingUsed() const { return *fRTPInterface.gs(); }
    RTPInterface& rtpInterface() { return fRTPInterface; }

    unsigned char rtpPayloadType() const { return fRTPPayloadType; }
    unsigned rtpTimestampFrequency() const { return fTimestampFrequency; }
    const char* rtpPayloadFormatName() const { return fRTPPayloadFormatName.c_str(); }
    unsigned numChannels() const { return fNumChannels; }

    virtual const char* sdpMediaType() const;
    std::string rtpmapLine() const;
    virtual const char* auxSDPLine();
    virtual unsigned GetHIPTS();
    virtual Boolean IfSpecPTS();

    uint16_t currentSeqNo() const { return fSeqNo; }
    uint32_t SSRC() const { return fSSRC; }
    uint32_t presetNextTimestamp();
    uint32_t convertToRTPTimestamp(struct timeval tv, Boolean raw);
    unsigned packetCount() const { return fPacketCount; }
    unsigned octetCount() const { return fOctetCount; }
    unsigned estimatedBitrate() const { return fEstimatedBitrate; }
    void setEstimatedBitrate(unsigned kbps) { fEstimatedBitrate = kbps; }

    // The RTP time of "now", extrapolated from the last timestamp sent, so
    // that a sender report agrees with the data packets (0: nothing sent yet).
    bool rtpTimeNow(uint32_t& rtpTime) const;

    bool isRTPSink() const { return true; }

protected:
    RTPSink(UsageEnvironment& environment, Groupsock* rtpgs, unsigned char rtpPayloadType, uint32_t rtpTimestampFrequency,
            const char* rtpPayloadFormatName, unsigned numChannels);
    ~RTPSink() override;

    void noteTimestampSent(uint32_t timestamp);

    RTPInterface fRTPInterface;
    unsigned char fRTPPayloadType;
    unsigned fPacketCount = 0, fOctetCount = 0, fTotalOctetCount = 0;
    uint32_t fCurrentTimestamp = 0;
    uint16_t fSeqNo;

private:
    uint32_t fSSRC, fTimestampBase;
    unsigned fTimestampFrequency;
    bool fNextTimestampHasBeenPreset = false;
    std::string fRTPPayloadFormatName;
    unsigned fNumChannels;
    unsigned fEstimatedBitrate = 0;
    bool fHaveSentTimestamp = false;
    uint32_t fLastSentTimestamp = 0;
    int64_t fLastSentWallUs = 0;
};

uint32_t our_random32();
int64_t liveMonotonicUs();
