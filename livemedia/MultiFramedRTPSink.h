#pragma once

#include "OutPacketBuffer.h"
#include "RTPSink.h"

class OnDemandServerMediaSubsession;

// RTP sink fed by pushes: it registers with its subsession when it starts
// playing, and each push builds and sends the pushed frame's packets back to
// back in the pushing thread (which holds the library lock).
class MultiFramedRTPSink : public RTPSink {
public:
    // Builds and sends packets until the pushed frame is out.
    virtual void buildAndSendPacket(Boolean isFirstPacket);

    unsigned GetHIPTS() override;
    Boolean IfSpecPTS() override;

    Boolean fFirstPush = True;
    Boolean fAccessUnitDone = True;

    void setPacketSizes(unsigned preferredPacketSize, unsigned maxPacketSize);

    // The subsession whose destination list this sink joins (null before start).
    OnDemandServerMediaSubsession* owningSubsession() const;

protected:
    MultiFramedRTPSink(UsageEnvironment& environment, Groupsock* rtpgs, unsigned char rtpPayloadType,
                       unsigned rtpTimestampFrequency, const char* rtpPayloadFormatName, unsigned numChannels = 1);
    ~MultiFramedRTPSink() override;

    virtual void doSpecialFrameHandling(unsigned fragmentationOffset, unsigned char* frameStart,
                                        unsigned numBytesInFrame, struct timeval framePresentationTime,
                                        unsigned numRemainingBytes);
    virtual Boolean allowFragmentationAfterStart() const { return False; }
    virtual Boolean allowOtherFramesAfterLastFragment() const { return False; }
    virtual Boolean frameCanAppearAfterPacketStart(unsigned char const* frameStart, unsigned numBytesInFrame) const;
    virtual unsigned specialHeaderSize() const { return 0; }
    virtual unsigned frameSpecificHeaderSize() const { return 0; }
    virtual unsigned computeOverflowForNewFrame(unsigned newFrameSize) const;

    bool continuePlaying() override;
    void stopPlaying() override;
    void aboutToClose() override;

    void setMarkerBit();
    void setTimestamp(struct timeval framePresentationTime, Boolean raw = False);
    void setSpecialHeaderWord(unsigned word, unsigned wordPosition = 0);
    void setSpecialHeaderBytes(unsigned char const* bytes, unsigned numBytes, unsigned bytePosition = 0);
    bool isFirstPacket() const { return fIsFirstPacket; }
    bool isFirstFrameInPacket() const { return fNumFramesUsedSoFar == 0; }
    unsigned curFragmentationOffset() const { return fCurFragmentationOffset; }

    OutPacketBuffer* fOutBuf;

private:
    void packFrame();
    static void afterGettingFrame(void* clientData, unsigned numBytesRead, unsigned numTruncatedBytes,
                                  struct timeval presentationTime, unsigned durationInMicroseconds);
    void afterGettingFrame1(unsigned numBytesRead, unsigned numTruncatedBytes, struct timeval presentationTime,
                            unsigned durationInMicroseconds);
    static void ourHandleClosure(void* clientData);
    void sendPacketIfNecessary();

    bool fNoFramesLeft = false;
    bool fContinue = false;
    bool fReadThisPush = false;
    unsigned fNumFramesUsedSoFar = 0;
    unsigned fCurFragmentationOffset = 0;
    bool fPreviousFrameEndedFragmentation = false;
    bool fIsFirstPacket = true;
    unsigned fSpecialHeaderPosition = 0, fSpecialHeaderSize = 0, fCurFrameSpecificHeaderPosition = 0,
             fCurFrameSpecificHeaderSize = 0, fTotalFrameSpecificHeaderSizes = 0;
    unsigned fTimestampPosition = 0;
    unsigned fOurMaxPacketSize = 1456;
};
