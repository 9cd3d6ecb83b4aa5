#include "media/vi_sync.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_clock.h"
#include "box_files.h"
#include "box_root.h"
#include "devices.h"
#include "settings/global.h"
#include "settings/prt.h"
#include "sim_registers.h"
#include "udp_socket.h"
#include "media/media_state.h"


namespace {

const char* const kSyncFile = "/tmp/sync";
const char* const kCaptureInterrupt = "/dev/viinterrupt";
const char* const kDisplayInterrupt = "/dev/interrupt2";
const char kTag[] = "varne";
const long kReceiveBytes = 1024 * 1024;
const unsigned kStallLimit = 1200;
const int kSwingLow = -15360;
const int kSwingHigh = 15330;

void WriteSync(int value) {
    FILE* f = fopen(box::HostPath(kSyncFile).c_str(), "w");
    if (f == nullptr) return;
    fprintf(f, "%d", value);
    fflush(f);
    fclose(f);
}

// Opens an interrupt device, trying again once a second while `running`
// holds: without the device the loop has nothing to wait on, and must not
// spin.
int OpenInterrupt(const char* path, const box::CopyableAtomic<bool>& running) {
    bool told = false;
    while (running) {
        int fd = platform::DeviceOpen(path, O_RDONLY);
        if (fd >= 0) return fd;
        if (!told) PRT("open %s error: %s.\n", path, strerror(errno));
        told = true;
        box::SleepMs(1000);
    }
    return -1;
}

bool ReadRecord(int fd, KoData* record) {
    return platform::DeviceRead(fd, record, sizeof(*record)) == static_cast<ssize_t>(sizeof(*record));
}

}  // namespace

void BuildViSyncDatagram(const KoData& record, int captureRate, int streamRate, uint8_t out[kViSyncBytes]) {
    memset(out, 0, kViSyncBytes);
    memcpy(out, kTag, sizeof(kTag));
    KoData sent = record;
    if (streamRate > 0 && captureRate != streamRate && captureRate % streamRate == 0 &&
        sent.frame_num % static_cast<uint32_t>(captureRate / streamRate) != 0)
        sent.frame_num = kSkippedFrame;
    memcpy(out + 8, &sent, sizeof(sent));
}

bool FromTimingMaster(const char* sender, const char* masterIp) {
    // Whole addresses only: "10.0.0.1" is not the master "10.0.0.12". Every
    // timing datagram comes through here, so the list is walked in place.
    const size_t senderLength = strlen(sender);
    for (const char* p = masterIp; *p != '\0';) {
        const size_t n = strspn(p, "0123456789.");
        if ((n == 9 && strncmp(p, "127.0.0.1", 9) == 0) || (n != 0 && n == senderLength && strncmp(p, sender, n) == 0))
            return true;
        p += n;
        if (*p != '\0') ++p;
    }
    return false;
}

int FrameIdOf(uint32_t frameNum, int32_t delta, uint32_t m1, uint32_t m2) {
    const int64_t divided = static_cast<int64_t>(frameNum / (m1 == 0 ? 1 : m1));
    const int64_t id = static_cast<int64_t>(m2 == 0 ? 1 : m2) * (divided + delta + 60) % 60;
    return static_cast<int>(id < 0 ? id + 60 : id);
}

bool SynStateDetect(bool synced, unsigned stall, int swing) {
    if (stall >= kStallLimit) {
        WriteSync(0);
        return false;
    }
    if (!synced && -kViSyncLockWindow < swing && swing < kViSyncLockWindow) {
        WriteSync(1);
        return true;
    }
    if (synced && (swing < kSwingLow || swing > kSwingHigh)) {
        WriteSync(0);
        return false;
    }
    if (!box::PathExists(kSyncFile)) return false;
    return synced;
}

void* ViMulticastClient(void* /*arg*/) {
    PRT("MASTER MODEL\n");
    std::unique_ptr<UDPSocket> socket(new UDPSocket());
    socket->CreateUDPClient(ParamText(g_params.ip_map[0]).c_str(), 0, false, false);
    socket->BindLocalAddr("eth0", 0, true);
    const int fd = OpenInterrupt(kCaptureInterrupt, g_media.g_viMulticastsync_running);
    uint8_t datagram[kViSyncBytes];
    while (g_media.g_viMulticastsync_running && fd >= 0) {
        KoData record;
        if (!ReadRecord(fd, &record)) {
            PRT("read viinterrupt: %s\n", strerror(errno));
            box::SleepMs(10);
            continue;
        }
        BuildViSyncDatagram(record, g_params.viParam.vi_frame_rate, g_params.viParam.dst_frame_rate[0], datagram);
        if (!g_params.vi_master) continue;
        for (int t = 0; t < g_params.vi_sync_time; ++t)
            for (int i = 0; i < g_params.ip_num && i < 20; ++i)
                socket->SendTo(ParamText(g_params.ip_map[i]).c_str(), kViSyncPort, reinterpret_cast<const char*>(datagram),
                               kViSyncBytes);
    }
    if (fd >= 0) platform::DeviceClose(fd);
    return nullptr;
}

void* ViMulticastServer(void* /*arg*/) {
    PRT("SLAVE MODEL\n");
    std::unique_ptr<UDPSocket> socket(new UDPSocket());
    socket->CreateUDPServer(kViSyncPort, false, true);
    if (!socket->SetTimeOut(1, 0)) PRT("socket time out set failed\n");
    std::vector<char> buffer(static_cast<size_t>(kReceiveBytes) + 1);
    while (g_media.g_viMulticastsync_running) {
        const long n = socket->RecvFrom(buffer.data(), kReceiveBytes);
        if (n < 12) continue;
        // The tag is looked for as text: the datagram ends the text. Only
        // the received bytes are cleared behind, not the whole buffer: the
        // register write must follow the datagram at once.
        buffer[static_cast<size_t>(n)] = '\0';
        char sender[INET_ADDRSTRLEN] = "";
        const sockaddr_in from = socket->GetClientSockaddr();
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof(sender));
        if (!FromTimingMaster(sender, ParamText(g_params.masterIP).c_str())) continue;
        if (strstr(buffer.data(), kTag) == nullptr) continue;
        uint32_t frame;
        memcpy(&frame, buffer.data() + 8, sizeof(frame));
        Hi_SetReg(kViSyncRegister, frame);
    }
    return nullptr;
}

void* GetTimeTick(void* /*arg*/) {
    // A status left from an earlier run says nothing about this one.
    unlink(box::HostPath(kSyncFile).c_str());
    box::SleepMs(1000);
    const int fd = OpenInterrupt(kDisplayInterrupt, g_media.g_tickrunning);

    TransMit* shared = nullptr;
    const int shmid = shmget(kClockStateKey, kClockStateSize, IPC_CREAT | 0664);
    if (shmid < 0) {
        PRT("shmget errnr\n");
    } else {
        void* at = shmat(shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1))
            PRT("shmat error\n");
        else
            shared = static_cast<TransMit*>(at);
    }
    if (shared != nullptr) {
        const TransMit seed = {kClockSwingUnknown, 0, 1, 1, {}};
        memcpy(shared, &seed, 16);
    }

    bool synced = false;
    uint32_t m1 = 1;
    uint32_t m2 = 1;
    int32_t delta = 0;
    int32_t lastSwing = 0;
    unsigned stall = 0;
    while (g_media.g_tickrunning && fd >= 0) {
        KoData record;
        if (!ReadRecord(fd, &record)) {
            box::SleepMs(10);
            continue;
        }
        if (g_params.gb_master) {
            m1 = 1;
            m2 = 1;
            delta = 0;
            synced = true;
        } else if (shared != nullptr) {
            TransMit state;
            memcpy(&state, shared, 16);
            if (state.clock_swing_sum == lastSwing) {
                if (stall < kStallLimit) ++stall;
            } else {
                stall = 0;
            }
            lastSwing = state.clock_swing_sum;
            synced = SynStateDetect(synced, stall, state.clock_swing_sum);
            if (synced) {
                delta = state.tick_delta;
                if (state.m1 != 0) m1 = state.m1;
                if (state.m2 != 0) m2 = state.m2;
            }
        }
        const int id = FrameIdOf(record.frame_num, delta, m1, m2);
        g_media.glFrameID = id;
        Hi_SetReg(kFrameIdRegister, static_cast<unsigned>(id));
    }
    if (fd >= 0) platform::DeviceClose(fd);
    if (shared != nullptr) shmdt(shared);
    return reinterpret_cast<void*>(1);
}
