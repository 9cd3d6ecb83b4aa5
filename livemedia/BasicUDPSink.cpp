#include "BasicUDPSink.h"

#include "LiveLibraryHooks.h"
#include "OnDemandServerMediaSubsession.h"

BasicUDPSink* BasicUDPSink::createNew(UsageEnvironment& env, Groupsock* gs, unsigned maxPayloadSize) {
    if (gs == nullptr || maxPayloadSize == 0) return nullptr;
    return new BasicUDPSink(env, gs, maxPayloadSize);
}

// No RTP payload type or clock applies; the base needs some.
BasicUDPSink::BasicUDPSink(UsageEnvironment& env, Groupsock* gs, unsigned maxPayloadSize)
    : MultiFramedRTPSink(env, gs, 0, 90000, "RAW"), fMaxPayloadSize(maxPayloadSize) {}

// Called by the pushing thread with the library lock held.
void BasicUDPSink::buildAndSendPacket(Boolean) {
    OnDemandServerMediaSubsession* subsession = owningSubsession();
    if (subsession == nullptr || fSource == nullptr) return;
    // Only the frame of the kind being pushed is there during a push.
    bool audio = subsession->GetStreamType() == 1;
    const unsigned char* data = audio ? livePushedAudio() : livePushedFrame();
    int length = audio ? livePushedAudioLength() : livePushedFrameLength();
    if (data == nullptr || length <= 0) return;
    unsigned size = static_cast<unsigned>(length);
    for (unsigned offset = 0; offset < size; offset += fMaxPayloadSize) {
        unsigned n = size - offset < fMaxPayloadSize ? size - offset : fMaxPayloadSize;
        groupsockBeingUsed().output(data + offset, n);
        ++fPacketCount;
        fOctetCount += n;
        fTotalOctetCount += n;
    }
}
