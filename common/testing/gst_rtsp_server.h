#pragma once

// GStreamer's RTSP server as a test peer (rtsp_test_server.py beside this
// file): mounts /h264, /h264aac, /h264pcma and the others the script lists,
// each 320x240 at 25 fps, a moving ball on black, `frames` frames a session
// (50 is two seconds), with no, basic or digest authentication.

#include <sys/types.h>

#include <string>

namespace box::testing {

class GstRtspServer {
public:
    GstRtspServer() = default;
    ~GstRtspServer();
    GstRtspServer(const GstRtspServer&) = delete;
    GstRtspServer& operator=(const GstRtspServer&) = delete;

    // True once the server said it listens; start-up is bounded (20 s).
    bool Start(const std::string& port, const std::string& auth = "none", const std::string& frames = "50");

    // Whether python3 can load GStreamer's RTSP server bindings here.
    static bool Available();

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

}  // namespace box::testing
