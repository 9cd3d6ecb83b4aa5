// HimppMaster's RTSP stream-slot table: the encoder code opens the slots;
// the last owner closes whatever is still open and stops the server.

#include "media/himpp_master.h"

#include <cstdio>

#include "librtsp.h"

server_rtsp::server_rtsp() : streamCount(0), bRunning(1) {
    for (auto& h : streamHandle) h = -1;
    for (int& v : videoType) v = 1;
    for (int& a : audioType) a = 0;
}

server_rtsp::~server_rtsp() {
    const int count = streamCount < 4 ? streamCount : 4;
    for (int i = 0; i < count; ++i) {
        if (streamHandle[i] == -1) continue;
        if (crtsps_closestream(streamHandle[i]) == 0)
            printf("<%s> [wnd:%d] crtsps close succeed.\n", "server_rtsp", i);
        else
            printf("<%s> [wnd:%d] crtsps close failed.\n", "server_rtsp", i);
        streamHandle[i] = -1;
    }
    crtsps_stop();
}
