// The board's display oscillator (shared by every process of a root) and the
// device models that turn register writes into DAC values.

#include "board.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <sched.h>

#include "box_root.h"
#include "ddc_monitor.h"
#include "gpio_banks.h"
#include "line_devices.h"

namespace platform {

namespace {

constexpr uint32_t kMagic = 0x3243534f;  // "OSC2"
constexpr int kDacMin = 1;
constexpr int kDacMax = 1023;

struct Pin {
    uint32_t addr = 0;
    uint32_t mask = 0;
};

struct BoardDesc {
    double offsetPpm = 0.0;
    double ppmPerStep = 4.0;
    int center = 512;
    bool gpioDac = false;
    Pin syn, clk, din;
};

bool ReadNumber(const cJSON* item, double* out) {
    if (cJSON_IsNumber(item)) {
        *out = item->valuedouble;
        return true;
    }
    if (cJSON_IsString(item) && item->valuestring) {
        char* end = nullptr;
        double v = static_cast<double>(std::strtoul(item->valuestring, &end, 0));
        if (end == item->valuestring || *end != '\0') return false;
        *out = v;
        return true;
    }
    return false;
}

bool ReadPin(const cJSON* item, Pin* pin) {
    if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != 2) return false;
    double addr = 0, mask = 0;
    if (!ReadNumber(cJSON_GetArrayItem(item, 0), &addr) || !ReadNumber(cJSON_GetArrayItem(item, 1), &mask)) return false;
    if (addr <= 0 || addr > 0xFFFFFFFFu || mask <= 0 || mask > 0xFFFFFFFFu) return false;
    pin->addr = static_cast<uint32_t>(addr);
    pin->mask = static_cast<uint32_t>(mask);
    return true;
}

// A missing or broken description gives a board with a perfect crystal and
// no GPIO DAC; what can be read of it is taken.
BoardDesc ReadBoard() {
    BoardDesc desc;
    if (box::Root() == "/") return desc;
    FILE* f = std::fopen(box::HostPath("/.box/board.json").c_str(), "rb");
    if (!f) return desc;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    std::fclose(f);
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root) return desc;
    if (const cJSON* osc = cJSON_GetObjectItemCaseSensitive(root, "oscillator")) {
        double v;
        if (ReadNumber(cJSON_GetObjectItemCaseSensitive(osc, "offset_ppm"), &v) && std::fabs(v) < 100000) desc.offsetPpm = v;
        if (ReadNumber(cJSON_GetObjectItemCaseSensitive(osc, "ppm_per_step"), &v) && std::fabs(v) < 1000) desc.ppmPerStep = v;
        if (ReadNumber(cJSON_GetObjectItemCaseSensitive(osc, "center"), &v) && v >= kDacMin && v <= kDacMax)
            desc.center = static_cast<int>(v);
    }
    if (const cJSON* dac = cJSON_GetObjectItemCaseSensitive(root, "dac_gpio")) {
        desc.gpioDac = ReadPin(cJSON_GetObjectItemCaseSensitive(dac, "syn"), &desc.syn) &&
                       ReadPin(cJSON_GetObjectItemCaseSensitive(dac, "clk"), &desc.clk) &&
                       ReadPin(cJSON_GetObjectItemCaseSensitive(dac, "din"), &desc.din);
    }
    cJSON_Delete(root);
    return desc;
}

// ---- The oscillator ----

// Lives at the start of <root>/.box/oscillator. Writers hold the file lock
// and make `seq` odd while they change the state; readers (once per display
// sync in every process) take no lock and copy again when `seq` moved.
struct OscState {
    uint32_t magic;
    uint32_t seq;
    uint32_t dac;
    uint32_t rateHz;
    int32_t center;
    double offsetPpm;
    double ppmPerStep;
    // Sync number anchorNumber fell at anchorNs; later ones follow at periodNs.
    uint64_t anchorNumber;
    int64_t anchorNs;
    double periodNs;
};

struct Oscillator {
    std::mutex mutex;
    std::string root;
    bool open = false;
    int fd = -1;
    OscState* shared = nullptr;
    OscState local{};  // root "/": this process only
    std::vector<int> writes;
    int64_t checkedNs = 0;
};

Oscillator& Osc() {
    static Oscillator* o = new Oscillator;  // display timer threads may outlive static destruction
    return *o;
}

double PeriodOf(const OscState& s) {
    double ppm = s.offsetPpm + s.ppmPerStep * (static_cast<int>(s.dac) - s.center);
    double hz = s.rateHz * (1.0 + ppm * 1e-6);
    return hz > 0 ? 1e9 / hz : 1e9;
}

void InitState(OscState* s) {
    BoardDesc desc = ReadBoard();
    std::memset(s, 0, sizeof *s);
    s->dac = static_cast<uint32_t>(desc.center);
    s->rateHz = 60;
    s->center = desc.center;
    s->offsetPpm = desc.offsetPpm;
    s->ppmPerStep = desc.ppmPerStep;
    s->anchorNumber = 0;
    s->anchorNs = RealtimeNs();
    s->periodNs = PeriodOf(*s);
    s->magic = kMagic;
}

void CloseShared(Oscillator& o) {
    if (o.shared) munmap(o.shared, sizeof(OscState));
    if (o.fd >= 0) close(o.fd);
    o.shared = nullptr;
    o.fd = -1;
    o.open = false;
}

// `create`: the file may be made (first use of a root). A root that is gone
// (a test's temporary root, removed while a display thread still reads the
// syncs) is never made again, nor its folder: only an existing root gets the
// one folder, never its parents.
bool OpenShared(Oscillator& o, bool create) {
    if (create && box::MakeStateDirs("/.box") != 0) return false;
    int fd = ::open(box::HostPath("/.box/oscillator").c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) return false;
    flock(fd, LOCK_EX);
    struct stat st{};
    bool fresh = fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(OscState));
    if (fresh && ftruncate(fd, sizeof(OscState)) != 0) {
        flock(fd, LOCK_UN);
        close(fd);
        return false;
    }
    void* p = mmap(nullptr, sizeof(OscState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        flock(fd, LOCK_UN);
        close(fd);
        return false;
    }
    OscState* s = static_cast<OscState*>(p);
    if (fresh || s->magic != kMagic) InitState(s);
    flock(fd, LOCK_UN);
    o.fd = fd;
    o.shared = s;
    return true;
}

// With Osc().mutex held: the state of the current root, opened on first use
// and again whenever the root changes. When its file went away (the root is
// being removed) another process's new file is joined, but none is made: a
// removal racing with a late reader would otherwise leave the root behind.
OscState& StateLocked(Oscillator& o) {
    const std::string& root = box::Root();
    bool gone = false;
    if (o.open && o.root == root && o.fd >= 0) {
        int64_t now = RealtimeNs();
        if (now - o.checkedNs > 1000000000LL) {
            o.checkedNs = now;
            struct stat st{};
            if (fstat(o.fd, &st) != 0 || st.st_nlink == 0) {
                CloseShared(o);
                gone = true;
            }
        }
    }
    if (!o.open || o.root != root) {
        CloseShared(o);
        o.root = root;
        o.open = true;
        if (root == "/" || !OpenShared(o, !gone)) InitState(&o.local);
    }
    return o.shared ? *o.shared : o.local;
}

// Holds the process mutex; a writer also holds the file lock and keeps
// `seq` odd until it is done.
class Locked {
public:
    explicit Locked(bool write) : lock_(Osc().mutex), state_(StateLocked(Osc())), write_(write) {
        if (!write_) return;
        if (Osc().fd >= 0) flock(Osc().fd, LOCK_EX);
        __atomic_fetch_add(&state_.seq, 1, __ATOMIC_ACQ_REL);
    }
    ~Locked() {
        if (!write_) return;
        __atomic_fetch_add(&state_.seq, 1, __ATOMIC_ACQ_REL);
        if (Osc().fd >= 0) flock(Osc().fd, LOCK_UN);
    }
    OscState& state() { return state_; }
    // A consistent copy, however other processes write meanwhile.
    OscState snapshot() const {
        OscState copy;
        for (;;) {
            uint32_t before = __atomic_load_n(&state_.seq, __ATOMIC_ACQUIRE);
            std::memcpy(&copy, const_cast<const OscState*>(&state_), sizeof copy);
#if defined(__SANITIZE_THREAD__)
            // The thread sanitizer knows no fences; a read-modify-write that
            // releases orders the copy before the second look just as well.
            uint32_t after = __atomic_fetch_add(&state_.seq, 0, __ATOMIC_ACQ_REL);
#else
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            uint32_t after = __atomic_load_n(&state_.seq, __ATOMIC_RELAXED);
#endif
            if (before == after && !(before & 1)) return copy;
            sched_yield();
        }
    }

private:
    std::lock_guard<std::mutex> lock_;
    OscState& state_;
    bool write_;
};

OscillatorSync LastSyncOf(const OscState& s, int64_t nowNs) {
    if (nowNs <= s.anchorNs) return {s.anchorNumber, s.anchorNs};
    uint64_t k = static_cast<uint64_t>(std::floor(static_cast<double>(nowNs - s.anchorNs) / s.periodNs));
    uint64_t n = s.anchorNumber + k;
    int64_t t = s.anchorNs + std::llround(static_cast<double>(k) * s.periodNs);
    // Rounding at the edges: the sync whose rounded time is due counts.
    if (t > nowNs && k > 0) {
        --k;
        --n;
        t = s.anchorNs + std::llround(static_cast<double>(k) * s.periodNs);
    } else {
        int64_t next = s.anchorNs + std::llround(static_cast<double>(k + 1) * s.periodNs);
        if (next <= nowNs) {
            ++n;
            t = next;
        }
    }
    return {n, t};
}

// The period changes after the last sync before now, so numbers and times of
// syncs already past stay as every process saw them.
void Reanchor(OscState& s) {
    OscillatorSync last = LastSyncOf(s, RealtimeNs());
    s.anchorNumber = last.number;
    s.anchorNs = last.timeNs;
}

// ---- The three-wire DAC on GPIO pins ----

struct GpioDac {
    std::mutex mutex;
    bool loaded = false;
    std::string root;
    BoardDesc desc;
    bool synLow = false;
    bool clkHigh = false;
    bool din = false;
    uint32_t word = 0;
    int bits = 0;
};

GpioDac& Dac() {
    static GpioDac* d = new GpioDac;
    return *d;
}

}  // namespace

int64_t RealtimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void SetOscillatorRate(unsigned hz) {
    if (hz == 0) return;
    Locked l(true);
    OscState& s = l.state();
    if (s.rateHz == hz) return;
    Reanchor(s);
    s.rateHz = hz;
    s.periodNs = PeriodOf(s);
}

unsigned OscillatorRate() {
    Locked l(false);
    return l.snapshot().rateHz;
}

void SetOscillatorDac(int value) {
    value = std::clamp(value, kDacMin, kDacMax);
    {
        // A DAC held at its value (the master writes it every frame) costs
        // no file lock.
        Locked r(false);
        Osc().writes.push_back(value);
        if (Osc().writes.size() > 100000) Osc().writes.erase(Osc().writes.begin(), Osc().writes.begin() + 50000);
        if (r.snapshot().dac == static_cast<uint32_t>(value)) return;
    }
    Locked l(true);
    OscState& s = l.state();
    if (s.dac == static_cast<uint32_t>(value)) return;
    Reanchor(s);
    s.dac = static_cast<uint32_t>(value);
    s.periodNs = PeriodOf(s);
}

int OscillatorDac() {
    Locked l(false);
    return static_cast<int>(l.snapshot().dac);
}

double OscillatorPpm() {
    Locked l(false);
    const OscState s = l.snapshot();
    return s.offsetPpm + s.ppmPerStep * (static_cast<int>(s.dac) - s.center);
}

OscillatorSync LastSync(int64_t nowNs) {
    Locked l(false);
    return LastSyncOf(l.snapshot(), nowNs);
}

int64_t SyncTimeNs(uint64_t number) {
    Locked l(false);
    const OscState s = l.snapshot();
    if (number <= s.anchorNumber) return s.anchorNs - std::llround(static_cast<double>(s.anchorNumber - number) * s.periodNs);
    return s.anchorNs + std::llround(static_cast<double>(number - s.anchorNumber) * s.periodNs);
}

std::vector<int> DacWrites() {
    Locked l(false);
    return Osc().writes;
}

void ClearDacWrites() {
    Locked l(false);
    Osc().writes.clear();
}

void BoardRegisterWritten(uint32_t addr, uint32_t value) {
    GpioRegisterWritten(addr, value);
    DdcRegisterWritten(addr, value);
    GpioDac& d = Dac();
    int finished = -1;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        const std::string& root = box::Root();
        if (!d.loaded || d.root != root) {
            d.desc = ReadBoard();
            d.root = root;
            d.loaded = true;
            d.synLow = d.clkHigh = d.din = false;
            d.bits = 0;
        }
        if (!d.desc.gpioDac) return;
        // Pins are addressed one bit per data register address, so one write
        // moves one line; a line shared by two roles is taken in SYN, DIN,
        // CLK order.
        if (addr == d.desc.syn.addr) {
            bool low = (value & d.desc.syn.mask) == 0;
            if (low && !d.synLow) {
                d.word = 0;
                d.bits = 0;
            } else if (!low && d.synLow && d.bits == 16) {
                finished = static_cast<int>((d.word >> 4) & 0x3FF);
            }
            d.synLow = low;
        }
        if (addr == d.desc.din.addr) d.din = (value & d.desc.din.mask) != 0;
        if (addr == d.desc.clk.addr) {
            bool high = (value & d.desc.clk.mask) != 0;
            // The part shifts DIN in at the end of each clock pulse: the
            // first pulse of a frame starts from a clock already high.
            if (!high && d.clkHigh && d.synLow && d.bits < 32) {
                d.word = (d.word << 1) | (d.din ? 1u : 0u);
                ++d.bits;
            }
            d.clkHigh = high;
        }
    }
    // The DAC ignores a frame of another length, as the part does.
    if (finished >= 0) SetOscillatorDac(finished);
}

void BoardRegisterRead(uint32_t addr, uint32_t* value) {
    GpioRegisterRead(addr, value);
    UartRegisterRead(addr, value);
    // The display data channel's lines read as the wires, over the latch.
    DdcRegisterRead(addr, value);
}

void ReloadBoard() {
    ResetDdcBus();
    ResetGpioBanks();
    GpioDac& d = Dac();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.loaded = false;
}

}  // namespace platform
