#pragma once

#include "MultiFramedRTPSink.h"

// Raw UDP delivery ("RAW/RAW/UDP"): each push sends the stream's bytes just as
// the encoder handed them over (an Annex-B access unit, an ADTS frame, A-law
// samples), without RTP headers, cut into datagrams of at most
// maxPayloadSize bytes, to every destination of its groupsock. A receiver
// that concatenates the datagrams holds the elementary stream.
//
// It joins and leaves its subsession's destination list as the RTP sinks do;
// it has no RTCP and never reads its source.
class BasicUDPSink : public MultiFramedRTPSink {
public:
    static constexpr unsigned kDefaultMaxPayloadSize = 1450;

    static BasicUDPSink* createNew(UsageEnvironment& environment, Groupsock* gs,
                                   unsigned maxPayloadSize = kDefaultMaxPayloadSize);

    void buildAndSendPacket(Boolean isFirstPacket) override;

protected:
    BasicUDPSink(UsageEnvironment& environment, Groupsock* gs, unsigned maxPayloadSize);

private:
    unsigned fMaxPayloadSize;
};
