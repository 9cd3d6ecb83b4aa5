// The tick slave: times each master tick against the local display sync,
// steers the VCXO and publishes the clock state.

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devices.h"
#include "hi_reg.h"
#include "main.h"
#include "udp_socket.h"

namespace {

constexpr int kBootSeconds = 30;
constexpr int64_t kMaxFrameGapUs = 23999;  // longest period still counted as 60 fps
constexpr uint32_t kHoldCount = 600;
constexpr uint32_t kStableTicks = 20;
constexpr int kDacMax = 1023;
constexpr int kDacMin = 1;
constexpr int32_t kFineLimit = 20;
constexpr int64_t kFrameUs60 = 16667;
constexpr int64_t kFrameUs30 = 33333;
// The most a frame's delay moves while the fine steps steer (20 steps of a
// coarse 150 ppm VCXO pull 50 us a frame); more is a jump of the measure.
constexpr int64_t kFineMotionUs = 200;
constexpr int64_t kSyncRecordSlack = 8;  // local frames a sync record may be off
// The punctual floor of the ticks' lag: it rises by this much a tick at most,
// unless the rise is one of kFloorJumpUs or more.
constexpr int64_t kFloorRiseUs = 1;
constexpr int64_t kFloorJumpUs = 200;
constexpr int64_t kLateUs = 3000;  // a tick later than this is not steered by

int64_t Micros(int64_t sec, int64_t usec) { return sec * 1000000LL + usec; }

// O plus a constant, as a 32-bit sum that wraps.
int32_t Bound(int32_t o, int32_t c) { return static_cast<int32_t>(static_cast<uint32_t>(o) + static_cast<uint32_t>(c)); }

}  // namespace

SlaveSteering::SlaveSteering(TransMit* record) : record_(record) { window.Start(); }

// The fine step is an integral: stepping on while the delay is already on
// its way back to the middle of the window only builds a swing that
// overshoots, outlasts the second it is summed over and never dies down.
// `direction`: the way the delay must go (+1 up, -1 down). A change faster
// than the fine steps move the clock is a jump of the measure, not motion.
bool SlaveSteering::Returning(int direction) const {
    if (!hasLastT1_) return false;
    const int64_t moved = (t1 - lastT1_) * direction;
    return moved > 0 && moved <= kFineMotionUs;
}

void SlaveSteering::Steer(int32_t masterRate) {
    const int32_t o = g_options.l_offset;
    auto endOffset = [&](int32_t end) {
        return static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(masterRate));
    };
    auto stepTo = [&](int32_t step) {
        SetVCXO(static_cast<int32_t>(static_cast<uint32_t>(masterRate) + static_cast<uint32_t>(step)));
        adjust_offset = step;
    };
    if (t1 > Bound(o, 9033)) {
        SetVCXO(kDacMax);
        adjust_offset = static_cast<int32_t>(static_cast<uint32_t>(kDacMax) - static_cast<uint32_t>(masterRate));
        cout_1000 = 0;
    } else if (t1 > Bound(o, 1200)) {
        if (cout_1000 >= kHoldCount) {
            SetVCXO(kDacMin);
            adjust_offset = static_cast<int32_t>(static_cast<uint32_t>(kDacMin) - static_cast<uint32_t>(masterRate));
        } else {
            ++cout_1000;
            // A slave racing to catch up a frame never lands here, just
            // ahead of its window: the tick that sent it racing was wrong.
            if (adjust_offset == endOffset(kDacMax)) stepTo(fine_tuning);
        }
        cout_2000 = 0;
    } else if (t1 >= Bound(o, 700)) {
        if (g_options.l_isFine) {
            if (fine_tuning > -kFineLimit && !Returning(-1)) --fine_tuning;
            stepTo(fine_tuning);
        } else {
            stepTo(-kFineLimit);
        }
        cout_2000 = 0;
        cout_1000 = 0;
    } else if (t1 >= Bound(o, 200)) {
        if (g_options.l_isFine) {
            if (fine_tuning < kFineLimit && !Returning(1)) ++fine_tuning;
            stepTo(fine_tuning);
        } else {
            stepTo(kFineLimit);
        }
        cout_1000 = 0;
        cout_2000 = 0;
    } else {
        if (cout_2000 >= kHoldCount) {
            SetVCXO(kDacMax);
            adjust_offset = static_cast<int32_t>(static_cast<uint32_t>(kDacMax) - static_cast<uint32_t>(masterRate));
        } else {
            ++cout_2000;
            // Nor does a slave held back to let its window catch up.
            if (adjust_offset == endOffset(kDacMin)) stepTo(fine_tuning);
        }
        cout_1000 = 0;
    }
}

// The record is rewritten in place: a reader never sees it cleared, since a
// swing of zero would read as a locked clock.
void SlaveSteering::WriteRecord() {
    if (!record_) return;
    TransMit rec{};
    rec.clock_swing_sum = w_locked;
    rec.tick_delta = delta;
    rec.m1 = m1;
    rec.m2 = m2;
    volatile TransMit* out = record_;
    out->clock_swing_sum = rec.clock_swing_sum;
    out->tick_delta = rec.tick_delta;
    out->m1 = rec.m1;
    out->m2 = rec.m2;
    for (auto& b : out->reserved) b = 0;
}

int64_t SlaveSteering::Lateness(int64_t lag) {
    lags_[lagNext_] = lag;
    lagNext_ = (lagNext_ + 1) % kLagTicks;
    if (lagCount_ < kLagTicks) ++lagCount_;
    int64_t least = lag;
    for (int i = 0; i < lagCount_; ++i) least = std::min(least, lags_[i]);
    // The floor drops at once but rises only slowly when its most punctual
    // tick leaves the window: a jump of it would read as a jump of the clock.
    // A floor far above the last one is a new route or a clock set on, taken
    // at once.
    if (lagCount_ > 1 && least > floor_ && least - floor_ < kFloorJumpUs)
        least = std::min(least, floor_ + kFloorRiseUs);
    floor_ = least;
    return lag - least;
}

void SlaveSteering::Step(const MASTER_DATA& packet, const KoData& in, int64_t now_us) {
    t2 = Micros(in.sec, in.usec);
    t3 = Micros(packet.ko_date.sec, packet.ko_date.usec);

    master_is60fps = t3 - last_t3 <= kMaxFrameGapUs;
    if (in.frame_num != last_frame_num) {
        uint32_t n = (in.frame_num - last_frame_num + 60u) % 60u;
        if (n != 0) local_is60fps = (t2 - last_t2) / static_cast<int64_t>(n) <= kMaxFrameGapUs;
    }
    last_frame_num = in.frame_num;
    last_t2 = t2;
    last_t3 = t3;

    // A tick held up on its way is timed as if it had come when it was due,
    // against the last local sync before that. The record read after it may
    // be a newer one (this loop ran late) or an older one (not yet handed
    // over): count whole local frames back or on. A record many frames off
    // is a stopped display, left as it is.
    const int64_t lateness = Lateness(now_us - t3);
    const int64_t due = now_us - lateness;
    KoData local = in;
    const int64_t period = local_is60fps ? kFrameUs60 : kFrameUs30;
    int64_t frames = 0;
    if (due < t2)
        frames = -((t2 - due + period - 1) / period);
    else if (due - t2 >= period)
        frames = (due - t2) / period;
    if (frames != 0 && frames >= -kSyncRecordSlack && frames <= kSyncRecordSlack) {
        t2 += frames * period;
        int64_t f = static_cast<int64_t>(in.frame_num) + frames;
        if (in.frame_num < 60) f = (f % 60 + 60) % 60;
        local.frame_num = static_cast<uint32_t>(f);
    }
    t1 = due - t2;

    // A 60 fps master ticks twice per frame of a 30 fps box: every other
    // tick is not ours.
    if (master_is60fps && !local_is60fps && (packet.ko_date.frame_num & 1u)) return;
    // Far behind its time a tick is no measure of the clock: it would throw
    // the DAC to an end for a phase error that is not there.
    if (lateness > kLateUs) return;

    Steer(packet.master_rate);
    lastT1_ = t1;
    hasLastT1_ = true;
    locked = static_cast<int32_t>(static_cast<uint32_t>(locked) + static_cast<uint32_t>(adjust_offset));

    // A clock set back restarts the window rather than holding it open.
    if (window.Stop() < 0) window.Start();
    if (window.stCostTime.sec >= timer_interval) {
        timer_interval = 1;
        w_locked = locked;
        locked = 0;
        window.Start();
    }

    if (master_is60fps == local_is60fps) {
        m1 = 1;
        m2 = 1;
    } else if (master_is60fps) {
        m1 = 1;
        m2 = 2;
    } else {
        m1 = 2;
        m2 = 1;
    }
    delta = static_cast<int32_t>(packet.ko_date.frame_num / m2 - local.frame_num / m1);
    loop_cnt = static_cast<int32_t>(60 / m1 / m2);

    if (g_options.l_isDebug)
        printf("[M:%s L:%s] %2d | D: %+3d | L: %2d M: %2d | m1:%d m2:%d | (%+4d) LOCK: %+d\n", master_is60fps ? "60fps" : "30fps",
               local_is60fps ? "60fps" : "30fps", static_cast<int>(delta_count), delta, static_cast<int>(local.frame_num),
               static_cast<int>(packet.ko_date.frame_num), static_cast<int>(m1), static_cast<int>(m2), adjust_offset, w_locked);

    if ((static_cast<int64_t>(delta) + 60) % loop_cnt == (static_cast<int64_t>(last_delta) + 60) % loop_cnt) {
        if (++delta_count >= kStableTicks) {
            WriteRecord();
            delta_count = 0;
        }
    } else {
        delta_count = 0;
    }
    last_delta = delta;
}

long ReceiveStamped(int fd, char* buffer, size_t length, int64_t* arrivedUs) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    iovec iov{buffer, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const long n = recvmsg(fd, &msg, 0);
    timeval at{};
    gettimeofday(&at, nullptr);
    if (n >= 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP && c->cmsg_len >= CMSG_LEN(sizeof(timeval)))
                std::memcpy(&at, CMSG_DATA(c), sizeof at);
        }
    }
    *arrivedUs = Micros(at.tv_sec, at.tv_usec);
    return n;
}

int UdpMulticastServer(const char* mucip, uint32_t port) {
    CV_LOG("SLAVE MODEL\n");
    UDPSocket sock;
    sock.CreateUDPServer(port, false, true);
    sock.AddMemberShip(mucip, "eth0", true, 0);
    sock.SetRevBuf(20);
    sock.SetTimeOut(1, 0);

    int fd = platform::DeviceOpen(kVsyncDevice, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        printf("open (%s) error: %s\n", kVsyncDevice, strerror(errno));
        return -1;
    }
    int shmid = shmget(kClockStateKey, kClockStateSize, IPC_CREAT | 0664);
    if (shmid < 0) {
        perror("shmget error");
        return -1;
    }
    void* segment = shmat(shmid, nullptr, 0);
    if (segment == reinterpret_cast<void*>(-1)) {
        perror("shmat error");
        return -1;
    }

    SlaveSteering steering(static_cast<TransMit*>(segment));
    const std::vector<char> masterRole = RoleMessage("master");
    char buffer[1024];
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        // A tick is timed by its arrival: on a busy host this loop may run
        // well after the datagram came in, and the delay is not the clock's.
        int64_t arrivedUs = 0;
        long n = ReceiveStamped(sock.GetSocket(), buffer, sizeof buffer, &arrivedUs);
        if (n <= 0) {
            if (g_options.l_isAutoModel && UptimeSeconds() > kBootSeconds) {
                CV_LOG("No master node information was received\n");
                sock.SendTo("127.0.0.1", kBoxCommandPort, masterRole.data(), static_cast<long>(masterRole.size()));
            }
            continue;
        }
        if (n < static_cast<long>(sizeof(MASTER_DATA))) {
            CV_LOG("receive datalen error!\n");
            continue;
        }
        // The box answers our role message on this socket; an answer is no
        // tick to steer by.
        if (memmem(buffer, strnlen(buffer, static_cast<size_t>(n)), "ACK", 3)) continue;
        MASTER_DATA packet;
        std::memcpy(&packet, buffer, sizeof packet);
        KoData local;
        // Without a fresh record of the local sync this tick cannot be timed.
        if (platform::DeviceRead(fd, &local, sizeof local) != static_cast<ssize_t>(sizeof local)) continue;
        steering.Step(packet, local, arrivedUs);
    }
    return 0;
}
