#pragma once

#include "H264or5VideoStreamFramer.h"

class H265VideoStreamFramer : public H264or5VideoStreamFramer {
public:
    static H265VideoStreamFramer* createNew(UsageEnvironment& environment, FramedSource* inputSource,
                                            bool includeStartCodeInOutput = false,
                                            bool insertAccessUnitDelimiters = false) {
        return new H265VideoStreamFramer(environment, inputSource, true, includeStartCodeInOutput, insertAccessUnitDelimiters);
    }

protected:
    H265VideoStreamFramer(UsageEnvironment& environment, FramedSource* inputSource, bool createParser,
                          bool includeStartCodeInOutput, bool insertAccessUnitDelimiters)
        : H264or5VideoStreamFramer(265, environment, inputSource, createParser, includeStartCodeInOutput,
                                   insertAccessUnitDelimiters) {}
};
