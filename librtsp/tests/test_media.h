#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/run_tool.h"

namespace rtsptest {

using Bytes = std::vector<unsigned char>;

// A fresh temporary folder, removed by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The tree's one tool runner, under the names these suites have always used.
using box::testing::BackgroundTool;
using box::testing::RunTool;
using box::testing::ToolResult;

bool ReadFile(const std::string& path, Bytes& out);

// GStreamer's RTSP client waits only 100 ms for its own TEARDOWN by default.
// On a starved machine its element thread has not even written the request
// by then: the stopping pipeline cancels the connection under it, the client
// fails with "Could not send message. (Received end-of-file)" and resets the
// connection before the server has seen a byte of the TEARDOWN. Every
// gst-launch run of these suites gives it the time to send it and read the
// answer (10 s, in nanoseconds), so that the TEARDOWN is really checked.
inline const std::string kGstTeardownTimeout = "teardown-timeout=10000000000";

// Media made with ffmpeg at test time. Video: an Annex B elementary stream;
// audio: ADTS AAC or raw A-law.
bool MakeVideo(const std::string& path, bool h265, int seconds, int fps, const std::string& size = "320x240",
               const std::string& extra = "");
bool MakeAac(const std::string& path, int seconds, int rate = 48000);
bool MakeAlaw(const std::string& path, int seconds, int rate = 48000);

// NAL units (without start codes) of an Annex B stream.
std::vector<Bytes> SplitNalUnits(const Bytes& stream);
// Access units, each re-written with 4-byte start codes.
std::vector<Bytes> SplitAccessUnits(const Bytes& stream, bool h265);
std::vector<Bytes> SplitAdtsFrames(const Bytes& stream);

}  // namespace rtsptest
