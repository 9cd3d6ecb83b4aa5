#include "RTPSink.h"

#include <time.h>

#include <random>

uint32_t our_random32() {
    static thread_local std::mt19937 gen{std::random_device{}()};
    return static_cast<uint32_t>(gen());
}

int64_t liveMonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

RTPSink::RTPSink(UsageEnvironment& env, Groupsock* rtpgs, unsigned char rtpPayloadType, uint32_t rtpTimestampFrequency,
                 const char* rtpPayloadFormatName, unsigned numChannels)
    : MediaSink(env),
      fRTPInterface(this, rtpgs),
      fRTPPayloadType(rtpPayloadType),
      fSeqNo(static_cast<uint16_t>(our_random32())),
      fSSRC(our_random32()),
      fTimestampBase(our_random32()),
      fTimestampFrequency(rtpTimestampFrequency),
      fRTPPayloadFormatName(rtpPayloadFormatName ? rtpPayloadFormatName : "???"),
      fNumChannels(numChannels) {}

RTPSink::~RTPSink() = default;

const char* RTPSink::sdpMediaType() const { return "data"; }

std::string RTPSink::rtpmapLine() const {
    if (fRTPPayloadType < 96) return "";
    char line[200];
    if (fNumChannels != 1) {
        snprintf(line, sizeof line, "a=rtpmap:%d %s/%u/%u\r\n", fRTPPayloadType, fRTPPayloadFormatName.c_str(),
                 fTimestampFrequency, fNumChannels);
    } else {
        snprintf(line, sizeof line, "a=rtpmap:%d %s/%u\r\n", fRTPPayloadType, fRTPPayloadFormatName.c_str(),
                 fTimestampFrequency);
    }
    return line;
}

const char* RTPSink::auxSDPLine() { return nullptr; }

unsigned RTPSink::GetHIPTS() { return 233; }

Boolean RTPSink::IfSpecPTS() { return False; }

uint32_t RTPSink::convertToRTPTimestamp(struct timeval tv, Boolean raw) {
    uint32_t increment = fTimestampFrequency * static_cast<uint32_t>(tv.tv_sec);
    increment += static_cast<uint32_t>(fTimestampFrequency * (tv.tv_usec / 1000000.0) + 0.5);
    if (raw) return increment;
    if (fNextTimestampHasBeenPreset) {
        fTimestampBase -= increment;
        fNextTimestampHasBeenPreset = false;
    }
    return fTimestampBase + increment;
}

uint32_t RTPSink::presetNextTimestamp() {
    unsigned p = GetHIPTS();
    struct timeval tv {
        static_cast<time_t>(p / 1000), static_cast<suseconds_t>((p % 1000) * 1000)
    };
    uint32_t tsNow = convertToRTPTimestamp(tv, False);
    if (fRTPInterface.gs() == nullptr || !fRTPInterface.gs()->hasMultipleDestinations()) {
        fTimestampBase = tsNow;
        fNextTimestampHasBeenPreset = true;
    }
    return tsNow;
}

void RTPSink::noteTimestampSent(uint32_t timestamp) {
    fHaveSentTimestamp = true;
    fLastSentTimestamp = timestamp;
    fLastSentWallUs = liveMonotonicUs();
}

bool RTPSink::rtpTimeNow(uint32_t& rtpTime) const {
    if (!fHaveSentTimestamp) return false;
    int64_t elapsedUs = liveMonotonicUs() - fLastSentWallUs;
    rtpTime = fLastSentTimestamp + static_cast<uint32_t>(elapsedUs * static_cast<double>(fTimestampFrequency) / 1e6);
    return true;
}
