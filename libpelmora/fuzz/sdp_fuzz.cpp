// The description a DESCRIBE answer carries, read by every depacketiser
// the way a session reads it (answer headers included), and the media
// line lookup they share.

#include <cstdint>
#include <string>

#include "fuzz_callback.h"
#include "testing/fuzz_support.h"
#include "tiny_rtpdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    const std::string sdp(reinterpret_cast<const char*>(data), size);
    pelmora_fuzz::ReadingCallback callback;
    sdp_media media;
    sdp_find_media(sdp, "video", &media);
    sdp_find_media(sdp, "audio", &media);
    tiny_rtpdec_h264 h264;
    h264.loadsdp(sdp, &callback, 1);
    (void)h264.param_sets();
    tiny_rtpdec_h265 h265;
    h265.loadsdp(sdp, &callback, 1);
    (void)h265.param_sets();
    tiny_rtpdec_pcma pcma;
    pcma.loadsdp(sdp, &callback, 1);
    tiny_rtpdec_aac aac;
    aac.loadsdp(sdp, &callback, 1);
    return 0;
}
