#include "H264or5VideoRTPSink.h"

#include "H264or5Fragmenter.h"
#include "H264or5VideoStreamFramer.h"
#include "LiveLibraryHooks.h"

H264or5VideoRTPSink::H264or5VideoRTPSink(int hNumber, UsageEnvironment& env, Groupsock* RTPgs,
                                         unsigned char rtpPayloadFormat)
    : VideoRTPSink(env, RTPgs, rtpPayloadFormat, 90000, hNumber == 264 ? "H264" : "H265"), fHNumber(hNumber) {}

H264or5VideoRTPSink::~H264or5VideoRTPSink() {
    LibraryLock lock;
    fSource = fOurFragmenter;
    MultiFramedRTPSink::stopPlaying();
    Medium::close(fOurFragmenter);
    fOurFragmenter = nullptr;
    fSource = nullptr;
}

bool H264or5VideoRTPSink::continuePlaying() {
    if (fOurFragmenter == nullptr) {
        fOurFragmenter = new H264or5Fragmenter(fHNumber, envir(), fSource, H264or5Fragmenter::kInputBufferSize - 1,
                                               1456 - 12);
    } else {
        fOurFragmenter->reassignInputSource(fSource);
    }
    fSource = fOurFragmenter;
    return MultiFramedRTPSink::continuePlaying();
}

void H264or5VideoRTPSink::doSpecialFrameHandling(unsigned, unsigned char*, unsigned, struct timeval, unsigned) {
    if (fOurFragmenter != nullptr) {
        H264or5VideoStreamFramer* framerSource = static_cast<H264or5VideoStreamFramer*>(fOurFragmenter->inputSource());
        if (fOurFragmenter->lastFragmentCompletedNALUnit() && framerSource != nullptr &&
            framerSource->pictureEndMarker()) {
            setMarkerBit();
            framerSource->pictureEndMarker() = false;
            fAccessUnitDone = True;
        } else {
            fAccessUnitDone = False;
        }
    }
    unsigned p = GetHIPTS();
    struct timeval tv {
        static_cast<time_t>(p / 1000), static_cast<suseconds_t>((p % 1000) * 1000)
    };
    setTimestamp(tv, IfSpecPTS());
}

Boolean H264or5VideoRTPSink::frameCanAppearAfterPacketStart(unsigned char const*, unsigned) const { return False; }
