#pragma once

#include "FramedSource.h"

// A source that reads another source. Closing the filter closes its input
// unless the input was detached first.
class FramedFilter : public FramedSource {
public:
    FramedSource* inputSource() const { return fInputSource; }
    void reassignInputSource(FramedSource* newInputSource) { fInputSource = newInputSource; }
    void detachInputSource() { fInputSource = nullptr; }

protected:
    FramedFilter(UsageEnvironment& environment, FramedSource* inputSource) : FramedSource(environment), fInputSource(inputSource) {}
    ~FramedFilter() override;
    void doStopGettingFrames() override;

    FramedSource* fInputSource;
};
