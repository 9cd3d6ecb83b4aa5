#include "H264VideoRTPSink.h"

#include <cstdio>
#include <vector>

#include "Base64.h"
#include "BitVector.h"
#include "H264or5Fragmenter.h"
#include "H264or5VideoStreamFramer.h"

H264VideoRTPSink* H264VideoRTPSink::createNew(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat) {
    return new H264VideoRTPSink(env, RTPgs, rtpPayloadFormat);
}

const char* H264VideoRTPSink::auxSDPLine() {
    FramedSource* framer = fOurFragmenter != nullptr ? fOurFragmenter->inputSource() : fSource;
    if (framer == nullptr) return nullptr;
    std::vector<unsigned char> vps, sps, pps;
    static_cast<H264or5VideoStreamFramer*>(framer)->getVPSandSPSandPPS(vps, sps, pps);
    if (sps.empty() || pps.empty()) return nullptr;

    unsigned char spsWEB[8] = {};
    unsigned spsWEBSize = removeH264or5EmulationBytes(spsWEB, sizeof spsWEB, sps.data(), static_cast<unsigned>(sps.size()));
    if (spsWEBSize < 4) return nullptr;
    unsigned profileLevelId = (spsWEB[1] << 16) | (spsWEB[2] << 8) | spsWEB[3];

    char line[100];
    snprintf(line, sizeof line, "a=fmtp:%d packetization-mode=1;profile-level-id=%06X;sprop-parameter-sets=",
             rtpPayloadType(), profileLevelId);
    fFmtpSDPLine = line + base64Encode(sps.data(), static_cast<unsigned>(sps.size())) + "," +
                   base64Encode(pps.data(), static_cast<unsigned>(pps.size())) + "\r\n";
    return fFmtpSDPLine.c_str();
}
