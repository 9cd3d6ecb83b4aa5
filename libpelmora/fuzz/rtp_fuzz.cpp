// RTP packets of a described stream as they come off the connection: the
// first byte picks the depacketiser (H.264, H.265, G.711, AAC) and its
// description, the rest is cut at "\n--\n" into packets, each put behind
// the 4-byte interleave header the session strips.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_callback.h"
#include "testing/fuzz_support.h"
#include "tiny_rtpdec.h"

namespace {

const char* const kH264[] = {
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;"
    "profile-level-id=42c01f;sprop-parameter-sets=Z0LAH9kAUAW7ARAAAAMAEAAAAwMg8YMkgA==,aM48gA==\r\n"
    "a=control:track1\r\n",
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n",
};
const char* const kH265[] = {
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\na=fmtp:96 sprop-vps=QAEMAf//;"
    "sprop-sps=QgEBAWAAAAMAkAAAAwAAAwB4oAPAgBDlllZpJMrwFoCAAAADAIAAAAyE;sprop-pps=RAHBcg==\r\n"
    "a=control:track1\r\n",
    "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\na=control:track1\r\n",
};
const char* const kPcma[] = {
    "v=0\r\nm=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000/1\r\na=control:track2\r\n",
    "v=0\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000/1\r\na=control:track2\r\n",
};
const char* const kAac[] = {
    "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
    "a=fmtp:97 streamtype=5;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;config=1210\r\n"
    "a=control:track2\r\n",
    "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/48000/2\r\na=fmtp:97 cpresent=0;config=400024203fc0\r\n"
    "a=control:track2\r\n",
    "v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\na=fmtp:97 mode=AAC-lbr;sizelength=6;"
    "indexlength=2;indexdeltalength=2\r\na=control:track2\r\n",
};

template <class Dec>
void Run(Dec& dec, const std::string& sdp, const std::vector<std::string>& packets, libpelmora_callback_i* cb) {
    if (!dec.loadsdp(sdp, cb, 1)) return;
    for (const std::string& p : packets) {
        if (p.size() > 65535) continue;  // the interleave header holds 16 bits
        rtp_package package(static_cast<unsigned>(p.size() + 4));
        unsigned char* d = package.get_data();
        d[0] = '$';
        d[1] = 0;
        d[2] = static_cast<unsigned char>(p.size() >> 8);
        d[3] = static_cast<unsigned char>(p.size());
        std::copy(p.begin(), p.end(), d + 4);
        if (package.load_data() < 0) continue;
        if (dec.pushrtp(package) < 0) break;  // the session ends the connection
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    std::vector<std::string> packets = box::fuzzing::SplitMessages(data + 1, size - 1, 256);
    pelmora_fuzz::ReadingCallback callback;
    switch (pick % 4) {
        case 0: {
            tiny_rtpdec_h264 dec;
            Run(dec, kH264[(pick >> 2) % 2], packets, &callback);
            break;
        }
        case 1: {
            tiny_rtpdec_h265 dec;
            Run(dec, kH265[(pick >> 2) % 2], packets, &callback);
            break;
        }
        case 2: {
            tiny_rtpdec_pcma dec;
            Run(dec, kPcma[(pick >> 2) % 2], packets, &callback);
            break;
        }
        default: {
            tiny_rtpdec_aac dec;
            Run(dec, kAac[(pick >> 2) % 3], packets, &callback);
            break;
        }
    }
    return 0;
}
