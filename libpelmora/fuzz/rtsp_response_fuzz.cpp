// The byte stream of an RTSP connection as the client reads it: answers,
// requests of the server, interleaved RTP and garbage, in chunks as TCP
// may cut them. The first byte names the request in flight, the second
// how the session stands (credentials, a described stream), the rest is
// cut into reads at "\n--\n". Nothing is connected: the requests the
// answers lead to fail to send, as on a dead connection.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_callback.h"
#include "testing/fuzz_support.h"
#include "tiny_rtsp.h"

struct tiny_rtsp_probe {
    static void Prepare(tiny_rtsp& s, uint8_t method, uint8_t state, libpelmora_callback_i* callback) {
        static const char* const kMethods[] = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER", ""};
        s.m_method = kMethods[method % 6];
        s.m_callback = callback;
        s.m_url = "rtsp://127.0.0.1:1/0";
        if (state & 1) {
            s.m_user = "admin";
            s.m_password = "admin";
        }
        if (state & 2) s.m_audio_track = "track2";
        s.m_audio_setup = (state & 4) != 0;
        if (state & 8) {
            s.m_video_codec = VIDEO_H264;
            s.m_video_type = 96;
        } else if (state & 16) {
            s.m_video_codec = VIDEO_H265;
            s.m_video_type = 96;
        }
        if (state & 32) {
            s.m_audio_codec = (state & 64) ? AUDIO_AAC : AUDIO_PCMA;
            s.m_audio_type = (state & 64) ? 97 : 8;
            s.m_samples = 8000;
            s.m_channels = 1;
        }
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    box::fuzzing::Reader in(data, size);
    uint8_t method = in.Byte();
    uint8_t state = in.Byte();
    std::string rest = in.Rest();
    pelmora_fuzz::ReadingCallback callback;
    tiny_rtsp session;
    tiny_rtsp_probe::Prepare(session, method, state, &callback);
    for (std::string& chunk : box::fuzzing::SplitMessages(reinterpret_cast<const uint8_t*>(rest.data()), rest.size())) {
        if (chunk.empty()) continue;
        if (session.on_mb(&chunk[0], static_cast<int>(chunk.size())) < 0) break;  // the connection would end here
    }
    return 0;
}
