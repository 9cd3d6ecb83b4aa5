#include "H265VideoRTPSink.h"

#include <cstdio>
#include <vector>

#include "Base64.h"
#include "BitVector.h"
#include "H264or5Fragmenter.h"
#include "H264or5VideoStreamFramer.h"

H265VideoRTPSink* H265VideoRTPSink::createNew(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat) {
    return new H265VideoRTPSink(env, RTPgs, rtpPayloadFormat);
}

const char* H265VideoRTPSink::auxSDPLine() {
    FramedSource* framer = fOurFragmenter != nullptr ? fOurFragmenter->inputSource() : fSource;
    if (framer == nullptr) return nullptr;
    std::vector<unsigned char> vps, sps, pps;
    static_cast<H264or5VideoStreamFramer*>(framer)->getVPSandSPSandPPS(vps, sps, pps);
    if (vps.empty() || sps.empty() || pps.empty()) return nullptr;

    // profile_tier_level starts after the NAL header and four bytes of VPS.
    unsigned char vpsWEB[1000];
    unsigned vpsWEBSize = removeH264or5EmulationBytes(vpsWEB, sizeof vpsWEB, vps.data(), static_cast<unsigned>(vps.size()));
    if (vpsWEBSize < 6 + 12) return nullptr;
    const unsigned char* ptl = &vpsWEB[6];
    unsigned profileSpace = ptl[0] >> 6;
    unsigned profileId = ptl[0] & 0x1F;
    unsigned tierFlag = (ptl[0] >> 5) & 1;
    unsigned levelId = ptl[11];
    char interop[13];
    snprintf(interop, sizeof interop, "%02X%02X%02X%02X%02X%02X", ptl[5], ptl[6], ptl[7], ptl[8], ptl[9], ptl[10]);

    char line[200];
    snprintf(line, sizeof line,
             "a=fmtp:%d profile-space=%u;profile-id=%u;tier-flag=%u;level-id=%u;interop-constraints=%s;sprop-vps=",
             rtpPayloadType(), profileSpace, profileId, tierFlag, levelId, interop);
    fFmtpSDPLine = line + base64Encode(vps.data(), static_cast<unsigned>(vps.size())) +
                   ";sprop-sps=" + base64Encode(sps.data(), static_cast<unsigned>(sps.size())) +
                   ";sprop-pps=" + base64Encode(pps.data(), static_cast<unsigned>(pps.size())) + "\r\n";
    return fFmtpSDPLine.c_str();
}
