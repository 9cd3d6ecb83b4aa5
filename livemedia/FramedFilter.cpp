#include "FramedFilter.h"

FramedFilter::~FramedFilter() { Medium::close(fInputSource); }

void FramedFilter::doStopGettingFrames() {
    if (fInputSource != nullptr) fInputSource->stopGettingFrames();
}
