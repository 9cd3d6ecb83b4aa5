// HimppMaster's two picture services in encode mode: write-back snapshots
// of the composed display (encoder channel 4, on request from UDP 41235 or
// as a continuous stream paced by the display), and the JPEG preview of the
// capture input (encoder channel 3, per vsync to the snapshot multicast
// destination or per request on UDP 54321).

#include "media/himpp_master.h"

#define LOG_TAG "HimppMaster"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "box_clock.h"
#include "common_fun.h"
#include "devices.h"
#include "elog.h"
#include "encode/encode_packets.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_venc.h"
#include "mpi_vo.h"
#include "sample_comm_codec.h"
#include "udp_socket.h"

namespace {

constexpr unsigned kPreviewPort = 54321;
constexpr size_t kPreviewRequestBytes = 100;
constexpr size_t kSnapIpMaxLen = 22;
constexpr int kSnapChn = 4;
constexpr int kPreviewChn = 3;
constexpr int kPreviewGroup = 3;

// Reads one vsync record; false when the device fails.
bool WaitVsync(int fd) {
    platform::VsyncRecord rec;
    return read(fd, &rec, sizeof rec) == static_cast<ssize_t>(sizeof rec);
}

}  // namespace

int HimppMaster::SnapInit(int chn, const VENC_INFO_S& s) {
    HI_S32 ret = HI35xx_COMM_VENC_Start(chn, static_cast<PAYLOAD_TYPE_E>(s.s32PayloadType), s.s32SrcWidth,
                                        s.s32SrcHeight, s.s32DstWidth, s.s32DstHeight, s.s32RcMode, s.s32Profile,
                                        s.s32Gop, s.s32BitRate, s.s32SrcFrmRate, s.s32DstFrmRate, 10, 51, 10, 20, 23);
    if (ret != HI_SUCCESS) {
        log_e("HI35xx_COMM_VENC_SnapStart failed with: 0x%x", ret);
        return -1;
    }
    log_i("himpp snap module init succeed!");
    // Channel 4 is the snapshot record, channel 3 the preview.
    if (chn == kSnapChn || chn == kPreviewChn) SetVencStreamParam(chn, s);
    return 0;
}

int HimppMaster::SnapDestroy(unsigned chn) {
    HI_S32 ret = SAMPLE_COMM_VENC_Stop(static_cast<VENC_CHN>(chn));
    if (ret != HI_SUCCESS) log_e("SAMPLE_COMM_VENC_Stop failed, err:0x%x!", ret);
    log_i("himpp snap module destroy succeed!");
    return 0;
}

int HimppMaster::StartWbcSnap(hiSIZE_S maxSize, unsigned frameRate) {
    box::SleepMs(1000);
    UDPSocket* snapSocket = SharedSnapSocket();
    wbcParam.voDev = 0;
    wbcParam.maxWidth = maxSize.u32Width;
    wbcParam.maxHeight = maxSize.u32Height;
    wbcParam.frameRate = frameRate;
    wbcParam.socket = snapSocket;
    log_d("wbcparam.VoDev:%d, wbcparam.MaxW:%d, wbcparam.MaxH:%d", wbcParam.voDev, wbcParam.maxWidth,
          wbcParam.maxHeight);
    ++encodeThreads_;
    ++snapThreads_;
    // Raised here, not in the thread: a stop that comes before a late thread
    // first runs must not be undone by it.
    g_shell.gbSnapRun = 1;
    pthread_t t = CreateThread(SnapStreamProc, 30, SCHED_RR, true, this);
    if (t == 0 || t == static_cast<pthread_t>(-1)) {
        g_shell.gbSnapRun = 0;
        --snapThreads_;
        --encodeThreads_;
        log_e("CreateThread( HI35xx_WBC_GetAndSenditProc ) failed");
    }
    return 0;
}

int HimppMaster::StopWbcSnap() {
    g_shell.gbSnapRun = 0;
    return 0;
}

int HimppMaster::JPEGDataSendto(unsigned char* data, int length, const char* /*unused*/, UDPSocket* socket,
                                const char* address, unsigned port) {
    if (length <= 0) return 0;
    SendSnapPieces(socket, address, port, data, static_cast<size_t>(length), kSnapPieceDataBytes, snapPackInterval);
    return 0;
}

bool HimppMaster::WbcGrabToSnapChannel() {
    VIDEO_FRAME_INFO_S frame;
    memset(&frame, 0, sizeof frame);
    HI_S32 ret = HI_MPI_VO_GetWbcFrame(wbcParam.voDev, &frame, 10);
    if (ret != HI_SUCCESS) {
        log_w("Get Wbc(%d) frame err: 0x%x", wbcParam.voDev, ret);
        return false;
    }
    const HI_U32 width = frame.stVFrame.u32Width;
    const HI_U32 height = frame.stVFrame.u32Height;
    const hiSIZE_S crop = snapCropSize;
    if (crop.u32Width != 0 || crop.u32Height != 0) {
        frame.stVFrame.u32Width = std::min(crop.u32Width, width);
        frame.stVFrame.u32Height = std::min(crop.u32Height, height);
    }
    ret = HI_MPI_VENC_SendFrame(kSnapChn, &frame, 10);
    frame.stVFrame.u32Width = width;
    frame.stVFrame.u32Height = height;
    bool ok = ret == HI_SUCCESS;
    if (!ok) log_w("HI_MPI_VENC_SendFrame[%d] failed with 0x%x", kSnapChn, ret);
    ret = HI_MPI_VO_ReleaseWbcFrame(wbcParam.voDev, &frame);
    if (ret != HI_SUCCESS) {
        log_w("Release Wbc(%d) frame err: 0x%x", wbcParam.voDev, ret);
        ok = false;
    }
    return ok;
}

void* HimppMaster::SnapStreamProc(void* arg) {
    auto* self = static_cast<HimppMaster*>(arg);
    self->SnapStreamLoop();
    --self->snapThreads_;
    --self->encodeThreads_;
    return nullptr;
}

void HimppMaster::SnapStreamLoop() {
    log_d("wbcparam.VoDev:%d, wbcparam.MaxW:%d, wbcparam.MaxH:%d, wbcparam.FrmRate: %d\n", wbcParam.voDev,
          wbcParam.maxWidth, wbcParam.maxHeight, wbcParam.frameRate);
    if (HI35xx_WBC_Start(wbcParam.voDev, wbcParam.maxWidth, wbcParam.maxHeight, wbcParam.frameRate) != HI_SUCCESS)
        log_e("HI35xx_WBC_Start Failed!");

    std::vector<unsigned char> buffer(kEncodeFrameBufferBytes);
    static const char* const kVsync = "/dev/interrupt4";
    const int fd = platform::DeviceOpen(kVsync, O_RDONLY);
    if (fd < 0) {
        log_e("open %s error: %s.", kVsync, strerror(errno));
        HI35xx_WBC_Stop(wbcParam.voDev);
        return;
    }

    int lastFrameId = -1;
    while (g_shell.gbSnapRun) {
        const int payload = GetVencStreamParam(4).s32PayloadType;
        if (payload == 26) {
            if (g_shell.gbSnapOneShot) {
                if (WbcGrabToSnapChannel())
                    VencDataGetAndSend(kSnapChn, 26, buffer.data(), nullptr, wbcParam.socket, g_shell.gSnapSvrIp,
                                       static_cast<unsigned>(g_shell.gSnapSvrPort));
                g_shell.gbSnapOneShot = 0;
            } else if (g_shell.gbSnapGet) {
                g_shell.gbSnapGet = 0;
                WbcGrabToSnapChannel();
            } else if (g_shell.gbSnapSend) {
                VencDataGetAndSend(kSnapChn, 26, buffer.data(), nullptr, wbcParam.socket, g_shell.gSnapSvrIp,
                                   static_cast<unsigned>(g_shell.gSnapSvrPort));
                g_shell.gbSnapSend = 0;
            } else {
                box::SleepMs(1000);
            }
        } else if (payload == 96 || payload == 265 || payload == 1002) {
            if (!WaitVsync(fd)) {
                box::SleepMs(20);
                continue;
            }
            // At most one picture per display frame. The wait is bounded so
            // that a stopped display loop cannot hold the thread past a stop;
            // the display loop wakes it when the next frame begins.
            const int64_t giveUp = box::NowMs() + 100;
            while (g_shell.gbSnapRun && !WaitFrameIdChange(lastFrameId, 10) && box::NowMs() < giveUp) {
            }
            if (g_shell.gFrameID.load() == lastFrameId) continue;
            lastFrameId = g_shell.gFrameID.load();
            if (WbcGrabToSnapChannel())
                VencDataGetAndSend(kSnapChn, payload, buffer.data(), nullptr, wbcParam.socket, g_shell.gSnapSvrIp,
                                   static_cast<unsigned>(g_shell.gSnapSvrPort));
        } else {
            box::SleepMs(20);
        }
    }

    platform::DeviceClose(fd);
    HI35xx_WBC_Stop(wbcParam.voDev);
    log_i("Snap Stream close succeed!");
}

void* HimppMaster::VencJpegPreviewProc(void* arg) {
    auto* self = static_cast<HimppMaster*>(arg);
    self->VencJpegPreviewLoop();
    self->previewThread = static_cast<pthread_t>(-1);
    --self->encodeThreads_;
    return nullptr;
}

void HimppMaster::VencJpegPreviewLoop() {
    box::SleepMs(3000);
    std::vector<unsigned char> buffer(kEncodeFrameBufferBytes);
    UDPSocket socket;
    if (socket.CreateUDPServer(kPreviewPort, false, true) < 0) log_e("JPEG preview can't listen on port %u", kPreviewPort);
    socket.SetMulticastTTL(g_shell.gMltTTL);
    if (!socket.SetTimeOut(1, 0)) printf("socket time out set failed\n");

    if (ViBindVpss(viChn, kPreviewGroup) != 0)
        log_e("ViBindVpss(ViChn:%d, VpssGrp:%d) failed", viChn.load(), kPreviewGroup);
    if (VencBindVpss(kPreviewChn, kPreviewGroup) != 0) log_e("VencBindVpss[%d] failed!", kPreviewChn);

    static const char* const kVsync = "/dev/interrupt5";
    const int fd = platform::DeviceOpen(kVsync, O_RDONLY);
    if (fd < 0) {
        log_e("open %s error: %s.", kVsync, strerror(errno));
        return;
    }

    while (vencRun) {
        const MCAST_STREAM_PARAM_S dest = GetVencMcastStreamParam(VENC_MCAST_SNAP);
        if (dest.bEnable) {
            if (!WaitVsync(fd)) continue;
            char address[sizeof dest.szIp];
            memcpy(address, dest.szIp, sizeof address);
            address[sizeof address - 1] = '\0';
            VencDataGetAndSend(kPreviewChn, 26, buffer.data(), nullptr, &socket, address,
                               static_cast<unsigned>(dest.s32Port));
            continue;
        }

        char request[kPreviewRequestBytes + 1];
        memset(request, 0, sizeof request);
        const long n = socket.RecvFrom(request, static_cast<long>(kPreviewRequestBytes));
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // No usable socket (the port may be taken): do not spin on it.
            box::SleepMs(1000);
            continue;
        }
        if (n <= 0) continue;
        const std::string text(request, static_cast<size_t>(n));
        if (text.compare(0, 5, "JPEG:") != 0 || g_shell.gbSnapOneShot) continue;

        // The text ends at its first zero byte.
        const std::string rest = std::string(text.c_str() + 5);
        std::vector<std::string> parts;
        SplitString(rest, parts, ",");
        if (parts.size() == 2) {
            const std::string ip = parts[0].substr(0, kSnapIpMaxLen);
            const unsigned port = static_cast<unsigned>(strtoul(parts[1].c_str(), nullptr, 10));
            VencDataGetAndSend(kPreviewChn, 26, buffer.data(), nullptr, &socket, ip.c_str(), port);
        } else {
            VencDataGetAndSend(kPreviewChn, 26, buffer.data(), nullptr, &socket, nullptr, 0);
        }
    }

    platform::DeviceClose(fd);
    VencUnbindVpss(kPreviewChn, kPreviewGroup);
    if (ViUnBindVpss(viChn, kPreviewGroup) != 0)
        log_e("ViUnBindVpss(ViChn:%d, VpssGrp:%d) failed", viChn.load(), kPreviewGroup);
}
