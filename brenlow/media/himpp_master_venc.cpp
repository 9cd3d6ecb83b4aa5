// HimppMaster's encoder channels: channels 0 (main), 1 (sub) and 2 encode
// the capture picture through scaler groups 0, 1 and 2; one thread hands
// every access unit to the RTSP server and, for channels 0 and 1, sends it
// as stream packets to the multicast destinations.

#include "media/himpp_master.h"

#define LOG_TAG "HimppMaster"

#include <pthread.h>
#include <sched.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "box_clock.h"
#include "common_fun.h"
#include "elog.h"
#include "encode/encode_packets.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "librtsp.h"
#include "mpi_venc.h"
#include "network_info.h"
#include "sample_comm_codec.h"
#include "udp_socket.h"

namespace {

// Module flag of the engine: VENC.
constexpr int kVencFlag = 3;
// One 1920 x 1080 4:2:0 picture: what one access unit may take.
constexpr size_t kStreamBufferBytes = 3110400;
constexpr int kRtspPort = 554;

int VpssGroupOf(unsigned chn) { return chn < 2 ? static_cast<int>(chn) : 2; }

HI_S32 StartChannel(int chn, const VENC_INFO_S& s, int dstRate) {
    return HI35xx_COMM_VENC_Start(chn, static_cast<PAYLOAD_TYPE_E>(s.s32PayloadType), s.s32SrcWidth, s.s32SrcHeight,
                                  s.s32DstWidth, s.s32DstHeight, s.s32RcMode, s.s32Profile, s.s32Gop, s.s32BitRate,
                                  s.s32SrcFrmRate, dstRate, 10, 51, 10, 20, 23);
}

std::string OwnAddress() {
    char ip[NetworkInfo::kInfoTextSize] = {0};
    NetworkInfo info;
    const std::string eth = g_shell.gSysEthUser.empty() ? std::string("eth0") : g_shell.gSysEthUser;
    if (!info.GetNetworkInfo(eth.c_str(), NetworkInfo::kADDR, ip)) return "ip";
    return ip;
}

}  // namespace

int HimppMaster::VencModuleInit() {
    for (unsigned i = 0; i < vencChnCnt && i < 4; ++i) {
        const VENC_INFO_S s = GetVencStreamParam(static_cast<int>(i));
        const int rate = std::min(s.s32SrcFrmRate, s.s32DstFrmRate);
        if (StartChannel(static_cast<int>(i), s, rate) != HI_SUCCESS)
            log_e("HI35xx_COMM_VENC_Start[%d] failed!", static_cast<int>(i));
        const int g = VpssGroupOf(i);
        if (ViBindVpss(viChn, g) != 0) log_e("ViBindVpss(ViChn:%d, VpssGrp:%d) failed", viChn.load(), g);
        if (VencBindVpss(static_cast<int>(i), g) != 0) log_e("VencBindVpss[%d] failed!", static_cast<int>(i));
    }

    if (!rtspServer) {
        auto table = std::make_shared<server_rtsp>();
        for (auto& h : table->streamHandle) h = -1;
        table->bRunning = 1;
        for (int& v : table->videoType) v = 1;
        for (int& a : table->audioType) a = 0;

        const bool auth = g_shell.gbRtspPWEnable != 0;
        std::vector<char> user(g_shell.gRtspUser.begin(), g_shell.gRtspUser.end());
        std::vector<char> password(g_shell.gRtspPasswd.begin(), g_shell.gRtspPasswd.end());
        user.push_back('\0');
        password.push_back('\0');
        crtsps_start(kRtspPort, auth ? user.data() : nullptr, auth ? password.data() : nullptr);
        // The address is printed for the installer; the password never is.
        if (auth)
            printf("rtsp://%s:****@%s/0\n", g_shell.gRtspUser.c_str(), OwnAddress().c_str());
        else
            printf("rtsp://%s/0\n", OwnAddress().c_str());

        // streamHandle holds four slots.
        table->streamCount = static_cast<int>(std::min<unsigned>(std::min<unsigned>(vencChnCnt, 10), 4));
        int code = 2;
        for (unsigned i = 0; i < vencChnCnt && i < 4; ++i) {
            const int payload = GetVencStreamParam(static_cast<int>(i)).s32PayloadType;
            if (payload == 265)
                code = 2;
            else if (payload == 96)
                code = 1;
            if (static_cast<int>(i) < table->streamCount) {
                table->videoType[i] = code;
                table->audioType[i] = StreamAudioType();
            }
        }
        rtsp_audio_param audio{1, 48000};
        for (int i = 0; i < table->streamCount; ++i) {
            if (table->streamHandle[i] != -1) continue;
            char name[16];
            snprintf(name, sizeof name, "/%d", i);
            table->streamHandle[i] = crtsps_openstream(static_cast<video_type>(table->videoType[i]),
                                                       static_cast<audio_type>(table->audioType[i]), name, &audio);
            printf(table->streamHandle[i] >= 0 ? "<%s> [wnd:%d] crtsps open succeed.\n"
                                               : "<%s> [wnd:%d] crtsps open failed.\n",
                   "server_rtsp", i);
        }
        rtspServer = table;
    } else {
        // The caller reopens the slots it closed for this rebuild; they offer
        // the audio the capture thread sends now.
        for (int i = 0; i < std::min(rtspServer->streamCount, 4); ++i)
            if (rtspServer->streamHandle[i] == -1) rtspServer->audioType[i] = StreamAudioType();
    }

    moduleUp[kVencFlag] = 1;
    log_i("himpp venc module init succeed!");
    return 0;
}

int HimppMaster::VencModuleDestroy() {
    if (!moduleUp[kVencFlag]) return 0;
    for (unsigned i = 0; i < vencChnCnt && i < 4; ++i) {
        const int g = VpssGroupOf(i);
        VencUnbindVpss(static_cast<int>(i), g);
        if (ViUnBindVpss(viChn, g) != 0) log_e("ViUnBindVpss(ViChn:%d, VpssGrp:%d) failed", viChn.load(), g);
        if (SAMPLE_COMM_VENC_Stop(static_cast<int>(i)) != HI_SUCCESS)
            log_e("SAMPLE_COMM_VENC_Stop[chn:%d] failed", static_cast<int>(i));
    }
    moduleUp[kVencFlag] = 0;
    log_i("himpp venc module destroy succeed!");
    return 0;
}

int HimppMaster::SetVencFrmRate(int chn, unsigned dstFrmRate, unsigned srcFrmRate) {
    if (srcFrmRate == 0) srcFrmRate = g_encode.now_f;
    if (srcFrmRate == 0) return 0;
    VENC_FRAME_RATE_S rate;
    rate.s32SrcFrmRate = static_cast<HI_S32>(srcFrmRate);
    rate.s32DstFrmRate = static_cast<HI_S32>(dstFrmRate);
    HI_S32 ret = HI_MPI_VENC_SetFrameRate(chn, &rate);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VENC_SetFrameRate failed with %#x", ret);
        return -1;
    }
    return 0;
}

int HimppMaster::SetVencJpegSize(int chn, hiSIZE_S size) {
    HI_S32 ret = HI35xx_COMM_VENC_SetJpegSize(chn, size.u32Width, size.u32Height);
    if (ret != HI_SUCCESS) log_e("HI35xx_COMM_VENC_SetJpegSize failed! err: 0x%x", ret);
    return ret;
}

int HimppMaster::SetVencJpegQuality(int chn, unsigned quality) {
    HI_S32 ret = HI35xx_COMM_VENC_SetJpegQuality(chn, quality);
    if (ret != HI_SUCCESS) log_e("HI35xx_COMM_VENC_SetJpegQuality failed! err: 0x%x", ret);
    return ret;
}

int HimppMaster::StartVenc() {
    vencRun = 1;
    if (vencThread == 0 || vencThread == static_cast<pthread_t>(-1)) {
        ++encodeThreads_;
        vencThread = CreateThread(VencStreamProc, 99, SCHED_RR, true, this);
        if (vencThread == 0 || vencThread == static_cast<pthread_t>(-1)) {
            --encodeThreads_;
            log_e("CreateThread( VencStreamProc ) failed");
        }
    }
    if (previewThread == 0 || previewThread == static_cast<pthread_t>(-1)) {
        ++encodeThreads_;
        previewThread = CreateThread(VencJpegPreviewProc, 99, SCHED_RR, true, this);
        if (previewThread == 0 || previewThread == static_cast<pthread_t>(-1)) {
            --encodeThreads_;
            log_e("CreateThread( VencJpegPreviewProc ) failed");
        }
    }
    return 0;
}

void* HimppMaster::VencStreamProc(void* arg) {
    auto* self = static_cast<HimppMaster*>(arg);
    self->VencStreamLoop();
    self->vencThread = static_cast<pthread_t>(-1);
    --self->encodeThreads_;
    return nullptr;
}

void HimppMaster::VencStreamLoop() {
    const int channels = static_cast<int>(std::min<unsigned>(vencChnCnt, 4));
    std::vector<int> fds(channels, -1);
    int maxFd = -1;
    for (int i = 0; i < channels; ++i) {
        fds[i] = HI_MPI_VENC_GetFd(i);
        if (fds[i] < 0) {
            log_e("HI_MPI_VENC_GetFd[chn:%d] failed with %d!", i, fds[i]);
            return;
        }
        maxFd = std::max(maxFd, fds[i]);
    }

    UDPSocket socket;
    socket.CreateUDPServer(0, false, true);
    socket.SetMulticastTTL(g_shell.gMltTTL);
    std::vector<unsigned char> buffer(kStreamBufferBytes);
    unsigned frameCounter[2] = {0, 0};

    while (vencRun) {
        // The descriptors are taken anew each round: a rebuild of the
        // channels (input change, encoder command) replaces them.
        fd_set readable;
        FD_ZERO(&readable);
        maxFd = -1;
        for (int i = 0; i < channels; ++i) {
            fds[i] = HI_MPI_VENC_GetFd(i);
            if (fds[i] < 0) continue;
            FD_SET(fds[i], &readable);
            maxFd = std::max(maxFd, fds[i]);
        }
        if (maxFd < 0) {
            box::SleepMs(100);
            continue;
        }
        timeval timeout{2, 0};
        const int ready = select(maxFd + 1, &readable, nullptr, nullptr, &timeout);
        if (ready < 0) {
            // A channel closed under a rebuild; the next round sees the new one.
            if (errno == EBADF || errno == EINTR) continue;
            log_e("select failed!");
            return;
        }
        if (ready == 0) {
            log_e("get venc stream time out, exit thread");
            continue;
        }
        // Every channel is asked, not only those whose descriptor woke the
        // select: a channel rebuilt meanwhile may hold frames whose wake-up
        // went to its old descriptor.
        bool got = false;
        for (int i = 0; i < channels && vencRun; ++i) {
            if (fds[i] < 0) continue;
            VENC_CHN_STAT_S stat;
            if (HI_MPI_VENC_Query(i, &stat) != HI_SUCCESS) {
                box::SleepMs(1000);
                continue;
            }
            if (stat.u32CurPacks == 0) {
                if (FD_ISSET(fds[i], &readable)) log_d("NOTE: Current frame is NULL!");
                continue;
            }
            got = true;
            std::vector<VENC_PACK_S> packs(stat.u32CurPacks);
            VENC_STREAM_S stream;
            memset(&stream, 0, sizeof stream);
            stream.pstPack = packs.data();
            stream.u32PackCount = stat.u32CurPacks;
            HI_S32 ret = HI_MPI_VENC_GetStream(i, &stream, 1);
            if (ret != HI_SUCCESS) {
                log_e("HI_MPI_VENC_GetStream failed with %#x!", ret);
                continue;
            }
            size_t length = 0;
            if (!ConcatStreamPacks(stream, buffer.data(), buffer.size(), &length)) {
                log_e("venc chn %d: access unit larger than %u bytes dropped", i,
                      static_cast<unsigned>(buffer.size()));
                HI_MPI_VENC_ReleaseStream(i, &stream);
                continue;
            }

            std::shared_ptr<server_rtsp> rtsp = rtspServer;
            if (rtsp && i < std::min(rtsp->streamCount, 4) && rtsp->streamHandle[i] >= 0) {
                const unsigned ms = static_cast<unsigned>(stream.pstPack[0].u64PTS / 1000);
                crtsps_pushvideo(rtsp->streamHandle[i], buffer.data(), static_cast<int>(length), true, ms, false);
            }
            if (i < 2) {
                const MCAST_STREAM_PARAM_S dest = GetVencMcastStreamParam(static_cast<VENC_MULTICAST_MOD_E>(i));
                if (dest.bEnable) {
                    char address[sizeof dest.szIp];
                    memcpy(address, dest.szIp, sizeof address);
                    address[sizeof address - 1] = '\0';
                    const VENC_INFO_S info = GetVencStreamParam(static_cast<int>(i));
                    H26xDataSendto(buffer.data(), static_cast<int>(length), &info, &frameCounter[i], &socket, address,
                                   static_cast<unsigned>(dest.s32Port), ptsCalc);
                }
            }
            HI_MPI_VENC_ReleaseStream(i, &stream);
        }
        // A descriptor can stay readable without a frame behind it; do not
        // spin on it.
        if (!got) usleep(1000);
    }
}

int HimppMaster::VencDataGetAndSend(int chn, int payload, unsigned char* buffer, const char* /*unused*/,
                                    UDPSocket* socket, const char* address, unsigned port) {
    HI_S32 fd = HI_MPI_VENC_GetFd(chn);
    if (fd < 0) {
        log_e("HI_MPI_VENC_GetFd faild with%#x!", fd);
        return -1;
    }
    VENC_CHN_STAT_S stat;
    HI_S32 ret = HI_MPI_VENC_Query(chn, &stat);
    if (ret != HI_SUCCESS) {
        log_w("HI_MPI_VENC_Query chn[%d] failed with %#x!", chn, ret);
        return 0;
    }
    if (stat.u32CurPacks == 0) {
        if (HI_MPI_VENC_Query(chn, &stat) != HI_SUCCESS || stat.u32CurPacks == 0) return 0;
    }
    std::vector<VENC_PACK_S> packs(stat.u32CurPacks);
    VENC_STREAM_S stream;
    memset(&stream, 0, sizeof stream);
    stream.pstPack = packs.data();
    stream.u32PackCount = stat.u32CurPacks;
    ret = HI_MPI_VENC_GetStream(chn, &stream, 0);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VENC_GetStream failed with %#x!\n", ret);
        return 0;
    }

    const bool jpeg = payload == 26 || payload == 1002;
    // Room for the preview's audio levels behind the picture.
    const size_t capacity = kEncodeFrameBufferBytes - (jpeg ? kSnapLevelBytes : 0);
    size_t length = 0;
    if (buffer == nullptr || !ConcatStreamPacks(stream, buffer, capacity, &length)) {
        log_e("venc chn %d: frame larger than %u bytes dropped", chn, static_cast<unsigned>(capacity));
    } else if (sendEnable) {
        if (jpeg) {
            if (chn == 3) length = AppendSnapLevels(buffer, length, g_encode.audio_left.load(), g_encode.audio_right.load());
            JPEGDataSendto(buffer, static_cast<int>(length), nullptr, socket, address, port);
        } else {
            const VENC_INFO_S info = GetVencStreamParam(4);
            H26xDataSendto(buffer, static_cast<int>(length), &info, &snapFrameCounter_, socket, address, port,
                           ptsCalc);
        }
    }
    ret = HI_MPI_VENC_ReleaseStream(chn, &stream);
    if (ret != HI_SUCCESS) {
        log_e("HI_MPI_VENC_ReleaseStream failed with %#x!\n", ret);
        return 0;
    }

    // Whatever else waits in the channel is stale: the next call gets a
    // fresh picture.
    for (int guard = 0; guard < 64; ++guard) {
        if (HI_MPI_VENC_Query(chn, &stat) != HI_SUCCESS || stat.u32CurPacks == 0) break;
        std::vector<VENC_PACK_S> stale(stat.u32CurPacks);
        VENC_STREAM_S old;
        memset(&old, 0, sizeof old);
        old.pstPack = stale.data();
        old.u32PackCount = stat.u32CurPacks;
        if (HI_MPI_VENC_GetStream(chn, &old, 0) != HI_SUCCESS) break;
        HI_MPI_VENC_ReleaseStream(chn, &old);
    }
    return 0;
}
