#include "MultiFramedRTPSink.h"

#include <cstdio>

#include "LiveLibraryHooks.h"
#include "OnDemandServerMediaSubsession.h"
#include "StreamState.h"

MultiFramedRTPSink::MultiFramedRTPSink(UsageEnvironment& env, Groupsock* rtpgs, unsigned char rtpPayloadType,
                                       unsigned rtpTimestampFrequency, const char* rtpPayloadFormatName,
                                       unsigned numChannels)
    : RTPSink(env, rtpgs, rtpPayloadType, rtpTimestampFrequency, rtpPayloadFormatName, numChannels), fOutBuf(nullptr) {
    setPacketSizes(1000, 1456);
}

// A push walks the subsession's destinations from another thread and calls
// into each sink: the sink must be off that list before the first of its
// destructors runs, not only by the time the last one does.
void MultiFramedRTPSink::aboutToClose() {
    LibraryLock lock;
    OnDemandServerMediaSubsession* subsession = owningSubsession();
    if (subsession != nullptr) subsession->removeDestination(this);
}

MultiFramedRTPSink::~MultiFramedRTPSink() {
    {
        LibraryLock lock;
        OnDemandServerMediaSubsession* subsession = owningSubsession();
        if (subsession != nullptr) subsession->removeDestination(this);
    }
    delete fOutBuf;
}

void MultiFramedRTPSink::setPacketSizes(unsigned preferredPacketSize, unsigned maxPacketSize) {
    if (preferredPacketSize > maxPacketSize || preferredPacketSize == 0) return;
    delete fOutBuf;
    fOutBuf = new OutPacketBuffer(preferredPacketSize, maxPacketSize);
    fOurMaxPacketSize = maxPacketSize;
}

OnDemandServerMediaSubsession* MultiFramedRTPSink::owningSubsession() const {
    void* data = afterClientData();
    if (data == nullptr) return nullptr;
    if (fIsDummySink) return static_cast<OnDemandServerMediaSubsession*>(data);
    return static_cast<StreamState*>(data)->master();
}

unsigned MultiFramedRTPSink::GetHIPTS() {
    OnDemandServerMediaSubsession* subsession = owningSubsession();
    return subsession != nullptr ? subsession->fHIPTS : 0;
}

Boolean MultiFramedRTPSink::IfSpecPTS() {
    OnDemandServerMediaSubsession* subsession = owningSubsession();
    return subsession != nullptr ? subsession->fSpecPTS : False;
}

bool MultiFramedRTPSink::continuePlaying() {
    LibraryLock lock;
    OnDemandServerMediaSubsession* subsession = owningSubsession();
    if (subsession != nullptr) subsession->addDestination(this);
    return true;
}

void MultiFramedRTPSink::stopPlaying() {
    fOutBuf->resetPacketStart();
    fOutBuf->resetOffset();
    fOutBuf->resetOverflowData();
    MediaSink::stopPlaying();
}

Boolean MultiFramedRTPSink::frameCanAppearAfterPacketStart(unsigned char const*, unsigned) const {
    // A push delivers one frame; nothing may wait for a second one.
    return False;
}

unsigned MultiFramedRTPSink::computeOverflowForNewFrame(unsigned newFrameSize) const {
    return fOutBuf->numOverflowBytes(newFrameSize);
}

void MultiFramedRTPSink::setMarkerBit() {
    unsigned rtpHdr = fOutBuf->extractWord(0);
    rtpHdr |= 0x00800000;
    fOutBuf->insertWord(rtpHdr, 0);
}

void MultiFramedRTPSink::setTimestamp(struct timeval framePresentationTime, Boolean raw) {
    fCurrentTimestamp = convertToRTPTimestamp(framePresentationTime, raw);
    fOutBuf->insertWord(fCurrentTimestamp, fTimestampPosition);
    noteTimestampSent(fCurrentTimestamp);
}

void MultiFramedRTPSink::setSpecialHeaderWord(unsigned word, unsigned wordPosition) {
    fOutBuf->insertWord(word, fSpecialHeaderPosition + 4 * wordPosition);
}

void MultiFramedRTPSink::setSpecialHeaderBytes(unsigned char const* bytes, unsigned numBytes, unsigned bytePosition) {
    fOutBuf->insert(bytes, numBytes, fSpecialHeaderPosition + bytePosition);
}

void MultiFramedRTPSink::doSpecialFrameHandling(unsigned, unsigned char*, unsigned, struct timeval, unsigned) {
    if (isFirstFrameInPacket()) {
        unsigned p = GetHIPTS();
        struct timeval tv {
            static_cast<time_t>(p / 1000), static_cast<suseconds_t>((p % 1000) * 1000)
        };
        setTimestamp(tv, False);
    }
}

void MultiFramedRTPSink::buildAndSendPacket(Boolean isFirstPacket) {
    fIsFirstPacket = isFirstPacket;
    fReadThisPush = false;
    // A loop rather than live recursion: a key frame is hundreds of packets.
    do {
        fContinue = false;
        unsigned rtpHdr = 0x80000000;
        rtpHdr |= (fRTPPayloadType << 16);
        rtpHdr |= fSeqNo;
        fOutBuf->enqueueWord(rtpHdr);
        fTimestampPosition = fOutBuf->curPacketSize();
        fOutBuf->skipBytes(4);
        fOutBuf->enqueueWord(SSRC());
        fSpecialHeaderPosition = fOutBuf->curPacketSize();
        fSpecialHeaderSize = specialHeaderSize();
        fOutBuf->skipBytes(fSpecialHeaderSize);
        fTotalFrameSpecificHeaderSizes = 0;
        fNoFramesLeft = false;
        fNumFramesUsedSoFar = 0;
        packFrame();
        fIsFirstPacket = false;
    } while (fContinue);
}

void MultiFramedRTPSink::packFrame() {
    fCurFrameSpecificHeaderPosition = fOutBuf->curPacketSize();
    fCurFrameSpecificHeaderSize = frameSpecificHeaderSize();
    fOutBuf->skipBytes(fCurFrameSpecificHeaderSize);
    fTotalFrameSpecificHeaderSizes += fCurFrameSpecificHeaderSize;

    if (fOutBuf->haveOverflowData()) {
        unsigned frameSize = fOutBuf->overflowDataSize();
        struct timeval presentationTime = fOutBuf->overflowPresentationTime();
        unsigned durationInMicroseconds = fOutBuf->overflowDurationInMicroseconds();
        fOutBuf->useOverflowData();
        afterGettingFrame1(frameSize, 0, presentationTime, durationInMicroseconds);
        return;
    }
    if (fSource == nullptr) {
        // Stopped sink still listed (between the two locked steps of its
        // destruction): nothing to send, and the half-built packet is dropped.
        fOutBuf->resetPacketStart();
        fOutBuf->resetOffset();
        return;
    }
    fReadThisPush = true;
    fSource->getNextFrame(fOutBuf->curPtr(), fOutBuf->totalBytesAvailable(), afterGettingFrame, this, ourHandleClosure,
                          this);
    if (fSource != nullptr && fSource->isCurrentlyAwaitingData()) {
        // Nothing delivered for this push: abandon the read so that the next
        // push starts a fresh one, and drop the half-built packet.
        fSource->stopGettingFrames();
        fOutBuf->resetPacketStart();
        fOutBuf->resetOffset();
        fContinue = false;
    }
}

void MultiFramedRTPSink::afterGettingFrame(void* clientData, unsigned numBytesRead, unsigned numTruncatedBytes,
                                           struct timeval presentationTime, unsigned durationInMicroseconds) {
    static_cast<MultiFramedRTPSink*>(clientData)
        ->afterGettingFrame1(numBytesRead, numTruncatedBytes, presentationTime, durationInMicroseconds);
}

void MultiFramedRTPSink::afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes,
                                            struct timeval presentationTime, unsigned durationInMicroseconds) {
    if (numTruncatedBytes > 0) {
        unsigned const bufferSize = fOutBuf->totalBytesAvailable();
        envir() << "MultiFramedRTPSink::afterGettingFrame1(): The input frame data was too large for our buffer size ("
                << bufferSize << ").  " << numTruncatedBytes
                << " bytes of trailing data was dropped!  Correct this by increasing \"OutPacketBuffer::maxSize\" to at least "
                << OutPacketBuffer::maxSize + numTruncatedBytes << ", *before* creating this 'RTPSink'.  (Current value is "
                << OutPacketBuffer::maxSize << ".)\n";
    }
    unsigned curFragmentationOffset = fCurFragmentationOffset;
    unsigned numFrameBytesToUse = frameSize;
    unsigned overflowBytes = 0;

    if (fOutBuf->wouldOverflow(frameSize)) {
        if (fOutBuf->isTooBigForAPacket(frameSize) && (fNumFramesUsedSoFar == 0 || allowFragmentationAfterStart())) {
            overflowBytes = computeOverflowForNewFrame(frameSize);
            numFrameBytesToUse -= overflowBytes;
            fCurFragmentationOffset += numFrameBytesToUse;
        } else {
            overflowBytes = frameSize;
            numFrameBytesToUse = 0;
        }
        fOutBuf->setOverflowData(fOutBuf->curPacketSize() + numFrameBytesToUse, overflowBytes, presentationTime,
                                 durationInMicroseconds);
    }
    if (numFrameBytesToUse == 0 && frameSize > 0) {
        sendPacketIfNecessary();
        return;
    }

    unsigned char* frameStart = fOutBuf->curPtr();
    fOutBuf->increment(numFrameBytesToUse);
    doSpecialFrameHandling(curFragmentationOffset, frameStart, numFrameBytesToUse, presentationTime, overflowBytes);
    ++fNumFramesUsedSoFar;
    if (overflowBytes == 0) fCurFragmentationOffset = 0;
    fPreviousFrameEndedFragmentation = overflowBytes == 0 && curFragmentationOffset > 0;
    sendPacketIfNecessary();
}

void MultiFramedRTPSink::ourHandleClosure(void* clientData) {
    MultiFramedRTPSink* sink = static_cast<MultiFramedRTPSink*>(clientData);
    sink->fNoFramesLeft = true;
    sink->sendPacketIfNecessary();
}

void MultiFramedRTPSink::sendPacketIfNecessary() {
    if (fNumFramesUsedSoFar > 0) {
        // The packets of one access unit leave together; the last one flushes.
        fRTPInterface.sendPacket(fOutBuf->packet(), fOutBuf->curPacketSize(), !fAccessUnitDone);
        ++fPacketCount;
        fTotalOctetCount += fOutBuf->curPacketSize();
        fOctetCount += fOutBuf->curPacketSize() - 12 - fSpecialHeaderSize - fTotalFrameSpecificHeaderSizes;
        ++fSeqNo;
    }
    if (fOutBuf->haveOverflowData() && fOutBuf->totalBytesAvailable() > fOutBuf->totalBufferSize() / 2) {
        unsigned newPacketStart =
            fOutBuf->curPacketSize() - (12 + fSpecialHeaderSize + frameSpecificHeaderSize());
        fOutBuf->adjustPacketStart(newPacketStart);
    } else {
        fOutBuf->resetPacketStart();
    }
    fOutBuf->resetOffset();
    fNumFramesUsedSoFar = 0;

    if (fNoFramesLeft) {
        fContinue = false;
        onSourceClosure();
    } else if (fAccessUnitDone && fReadThisPush) {
        fContinue = false;
    } else {
        // More of this frame to go (or the previous push's rest went first).
        fContinue = true;
    }
}
