#pragma once

// Looking at the encoder's streams with the Debian tools, as a client does.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_tool.h"

namespace ostrel_testing {

// The output of a shell command (ffprobe), with its standard error.
inline std::string Run(const std::string& cmd) {
    return box::testing::RunShell(cmd, 0).output;
}

inline std::string Probe(const std::string& url) {
    // A starved machine encodes slowly: ffprobe may need many seconds to see
    // a key frame with its parameter sets. Interleaved on the RTSP
    // connection, no packet is lost to a full socket buffer on the way; a
    // probe the time limit ends says nothing, so it is tried once more.
    const std::string cmd =
        "timeout 120 ffprobe -v error -rtsp_transport tcp -rw_timeout 30000000 -analyzeduration 30000000 "
        "-probesize 100000000 -show_entries stream=codec_name,width,height,sample_rate,channels -of compact '" +
        url + "'";
    std::string out = Run(cmd);
    if (out.empty()) out = Run(cmd);
    return out;
}

// Luma of 16 areas (4 x 4) of a picture from ffmpeg (a stream or a file).
inline std::string Luma4x4(const std::string& input) {
    return Run("timeout 60 ffmpeg -v error " + input +
               " -frames:v 1 -vf scale=4:4:flags=area -f rawvideo -pix_fmt gray - | od -An -tu1 -v");
}

// One picture of `input` (ffmpeg's input options and file), the rectangle
// (x, y, w, h) of it as planar 4:4:4: w x h bytes each of Y, then Cb, then Cr.
inline std::string Yuv444(const std::string& input, int x, int y, int w, int h) {
    return Run("timeout 60 ffmpeg -v quiet " + input + " -frames:v 1 -vf crop=" + std::to_string(w) + ":" +
               std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y) +
               ",format=yuv444p -f rawvideo -");
}

// The pixels of such a rectangle that are plainly red (strong Cr, weak Cb).
inline int RedPixels(const std::string& yuv444) {
    const size_t n = yuv444.size() / 3;
    int red = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto cb = static_cast<unsigned char>(yuv444[n + i]);
        const auto cr = static_cast<unsigned char>(yuv444[2 * n + i]);
        if (cr > 190 && cb < 128) ++red;
    }
    return red;
}

inline std::vector<int> Numbers(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    int v;
    while (in >> v) out.push_back(v);
    return out;
}

}  // namespace ostrel_testing
