#pragma once

// The frame-clock program: a master multicasts one tick per display sync, a
// slave steers its VCXO so that its own syncs keep a fixed distance behind
// the master's ticks and publishes the clock state for the display and
// encoder programs; masters that hear each other elect the lowest address.

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MyTimer.h"
#include "frame_clock.h"

// Every message of the program names its function and line.
#define CV_LOG(fmt, ...) printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__)

enum TICK_MODEL { kmaster = 0, kslave = 1 };

// What the command line chose, each member with its default: a fresh
// record is a start without options. Set before any thread starts, read
// only afterwards.
struct Options {
    TICK_MODEL l_enModel = kslave;
    int32_t l_rate = 512;
    int32_t l_senddelay = 8000;
    int32_t l_offset = 80;
    bool l_isDebug = false;
    bool l_isFine = true;
    bool l_isAutoModel = false;
};
extern Options g_options;
// Cleared by the election thread when another master is heard; the main
// thread waits on it.
extern std::atomic<bool> l_isOnlyMaster;

constexpr uint32_t kTickPort = 10101;
constexpr const char* kTickGroup = "224.168.0.0";
constexpr uint32_t kBoxCommandPort = 41234;
constexpr int kGroupTextSize = 24;
constexpr int kMaxSendDelay = 16700;
constexpr const char* kVsyncDevice = "/dev/interrupt16";

// The tick packet: 16 bytes, little-endian.
struct MASTER_DATA {
    int32_t master_rate;
    KoData ko_date;
};
static_assert(sizeof(MASTER_DATA) == 16, "a tick packet is 16 bytes");

struct MULTICAST_INFO {
    uint32_t port;
    char ip[kGroupTextSize];
};

// ---- Options and start-up ----

// Parses the command line into the settings, the group text (24 bytes) and
// the port, printing what it refuses.
void ParseOptions(int argc, char** argv, char* group, uint32_t* port);
void PrintSummary(const char* group, uint32_t port);
void HandleSig(int signo);

// ---- Role message ----

constexpr int kRoleMessageSize = 100;
// {"Type":"System","Function":"setCorvale","Value":{"module":"<module>"}}
// followed by zeros up to 100 bytes.
std::vector<char> RoleMessage(const char* module);
// Seconds since boot: the leading integer of /proc/uptime.
int UptimeSeconds();

// ---- Election ----

void* MasterAutoElection(void* arg);
// Whether a datagram of `n` bytes heard on the tick group during an
// election is another master's tick: only a tick counts, never a reply to
// our role messages ("ACK") or any other stray datagram.
bool IsMasterTick(const char* buffer, long n);
// Election start and wait of an electing master: returns once the role can
// be chosen from l_isOnlyMaster.
void StartElectionAndWait(MULTICAST_INFO* info);
// The addresses of one election window (host order): those that are told
// to become slaves, in the order they are told. `self`/`mask`: this box's
// address and netmask; only addresses on that subnet are told.
std::vector<uint32_t> DemotedMasters(const std::vector<uint32_t>& sorted, uint32_t self, uint32_t mask);

// ---- Master ----

int UdpMulticastClient(const char* mucip, uint32_t port);

// ---- Slave ----

int UdpMulticastServer(const char* mucip, uint32_t port);

// Receives one datagram on `fd` and gives the time it arrived (the kernel's
// stamp, taken when the datagram reached this host; the time of the call's
// return when the stamp is missing), in microseconds of the time of day.
// Asks the socket for stamps first. recv's result.
long ReceiveStamped(int fd, char* buffer, size_t length, int64_t* arrivedUs);

// The slave's steering, one tick packet at a time (everything after the
// local sync record has been read).
class SlaveSteering {
public:
    explicit SlaveSteering(TransMit* record);
    // `now_us`: time of day the packet was received, in microseconds.
    void Step(const MASTER_DATA& packet, const KoData& local, int64_t now_us);

    uint32_t cout_2000 = 1000;
    uint32_t cout_1000 = 1000;
    int32_t fine_tuning = 0;
    int32_t adjust_offset = 512;
    int32_t locked = 0;
    int32_t w_locked = kClockSwingUnknown;
    int32_t timer_interval = 20;
    bool master_is60fps = true;
    bool local_is60fps = true;
    uint32_t m1 = 1;
    uint32_t m2 = 1;
    int32_t delta = 0;
    int32_t last_delta = 0;
    int32_t loop_cnt = 60;
    uint32_t delta_count = 0;
    uint32_t last_frame_num = 0;
    int64_t t1 = 0;
    int64_t t2 = 0;
    int64_t last_t2 = 0;
    int64_t t3 = 0;
    int64_t last_t3 = 0;
    MyTimer window;

private:
    void Steer(int32_t masterRate);
    void WriteRecord();
    // How much later than the most punctual of the recent ticks this one
    // came, after its master's sync; a tick held up on the way (a busy
    // master, a loaded network) says nothing about the local clock.
    int64_t Lateness(int64_t lag);
    bool Returning(int direction) const;

    TransMit* record_;
    static constexpr int kLagTicks = 300;
    int64_t lags_[kLagTicks] = {};
    int lagCount_ = 0;
    int lagNext_ = 0;
    int64_t floor_ = 0;
    int64_t lastT1_ = 0;
    bool hasLastT1_ = false;
};
