#pragma once

#include <sys/time.h>

#include "Medium.h"

// A source that hands out discrete frames on request. Delivery may happen
// inside the request (pushed frames) or later on the event loop.
class FramedSource : public Medium {
public:
    using afterGettingFunc = void(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                  struct timeval presentationTime, unsigned durationInMicroseconds);
    using onCloseFunc = void(void* clientData);

    void getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingFunc, void* afterGettingClientData,
                      onCloseFunc* onCloseFunc, void* onCloseClientData);
    static void handleClosure(void* clientData);
    void handleClosure();
    void stopGettingFrames();

    virtual unsigned maxFrameSize() const { return 0; }
    virtual void doGetNextFrame() = 0;
    bool isSource() const override { return true; }
    bool isCurrentlyAwaitingData() const { return fIsCurrentlyAwaitingData; }

    static void afterGetting(FramedSource* source);

protected:
    explicit FramedSource(UsageEnvironment& environment) : Medium(environment) {}
    virtual void doStopGettingFrames() {}

    unsigned char* fTo = nullptr;
    unsigned fMaxSize = 0;
    unsigned fFrameSize = 0;
    unsigned fNumTruncatedBytes = 0;
    struct timeval fPresentationTime {};
    unsigned fDurationInMicroseconds = 0;

private:
    afterGettingFunc* fAfterGettingFunc = nullptr;
    void* fAfterGettingClientData = nullptr;
    onCloseFunc* fOnCloseFunc = nullptr;
    void* fOnCloseClientData = nullptr;
    bool fIsCurrentlyAwaitingData = false;
};
