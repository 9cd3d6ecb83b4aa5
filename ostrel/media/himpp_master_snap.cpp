// The snapshot loop: every JPEG of the snapshot channel goes out as
// snapshot datagrams, continuously (multicast or to the unicast receivers
// of the snapshot stream) while snapshot multicast is on, otherwise once to
// the destination of a single-snapshot request.

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "elog.h"
#include "settings/global.h"
#include "media/himpp_master.h"
#include "mpi_venc.h"
#include "settings/prt.h"
#include "stream/send_sockets.h"
#include "snap_packets.h"
#include "stream/snap_server.h"
#include "stream_packet.h"
#include "stream/ucast_list.h"
#include "udp_socket.h"
#include "stream/venc_fetch.h"
#include "media/media_state.h"
#include "stream/stream_state.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"

namespace {

const int kQueryFailuresBeforeReset = 20;

// Gets and releases whatever else waits in the channel, so that only the
// newest JPEG is ever sent.
void DrainChannel(VENC_CHN chn) {
    for (;;) {
        VENC_CHN_STAT_S stat;
        if (HI_MPI_VENC_Query(chn, &stat) != HI_SUCCESS || stat.u32CurPacks == 0) return;
        std::vector<VENC_PACK_S> packs(stat.u32CurPacks);
        VENC_STREAM_S stream;
        memset(&stream, 0, sizeof(stream));
        stream.pstPack = packs.data();
        stream.u32PackCount = stat.u32CurPacks;
        if (HI_MPI_VENC_GetStream(chn, &stream, 0) != HI_SUCCESS) return;
        HI_MPI_VENC_ReleaseStream(chn, &stream);
    }
}

}  // namespace

int HimppMaster::SendSnap(unsigned char* data, unsigned length, unsigned chunk, UDPSocket* socket, const char* ip,
                          unsigned port, bool levels) {
    // No address or port: there is nobody to send to (and an empty address
    // must not fall back to the socket's last peer).
    if (ip == nullptr || ip[0] == '\0' || port == 0 || port > 65535) return 1;
    size_t total = length;
    if (levels) total = AppendSnapLevels(data, total, g_media.audio_left, g_media.audio_right);
    const unsigned delay = g_params.viParam.snap_delay > 0 ? static_cast<unsigned>(g_params.viParam.snap_delay) : 0u;
    SendSnapPieces(socket, ip, port, data, total, static_cast<long>(chunk), delay);
    return 1;
}

int HimppMaster::GetVencRateSnap(unsigned index) {
    (void)index;
    const VENC_CHN chn = snap_venc_chn_;
    const int fd = HI_MPI_VENC_GetFd(chn);
    if (fd < 0) {
        PRT("HI_MPI_VENC_GetFd failed with %#x!\n", fd);
        return 0;
    }
    // A raw 4:2:0 picture of the largest size, more than any JPEG of the
    // channel, and room for the levels behind it.
    const size_t room = static_cast<size_t>(max_width_) * max_height_ * 3 / 2;
    // Left unwritten: a page of it is memory only once a JPEG reaches it.
    std::unique_ptr<unsigned char[]> jpeg(new unsigned char[room + kSnapLevelBytes]);
    UDPSocket a, b;
    OpenSenderSocket(a, true);
    OpenSenderSocket(b, false);
    int failures = 0;

    while (g_media.pthread_snap_running) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval timeout = {1, 0};
        const int ready = select(fd + 1, &fds, nullptr, nullptr, &timeout);
        if (ready < 0) {
            // A signal is no failure of the channel: wait again.
            if (errno == EINTR) continue;
            PRT("select failed!\n");
            break;
        }
        if (ready == 0) {
            PRT("get venc stream time out, exit thread\n");
            continue;
        }
        if (!FD_ISSET(fd, &fds)) continue;
        if (!g_media.snap_running) {
            // The pipeline is being rebuilt; the waiting JPEG keeps the
            // descriptor readable, so do not spin on it.
            usleep(1000);
            continue;
        }
        std::vector<VENC_PACK_S> packs;
        VENC_STREAM_S stream;
        HI_S32 rc = HI_SUCCESS;
        const VencFetch got = FetchVencStream(chn, kQueryFailuresBeforeReset, &failures, packs, &stream, &rc);
        if (got == VencFetch::kQueryFailed || got == VencFetch::kEmpty) continue;
        if (got == VencFetch::kGot) {
            size_t length = 0;
            if (!ConcatStreamPacks(stream, jpeg.get(), room, &length)) {
                log_e("snap chn %d: JPEG larger than %u bytes dropped", chn, static_cast<unsigned>(room));
            } else {
                int highest = -1;
                const int count = CountDownUcast(kUcastSnapSlot, &highest);
                const bool unicast = g_params.viParam.snap_mcast_level >= 0 && g_params.viParam.snap_mcast_level >= count;
                const unsigned chunk = static_cast<unsigned>(SnapPieceChunk(g_params.viParam.snap_len));
                const unsigned len = static_cast<unsigned>(length);
                if (g_params.viParam.snap_mcast_enable != 0) {
                    if (g_stream.Smcast_ship) {
                        RejoinGroup(a, ParamText(g_params.viParam.snap_mcast_ip).c_str());
                        g_stream.Smcast_ship = 0;
                    }
                    const unsigned port = static_cast<unsigned>(g_params.viParam.snap_mcast_port);
                    if (unicast) {
                        ForEachUnicastReceiver(kUcastSnapSlot, highest, a, b, [&](const char* ip, UDPSocket& s) {
                            SendSnap(jpeg.get(), len, chunk, &s, ip, port, true);
                        });
                    } else {
                        SendSnap(jpeg.get(), len, chunk, &a, ParamText(g_params.viParam.snap_mcast_ip).c_str(), port, true);
                    }
                } else {
                    char ip[24];
                    int port = 0;
                    if (TakeSnapDestination(ip, &port))
                        SendSnap(jpeg.get(), len, chunk, &a, ip, static_cast<unsigned>(port), false);
                }
            }
            HI_MPI_VENC_ReleaseStream(chn, &stream);
        }
        DrainChannel(chn);
        failures = 0;
    }
    printf("---> snap pthread end <---\n");
    return 1;
}
