#pragma once

#include "H264or5VideoStreamFramer.h"

class H264VideoStreamFramer : public H264or5VideoStreamFramer {
public:
    static H264VideoStreamFramer* createNew(UsageEnvironment& env, FramedSource* inputSource,
                                            bool includeStartCodeInOutput = false,
                                            bool insertAccessUnitDelimiters = false) {
        return new H264VideoStreamFramer(env, inputSource, true, includeStartCodeInOutput, insertAccessUnitDelimiters);
    }

protected:
    H264VideoStreamFramer(UsageEnvironment& env, FramedSource* inputSource, bool createParser,
                          bool includeStartCodeInOutput, bool insertAccessUnitDelimiters)
        : H264or5VideoStreamFramer(264, env, inputSource, createParser, includeStartCodeInOutput,
                                   insertAccessUnitDelimiters) {}
};
