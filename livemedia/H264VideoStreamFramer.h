#pragma once

#include "H264or5VideoStreamFramer.h"

class H264VideoStreamFramer : public H264or5VideoStreamFramer {
public:
    static H264VideoStreamFramer* createNew(UsageEnvironment& environment, FramedSource* inputSource,
                                            bool includeStartCodeInOutput = false,
                                            bool insertAccessUnitDelimiters = false) {
        return new H264VideoStreamFramer(environment, inputSource, true, includeStartCodeInOutput, insertAccessUnitDelimiters);
    }

protected:
    H264VideoStreamFramer(UsageEnvironment& environment, FramedSource* inputSource, bool createParser,
                          bool includeStartCodeInOutput, bool insertAccessUnitDelimiters)
        : H264or5VideoStreamFramer(264, environment, inputSource, createParser, includeStartCodeInOutput,
                                   insertAccessUnitDelimiters) {}
};
