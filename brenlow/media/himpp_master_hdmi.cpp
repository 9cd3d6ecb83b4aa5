// HimppMaster's HDMI input monitor: follows the HDMI receiver driver's
// format events, publishes the input format in /tmp/vi0, rebuilds capture
// for the new size and, in encode mode, the encoder channels and their RTSP
// streams; while the input has no signal the capture shows its background.

#include "media/himpp_master.h"

#define LOG_TAG "HimppMaster"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "box_root.h"
#include "common_fun.h"
#include "devices.h"
#include "elog.h"
#include "encode/encode_packets.h"
#include "shell/global.h"
#include "librtsp.h"

namespace {

constexpr size_t kNetlinkHeaderBytes = 16;
constexpr size_t kEventBytes = kNetlinkHeaderBytes + 6 * 4;
constexpr size_t kReceiveBytes = 1040;
const char* const kInputStatusFile = "/tmp/vi0";

int32_t ReadInt(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void WriteInputStatus(unsigned width, unsigned height, unsigned fps) {
    box::MakeBoxDirs("/tmp");
    if (!WriteSthFile(kInputStatusFile, InputStatusText(width, height, fps)))
        log_e("write %s failed", kInputStatusFile);
}

}  // namespace

void HimppMaster::StartIt66021fn() {
    if (monitorThread != 0 && monitorThread != static_cast<pthread_t>(-1)) return;
    ++encodeThreads_;
    monitorThread = CreateThread(it66021fn, 80, SCHED_RR, true, this);
    if (monitorThread == 0 || monitorThread == static_cast<pthread_t>(-1)) {
        --encodeThreads_;
        log_e("CreateThread( it66021fn ) failed");
    }
}

void* HimppMaster::it66021fn(void* arg) {
    auto* self = static_cast<HimppMaster*>(arg);
    self->It66021fnLoop();
    self->monitorThread = static_cast<pthread_t>(-1);
    --self->encodeThreads_;
    return nullptr;
}

void HimppMaster::It66021fnLoop() {
    if (IsBoard("KTPA2301fa_200_V1")) {
        g_encode.NETLINK_IT66021FN = 22;
        g_encode.GROUP_IT66021FN = 6;
    }
    const int group = g_encode.GROUP_IT66021FN;
    const uint32_t mask = group <= 0 ? 0u : netlink_group_mask(static_cast<unsigned>(group));
    const int fd = platform::NetlinkOpen(g_encode.NETLINK_IT66021FN, mask);
    if (fd < 0) {
        log_e("create socket error with: %s", strerror(errno));
        return;
    }
    std::vector<uint8_t> message(kReceiveBytes, 0);
    bool missed = false;

    while (monitorRun) {
        // Polled so that clearing monitorRun ends the thread without an event.
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready < 0 && errno != EINTR) {
            log_e("receive error with: %s", strerror(errno));
            break;
        }
        if (ready <= 0) continue;
        const ssize_t n = recv(fd, message.data(), message.size(), 0);
        if (n <= 0) continue;
        if (static_cast<size_t>(n) < kEventBytes) {
            log_w("HDMI receiver event of %d bytes ignored", static_cast<int>(n));
            continue;
        }
        const uint8_t* body = message.data() + kNetlinkHeaderBytes;
        const int w = ReadInt(body);
        const int h = ReadInt(body + 4);
        const int rate = ReadInt(body + 8);
        const int scan = ReadInt(body + 12);
        const int audioRate = ReadInt(body + 20);

        const unsigned fps = rate < 40 ? 30 : 60;
        const int minWidth = GetVencStreamParam(0).s32PayloadType == 265 ? 128 : 256;
        const bool valid = w >= minWidth && h >= 128 && w % 2 == 0 && h % 2 == 0;
        if (valid) {
            if (static_cast<unsigned>(w) != g_encode.now_w || static_cast<unsigned>(h) != g_encode.now_h || fps != g_encode.now_f)
                OnInputFormat(w, h, static_cast<int>(fps), scan, audioRate);
            DisableViUserPic();
            missed = false;
        } else {
            WriteInputStatus(0, 0, g_encode.now_f);
            // One bad event may be a glitch; the background shows from the
            // second one in a row.
            if (missed) EnableViUserPic();
            missed = true;
            g_encode.now_w = 0;
            g_encode.now_h = 0;
        }
    }
    close(fd);
}

void HimppMaster::OnInputFormat(int w, int h, int fps, int scanMode, int audioRate) {
    log_d("############# IT66021FN message  width:%d height:%d frameRate:%d scanMode:%d audioSampleRate:%d", w, h, fps,
          scanMode, audioRate);
    g_encode.now_h = static_cast<unsigned>(h);
    g_encode.now_w = static_cast<unsigned>(w);
    g_encode.now_f = static_cast<unsigned>(fps);
    WriteInputStatus(static_cast<unsigned>(w), static_cast<unsigned>(h), static_cast<unsigned>(fps));

    const bool encoding = g_shell.gbEnEncodeMode && !g_shell.gbEnUVCMode;
    std::shared_ptr<server_rtsp> rtsp = rtspServer;
    if (encoding) {
        if (rtsp) {
            for (int i = 0; i < std::min(rtsp->streamCount, 4); ++i) {
                if (rtsp->streamHandle[i] < 0) continue;
                if (crtsps_closestream(rtsp->streamHandle[i]) == 0) {
                    rtsp->streamHandle[i] = -1;
                    printf("<%s> [wnd:%d] crtsps close succeed.\n", "server_rtsp", i);
                } else {
                    printf("<%s> [wnd:%d] crtsps close failed.\n", "server_rtsp", i);
                }
            }
        }
        if (VencModuleDestroy() != 0) log_e("VencModuleDestroy failed!");
    }

    if (ViModuleDestroy() != 0) log_e("ViModuleDestroy failed!");
    if (ViModuleInit(hiRECT_S{0, 0, static_cast<HI_U32>(w), static_cast<HI_U32>(h)}, VI_SCAN_PROGRESSIVE,
                     viBgColor) != 0)
        log_e("ViModuleInit failed!");

    if (!encoding) return;
    {
        std::lock_guard<std::mutex> lock(vencLock);
        for (int i = 0; i < 3; ++i) {
            vencInfo[i].s32SrcFrmRate = fps;
            vencInfo[i].s32DstFrmRate = std::min(vencInfo[i].s32DstFrmRate, fps);
        }
        for (int i = 0; i < 2; ++i) {
            if (vencInfo[i].s32SameInput) {
                vencInfo[i].s32DstWidth = w;
                vencInfo[i].s32DstHeight = h;
            } else {
                vencInfo[i].s32DstWidth = std::min(vencInfo[i].s32DstWidth, w);
                vencInfo[i].s32DstHeight = std::min(vencInfo[i].s32DstHeight, h);
            }
        }
    }
    if (VencModuleInit() != 0) log_e("VencModuleInit failed!");

    VENC_INFO_S preview;
    {
        std::lock_guard<std::mutex> lock(vencLock);
        vencInfo[3].s32DstWidth = std::min(vencInfo[3].s32DstWidth, w);
        vencInfo[3].s32DstHeight = std::min(vencInfo[3].s32DstHeight, h);
        preview = vencInfo[3];
    }
    if (SetVencJpegSize(3, hiSIZE_S{static_cast<HI_U32>(preview.s32DstWidth),
                                     static_cast<HI_U32>(preview.s32DstHeight)}) != 0)
        log_e("SetVencJpegSize failed!");
    if (SetVencFrmRate(3, static_cast<unsigned>(g_shell.gEnCodeSnapFreq), 0) != 0) log_e("SetVencFrmRate failed!");

    rtsp = rtspServer;
    if (!rtsp) return;
    rtsp_audio_param audio{1, 48000};
    for (int i = 0; i < std::min(rtsp->streamCount, 4); ++i) {
        if (rtsp->streamHandle[i] != -1) continue;
        char name[16];
        snprintf(name, sizeof name, "/%d", i);
        rtsp->streamHandle[i] = crtsps_openstream(static_cast<video_type>(rtsp->videoType[i]),
                                                  static_cast<audio_type>(rtsp->audioType[i]), name, &audio);
        printf(rtsp->streamHandle[i] >= 0 ? "<%s> [wnd:%d] crtsps open succeed.\n"
                                          : "<%s> [wnd:%d] crtsps open failed.\n",
               "server_rtsp", i);
    }
}
