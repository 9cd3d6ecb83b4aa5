#pragma once

#include "H264or5VideoStreamFramer.h"

class H265VideoStreamFramer : public H264or5VideoStreamFramer {
public:
    static H265VideoStreamFramer* createNew(UsageEnvironment& env, FramedSource* inputSource,
                                            bool includeStartCodeInOutput = false,
                                            bool insertAccessUnitDelimiters = false) {
        return new H265VideoStreamFramer(env, inputSource, true, includeStartCodeInOutput, insertAccessUnitDelimiters);
    }

protected:
    H265VideoStreamFramer(UsageEnvironment& env, FramedSource* inputSource, bool createParser,
                          bool includeStartCodeInOutput, bool insertAccessUnitDelimiters)
        : H264or5VideoStreamFramer(265, env, inputSource, createParser, includeStartCodeInOutput,
                                   insertAccessUnitDelimiters) {}
};
