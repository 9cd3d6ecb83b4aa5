// HiUVC's two sender threads: GetVenc pushes the main and sub streams into
// their RTSP streams and cuts them into stream packets; GetSnap sends the
// snapshot encoder's pictures as snapshot datagrams.

#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "box_clock.h"
#include "common_fun.h"
#include "encode/encode_packets.h"
#include "shell/global.h"
#include "media/himpp_master.h"
#include "librtsp.h"
#include "mpi_venc.h"
#include "singleton.h"
#include "udp_socket.h"
#include "uvc/uvc_stream.h"

#define LOG_TAG "UVC"
#include "elog.h"

namespace {

void SetUpSocket(UDPSocket& socket, const char* address) {
    socket.CreateUDPClient(nullptr, 0, false, false);
    socket.BindLocalAddr("eth0", 0, true);
    socket.SetRevBuf(32);
    socket.SetMulticastTTL(g_shell.gMltTTL);
    socket.AddMemberShip(address, "eth0", true, 0);
}

// Whether `fd` can be waited on by select.
bool Selectable(int fd) { return fd >= 0 && fd < FD_SETSIZE; }

}  // namespace

void* HiUVC::GetVenc(void* arg) {
    static_cast<HiUVC*>(arg)->RunVenc();
    return nullptr;
}

void* HiUVC::GetSnap(void* arg) {
    static_cast<HiUVC*>(arg)->RunSnap();
    return nullptr;
}

HiUVC::VencStep HiUVC::TakeVencFrame(int i, UVC_STREAM_PARAM_S& param, uint8_t* frame, server_rtsp* table,
                                      unsigned& counter, UDPSocket& socket) {
    const int chn = param.s32VencChn;
    // A restart must not destroy the channel while its packs are read.
    std::lock_guard<std::recursive_mutex> restart(m_restartMutex);
    VENC_CHN_STAT_S stat;
    memset(&stat, 0, sizeof(stat));
    if (HI_MPI_VENC_Query(chn, &stat) != HI_SUCCESS) return VencStep::kQueryFailed;
    if (stat.u32CurPacks == 0) {
        uvc_debug('e', "NOTE: Current frame is NULL!");
        return VencStep::kNext;
    }
    VENC_STREAM_S stream;
    memset(&stream, 0, sizeof(stream));
    stream.pstPack = static_cast<VENC_PACK_S*>(calloc(stat.u32CurPacks, sizeof(VENC_PACK_S)));
    if (stream.pstPack == nullptr) {
        uvc_debug('e', "malloc stream pack failed!");
        return VencStep::kRestart;
    }
    stream.u32PackCount = stat.u32CurPacks;
    HI_S32 g = HI_MPI_VENC_GetStream(chn, &stream, -1);
    if (g != HI_SUCCESS) {
        free(stream.pstPack);
        uvc_debug('e', "HI_MPI_VENC_GetStream failed with %#x!", static_cast<unsigned>(g));
        return VencStep::kRestart;
    }
    const size_t length = CopyPacks(stream, frame);
    if (length == kTooLarge) {
        uvc_debug('e', "frame of chn %d larger than %u bytes, dropped", chn, static_cast<unsigned>(kFrameBufferBytes));
    } else {
        const HI_U64 pts = stream.u32PackCount > 0 ? stream.pstPack[0].u64PTS : 0;
        if (table != nullptr && i < table->streamCount && i < 4 && table->streamHandle[i] >= 0)
            crtsps_pushvideo(table->streamHandle[i], frame, static_cast<int>(length), true,
                             static_cast<unsigned>(pts / 1000), false);
        // The record is read again at the send: multicast turned off or moved
        // while this thread waited for the frame applies to the frame itself.
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_paramMutex);
            param = m_stream[i];
            changed = param.s32McastEnable == 1 && m_stream[i].s32McastChanged == 1;
            if (changed) m_stream[i].s32McastChanged = 0;
        }
        if (param.s32McastEnable == 1) {
            if (changed) {
                socket.DropMemberShip();
                socket.AddMemberShip(param.szMcastIp, "eth0", true, 0);
            }
            H26xDataSendto(frame, static_cast<int>(length), param.s32PayloadType, param.s32DstFrmRate,
                           param.s32DstWidth, param.s32DstHeight, counter, socket, param.szMcastIp,
                           static_cast<unsigned>(param.s32McastPort), static_cast<unsigned>(g_shell.gFrameID.load()) & 0xFF);
        }
    }
    const bool released = HI_MPI_VENC_ReleaseStream(chn, &stream) == HI_SUCCESS;
    free(stream.pstPack);
    return released ? VencStep::kNext : VencStep::kRestart;
}

size_t HiUVC::CopyPacks(const VENC_STREAM_S& stream, uint8_t* out) {
    size_t length = 0;
    for (HI_U32 k = 0; k < stream.u32PackCount; ++k) {
        const VENC_PACK_S& pack = stream.pstPack[k];
        if (pack.pu8Addr == nullptr || pack.u32Offset > pack.u32Len) continue;
        const size_t part = pack.u32Len - pack.u32Offset;
        if (part > kFrameBufferBytes - length) return kTooLarge;
        memcpy(out + length, pack.pu8Addr + pack.u32Offset, part);
        length += part;
    }
    return length;
}

void HiUVC::RunVenc() {
    UDPSocket sockets[2];
    for (int i = 0; i < 2; ++i) SetUpSocket(sockets[i], GetStreamParam(i).szMcastIp);

    uint8_t* frame = static_cast<uint8_t*>(malloc(kFrameBufferBytes));
    if (frame == nullptr) {
        uvc_debug('e', "malloc pu8Data failed!\n");
        return;
    }
    std::shared_ptr<server_rtsp> table = Singleton<HimppMaster>::instance()->rtspServer;
    unsigned counters[2] = {0, 0};
    // The encoder channels are re-created at every camera (re)connection, and
    // with them their descriptors: each wait looks them up again.
    HI_S32 lastFd[2] = {0, 0};

    while (m_streamGet == 1) {
        UVC_STREAM_PARAM_S param[2] = {GetStreamParam(0), GetStreamParam(1)};
        if (!param[0].s32Enable && !param[1].s32Enable) {
            box::SleepMs(100);
            continue;
        }
        fd_set fds;
        FD_ZERO(&fds);
        int maxFd = -1;
        if (Selectable(m_sockPair[0])) {
            FD_SET(m_sockPair[0], &fds);
            maxFd = m_sockPair[0];
        }
        HI_S32 vencFd[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            if (!param[i].s32Enable) continue;
            HI_S32 fd = HI_MPI_VENC_GetFd(param[i].s32VencChn);
            if (fd < 0 && lastFd[i] >= 0)
                uvc_debug('e', "HI_MPI_VENC_GetFd[chn:%d] failed with %d!", param[i].s32VencChn, fd);
            lastFd[i] = fd;
            if (!Selectable(fd)) continue;
            vencFd[i] = fd;
            FD_SET(fd, &fds);
            maxFd = std::max(maxFd, static_cast<int>(fd));
        }
        // No encoder yet (no camera so far): only the stop message can wake us.
        const bool waiting = vencFd[0] >= 0 || vencFd[1] >= 0;
        timeval tv = {waiting ? 2 : 0, waiting ? 0 : 100000};
        int r = select(maxFd + 1, &fds, nullptr, nullptr, &tv);
        if (r < 0) {
            if (errno == EINTR) continue;
            uvc_debug('e', "select failed!");
            break;
        }
        if (r == 0) {
            if (waiting) uvc_debug('d', "get venc stream time out");
            continue;
        }
        if (Selectable(m_sockPair[0]) && FD_ISSET(m_sockPair[0], &fds)) {
            char text[21];
            ssize_t n = read(m_sockPair[0], text, 20);
            text[n > 0 ? n : 0] = '\0';
            if (strcmp(text, "exit venc") == 0) continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (vencFd[i] < 0 || !FD_ISSET(vencFd[i], &fds)) continue;
            const int chn = param[i].s32VencChn;
            if (!param[i].s32Enable) {
                uvc_debug('d', "getvenc:%d pass", chn);
                continue;
            }
            const VencStep step = TakeVencFrame(i, param[i], frame, table.get(), counters[i], sockets[i]);
            if (step == VencStep::kQueryFailed) {
                box::SleepMs(1000);
                continue;
            }
            if (step == VencStep::kRestart) break;
        }
    }

    free(frame);
    for (UDPSocket& s : sockets) {
        s.DropMemberShip();
        s.CloseUDPSocket();
    }
    uvc_debug('d', "[GetVenc] pthread exit");
}

void HiUVC::RunSnap() {
    UDPSocket socket;
    SetUpSocket(socket, GetSnapParam().szMcastIp);
    uint8_t* picture = static_cast<uint8_t*>(malloc(kFrameBufferBytes));
    if (picture == nullptr) {
        uvc_debug('e', "malloc pu8Data failed!\n");
        return;
    }
    int failures = 0;
    HI_S32 lastFd = 0;

    while (m_streamGet == 1) {
        UVC_SNAP_PARAM_S param = GetSnapParam();
        if (!param.s32Enable) {
            box::SleepMs(100);
            continue;
        }
        fd_set fds;
        FD_ZERO(&fds);
        int maxFd = -1;
        if (Selectable(m_sockPair[1])) {
            FD_SET(m_sockPair[1], &fds);
            maxFd = m_sockPair[1];
        }
        HI_S32 fd = HI_MPI_VENC_GetFd(param.s32VencChn);
        if (fd < 0 && lastFd >= 0) uvc_debug('e', "HI_MPI_VENC_GetFd failed with %#x!\n", static_cast<unsigned>(fd));
        lastFd = fd;
        const bool waiting = Selectable(fd);
        if (waiting) {
            FD_SET(fd, &fds);
            maxFd = std::max(maxFd, static_cast<int>(fd));
        }
        timeval tv = {waiting ? 1 : 0, waiting ? 0 : 100000};
        int r = select(maxFd + 1, &fds, nullptr, nullptr, &tv);
        if (r < 0) {
            if (errno == EINTR) continue;
            uvc_debug('e', "select failed!\n");
            break;
        }
        if (r == 0) {
            if (waiting) uvc_debug('d', "get snap stream time out");
            continue;
        }
        if (Selectable(m_sockPair[1]) && FD_ISSET(m_sockPair[1], &fds)) {
            char text[21];
            ssize_t n = read(m_sockPair[1], text, 20);
            text[n > 0 ? n : 0] = '\0';
            if (strcmp(text, "exit snap") == 0) continue;
        }
        if (!waiting || !FD_ISSET(fd, &fds)) continue;

        std::unique_lock<std::recursive_mutex> restart(m_restartMutex);
        VENC_CHN_STAT_S stat;
        memset(&stat, 0, sizeof(stat));
        if (HI_MPI_VENC_Query(param.s32VencChn, &stat) != HI_SUCCESS) {
            restart.unlock();
            box::SleepMs(1000);
            if (failures == 20) {
                failures = 0;
                std::lock_guard<std::recursive_mutex> again(m_restartMutex);
                HI_MPI_VENC_StopRecvPic(param.s32VencChn);
                HI_MPI_VENC_ResetChn(param.s32VencChn);
                HI_MPI_VENC_StartRecvPic(param.s32VencChn);
            }
            ++failures;
            continue;
        }
        if (stat.u32CurPacks == 0) {
            uvc_debug('e', "NOTE: Current frame is NULL!\n");
            failures = 0;
            continue;
        }
        VENC_STREAM_S stream;
        memset(&stream, 0, sizeof(stream));
        stream.pstPack = static_cast<VENC_PACK_S*>(calloc(stat.u32CurPacks, sizeof(VENC_PACK_S)));
        if (stream.pstPack == nullptr) {
            uvc_debug('e', "malloc stream pack failed!\n");
            break;
        }
        stream.u32PackCount = stat.u32CurPacks;
        HI_S32 g = HI_MPI_VENC_GetStream(param.s32VencChn, &stream, -1);
        if (g != HI_SUCCESS) {
            uvc_debug('e', "HI_MPI_VENC_GetStream failed with %#x!", static_cast<unsigned>(g));
            free(stream.pstPack);
            failures = 0;
            continue;
        }
        const size_t length = CopyPacks(stream, picture);
        const bool fits = length != kTooLarge;
        HI_MPI_VENC_ReleaseStream(param.s32VencChn, &stream);
        free(stream.pstPack);
        restart.unlock();
        failures = 0;
        if (!fits) {
            uvc_debug('e', "snapshot larger than %u bytes, dropped", static_cast<unsigned>(kFrameBufferBytes));
            continue;
        }
        // Read again here, not at the top of the loop: the wait for the
        // picture may have outlasted a change that turned the sending off.
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_paramMutex);
            param = m_snap;
            changed = param.s32McastEnable != 0 && m_snap.s32McastChanged == 1;
            if (changed) m_snap.s32McastChanged = 0;
        }
        if (param.s32McastEnable != 0) {
            if (changed) {
                socket.DropMemberShip();
                socket.AddMemberShip(param.szMcastIp, "eth0", true, 0);
            }
            SendSnap(picture, static_cast<int>(length), param.s32PackLen, param.s32PackInterval, socket,
                     param.szMcastIp, static_cast<unsigned>(param.s32McastPort));
        }
    }

    free(picture);
    socket.DropMemberShip();
    socket.CloseUDPSocket();
    uvc_debug('d', "[GetSnap] pthread exit");
}

int HiUVC::H26xDataSendto(const uint8_t* data, int length, int payloadType, int dstFrmRate, int dstWidth,
                          int dstHeight, unsigned& frameCounter, UDPSocket& socket, const char* address,
                          unsigned port, unsigned frameId) {
    ++frameCounter;
    if (data == nullptr || length <= 0) return 0;
    StreamPacketInfo info;
    info.frameCounter = static_cast<uint8_t>(frameCounter & 0xFF);
    // Receivers line pictures up by the frame id, not by a time stamp.
    info.frameId = static_cast<uint8_t>(frameId & 0xFF);
    info.flags = StreamPacketFlags(data, static_cast<size_t>(length), payloadType);
    info.frameRate = static_cast<uint8_t>(dstFrmRate & 0xFF);
    info.width = static_cast<uint16_t>(dstWidth);
    info.height = static_cast<uint16_t>(dstHeight);
    info.kind = 'V';
    SendStreamPackets(&socket, address, port, data, static_cast<size_t>(length), info);
    return 0;
}

int HiUVC::SendSnap(const uint8_t* data, int length, int packLen, int interval, UDPSocket& socket,
                    const char* address, unsigned port) {
    if (data == nullptr || length <= 0 || packLen <= 0) return 0;
    // At most the default data length per datagram, whatever is asked.
    const long piece = std::min<long>(packLen, static_cast<long>(kSnapPieceDataBytes));
    SendSnapPieces(&socket, address, port, data, static_cast<size_t>(length), piece,
                   interval > 0 ? static_cast<unsigned>(interval) : 0u);
    return 0;
}

int HiUVC::time_subtract(timeval* result, const timeval* earlier, const timeval* later) {
    return TimevalSubtract(result, earlier, later);
}
