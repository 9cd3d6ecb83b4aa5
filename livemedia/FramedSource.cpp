#include "FramedSource.h"

void FramedSource::getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingCallback,
                                void* afterGettingClientData, onCloseFunc* onClose, void* onCloseClientData) {
    // A read left pending by a push that delivered nothing was abandoned by
    // its reader; the new request simply replaces it.
    fTo = to;
    fMaxSize = maxSize;
    fNumTruncatedBytes = 0;
    fDurationInMicroseconds = 0;
    fAfterGettingFunc = afterGettingCallback;
    fAfterGettingClientData = afterGettingClientData;
    fOnCloseFunc = onClose;
    fOnCloseClientData = onCloseClientData;
    fIsCurrentlyAwaitingData = true;
    doGetNextFrame();
}

void FramedSource::afterGetting(FramedSource* source) {
    source->fIsCurrentlyAwaitingData = false;
    if (source->fAfterGettingFunc != nullptr) {
        source->fAfterGettingFunc(source->fAfterGettingClientData, source->fFrameSize, source->fNumTruncatedBytes,
                                  source->fPresentationTime, source->fDurationInMicroseconds);
    }
}

void FramedSource::handleClosure(void* clientData) { static_cast<FramedSource*>(clientData)->handleClosure(); }

void FramedSource::handleClosure() {
    fIsCurrentlyAwaitingData = false;
    if (fOnCloseFunc != nullptr) fOnCloseFunc(fOnCloseClientData);
}

void FramedSource::stopGettingFrames() {
    fIsCurrentlyAwaitingData = false;
    doStopGettingFrames();
}
