// Board devices of the software platform: vertical-sync interrupt devices,
// audio timer, framebuffer, codec, watchdog and the HDMI receiver's netlink
// events.

#include "devices.h"
#include "hdmi_receiver.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/spi/spidev.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <dirent.h>
#include <sys/stat.h>
#include <pthread.h>
#include <sched.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "board.h"
#include "box_root.h"
#include "hifb.h"
#include "input_devices.h"
#include "line_devices.h"
#include "mpp_core.h"
#include "mpp_modules.h"
#include "mpp_pixels.h"

namespace platform {

namespace {

enum class Kind { kVsync, kFramebuffer, kCodec, kWatchdog, kSpi, kMem };

struct Framebuffer {
    fb_var_screeninfo var{};
    HIFB_POINT_S origin{0, 0};
    HIFB_LAYER_INFO_S layer{};
    HIFB_DDRZONE_S ddr{};
    HI_BOOL compression = HI_FALSE;
    HI_BOOL show = HI_TRUE;
    int memfd = -1;
    uint8_t* mem = nullptr;
    size_t size = 0;
};

struct OpenDevice {
    Kind kind;
    std::string path;
    int index = 0;  // framebuffer number; vsync line
    int shadow = -1;  // our descriptor of a non-blocking vsync reader's file
    uint8_t spiMode = 0;
    uint8_t spiBits = 8;
    uint32_t spiSpeed = 500000;
};

// A non-blocking reader reads a small file that always holds the last
// record: our descriptor shares its file offset, so each sync rewinds it.
constexpr int kLatestCopies = 64;

constexpr int kLines = 3;

// The display line looks at the oscillator at least this often, so that a
// changed oscillator (another root, another rate) is followed promptly.
constexpr int64_t kOscillatorRecheckNs = 100000000LL;

struct Line {
    unsigned rate = 60;
    uint64_t count = 0;
    std::vector<int> readers;  // our ends of the readers' socket pairs
    std::vector<int> latest;   // shadows of the non-blocking readers
    std::chrono::steady_clock::time_point next{};
    VsyncRecord last{};
    bool hasLast = false;
    // Display line, timed: oscillator number of the next sync to deliver
    // (0: not yet known).
    uint64_t nextSync = 0;
};

struct Devices {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable irqWake;
    Line lines[kLines];
    bool manual = false;
    bool threadStarted = false;
    // The timer thread calls listeners unlocked; switching to manual waits
    // for such a call to end, so no timed sync lands after it returns.
    bool dispatching = false;
    std::condition_variable idle;
    std::thread::id timerThread;
    std::map<int, std::pair<VsyncLine, std::function<void(const VsyncRecord&)>>> listeners;
    int nextListener = 1;
    std::map<int, OpenDevice> open;  // by the program's descriptor
    std::map<int, Framebuffer> fbs;  // by framebuffer number
    std::vector<IoctlRecord> ioctls;
    std::map<std::string, int> opens;
    std::vector<SpiTransfer> spi;
};

Devices& D() {
    static Devices* d = new Devices;  // the timer thread may outlive static destruction
    return *d;
}

int Index(VsyncLine line) { return static_cast<int>(line); }

void SendToReaders(Line& line, const void* rec, size_t len) {
    for (auto it = line.readers.begin(); it != line.readers.end();) {
        int fd = *it;
        int pending = 0;
        // A reader that has not taken the last record yet keeps that one; the
        // driver latches, it does not queue.
        if (ioctl(fd, SIOCOUTQ, &pending) == 0 && pending > 0) {
            ++it;
            continue;
        }
        if (send(fd, rec, len, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            close(fd);  // the reader closed its end
            it = line.readers.erase(it);
            continue;
        }
        ++it;
    }
}

void FillLatest(int shadow, const VsyncRecord& rec) {
    VsyncRecord copies[kLatestCopies];
    for (auto& c : copies) c = rec;
    if (pwrite(shadow, copies, sizeof copies, 0) == static_cast<ssize_t>(sizeof copies)) lseek(shadow, 0, SEEK_SET);
}

VsyncRecord RecordOfSync(const OscillatorSync& sync) {
    VsyncRecord rec{};
    rec.frame_num = static_cast<uint32_t>(sync.number % 60);
    rec.sec = static_cast<int32_t>(sync.timeNs / 1000000000LL);
    rec.usec = static_cast<int32_t>((sync.timeNs % 1000000000LL) / 1000);
    return rec;
}

void DeliverLocked(Line& line, const VsyncRecord& rec) {
    SendToReaders(line, &rec, sizeof rec);
    for (int shadow : line.latest) FillLatest(shadow, rec);
    line.last = rec;
    line.hasLast = true;
}

// `fixed`: the display sync the oscillator gives, whose readers the
// interrupt thread has served already; otherwise the line counts for itself
// and stamps the time of the call.
void EmitLocked(Devices& d, VsyncLine which, std::vector<std::function<void(const VsyncRecord&)>>* calls,
                VsyncRecord* out, const VsyncRecord* fixed = nullptr) {
    Line& line = d.lines[Index(which)];
    VsyncRecord rec{};
    if (fixed) {
        rec = *fixed;
    } else {
        rec.frame_num = static_cast<uint32_t>(line.count % 60);
        timeval tv{};
        gettimeofday(&tv, nullptr);
        rec.sec = static_cast<int32_t>(tv.tv_sec);
        rec.usec = static_cast<int32_t>(tv.tv_usec);
    }
    ++line.count;
    if (which == VsyncLine::kAudio) {
        uint32_t tick = static_cast<uint32_t>(line.count);
        SendToReaders(line, &tick, sizeof tick);
    } else if (!fixed) {
        DeliverLocked(line, rec);
    }
    for (auto& l : d.listeners)
        if (l.second.first == which) calls->push_back(l.second.second);
    *out = rec;
}

bool ListenedLocked(const Devices& d, VsyncLine line) {
    for (const auto& l : d.listeners)
        if (l.second.first == line) return true;
    return false;
}

// The display line's next wake-up: the oscillator's next sync, taken on the
// steady clock.
void ScheduleDisplayLocked(Line& l) {
    int64_t rt = RealtimeNs();
    uint64_t current = LastSync(rt).number;
    // A new root brings a new oscillator whose count may stand far below ours.
    if (l.nextSync == 0 || l.nextSync > current + 1) l.nextSync = current + 1;
    int64_t wait = std::min(kOscillatorRecheckNs, std::max<int64_t>(0, SyncTimeNs(l.nextSync) - rt));
    l.next = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
}

void TimerThread() {
    Devices& d = D();
    std::unique_lock<std::mutex> lock(d.mutex);
    d.timerThread = std::this_thread::get_id();
    auto now = std::chrono::steady_clock::now();
    for (auto& l : d.lines) l.next = now;
    for (;;) {
        if (d.manual) {
            d.wake.wait(lock);
            now = std::chrono::steady_clock::now();
            for (auto& l : d.lines) l.next = now;
            d.lines[0].nextSync = 0;
            continue;
        }
        // A line nobody reads or listens to does not wake this thread (the
        // display line's readers are the interrupt thread's).
        bool active[kLines];
        bool any = false;
        for (int i = 0; i < kLines; ++i) {
            active[i] = (i != 0 && !(d.lines[i].readers.empty() && d.lines[i].latest.empty())) ||
                        ListenedLocked(d, static_cast<VsyncLine>(i));
            any = any || active[i];
        }
        if (!any) {
            d.wake.wait(lock);
            continue;
        }
        if (active[0]) ScheduleDisplayLocked(d.lines[0]);
        auto due = std::chrono::steady_clock::time_point::max();
        for (int i = 0; i < kLines; ++i)
            if (active[i]) due = std::min(due, d.lines[i].next);
        if (d.wake.wait_until(lock, due) == std::cv_status::no_timeout) continue;  // rate or mode changed
        now = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines && !d.manual; ++i) {
            Line& l = d.lines[i];
            if (!active[i] || l.next > now) continue;
            std::vector<std::function<void(const VsyncRecord&)>> calls;
            VsyncRecord rec;
            if (i == 0) {
                // The latest sync only: a late wake-up does not burst.
                OscillatorSync last = LastSync(RealtimeNs());
                if (last.number < l.nextSync) continue;  // the DAC moved the sync a little later
                VsyncRecord fixed = RecordOfSync(last);
                EmitLocked(d, VsyncLine::kDisplay, &calls, &rec, &fixed);
                l.nextSync = last.number + 1;
            } else {
                EmitLocked(d, static_cast<VsyncLine>(i), &calls, &rec);
                auto period = std::chrono::nanoseconds(1000000000LL / std::max(1u, l.rate));
                l.next += period;
                if (l.next < now) l.next = now + period;  // fell behind: do not burst
            }
            if (!calls.empty()) {
                d.dispatching = true;
                lock.unlock();
                for (auto& c : calls) c(rec);
                lock.lock();
                d.dispatching = false;
                d.idle.notify_all();
            }
        }
    }
}

// The display line's readers are served by a thread of their own that runs
// at real-time priority where the system allows it, as an interrupt would:
// a reader learns of a sync when it happens, however busy the machine, while
// the listeners (compositing, write-back) run at normal priority.
void IrqThread() {
    sched_param param{};
    param.sched_priority = 50;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // without the privilege: normal priority
    Devices& d = D();
    uint64_t next = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(d.mutex);
            if (d.manual) {
                d.irqWake.wait(lock, [&] { return !d.manual; });
                next = 0;
            }
        }
        int64_t now = RealtimeNs();
        uint64_t current = LastSync(now).number;
        // A new root brings a new oscillator whose count may stand far below ours.
        if (next == 0 || next > current + 1) next = current + 1;
        int64_t due = std::min(SyncTimeNs(next), now + kOscillatorRecheckNs);
        if (due > now) {
            timespec ts{static_cast<time_t>(due / 1000000000LL), static_cast<long>(due % 1000000000LL)};
            clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &ts, nullptr);
        }
        OscillatorSync last = LastSync(RealtimeNs());
        if (last.number < next) continue;  // the DAC moved the sync a little later
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.manual) continue;
        DeliverLocked(d.lines[0], RecordOfSync(last));
        next = last.number + 1;
    }
}

void EnsureThreadLocked(Devices& d) {
    if (d.threadStarted) return;
    d.threadStarted = true;
    std::thread(TimerThread).detach();
    std::thread(IrqThread).detach();
}

bool ParseInterrupt(const std::string& path, VsyncLine* line) {
    if (path == "/dev/viinterrupt") {
        *line = VsyncLine::kCapture;
        return true;
    }
    if (path == "/dev/audiotimer") {
        *line = VsyncLine::kAudio;
        return true;
    }
    const std::string prefix = "/dev/interrupt";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size() || path.size() > prefix.size() + 2)
        return false;
    for (size_t i = prefix.size(); i < path.size(); ++i)
        if (path[i] < '0' || path[i] > '9') return false;
    *line = VsyncLine::kDisplay;
    return true;
}

int OpenVsync(Devices& d, VsyncLine line, const std::string& path, int flags) {
    if ((flags & O_NONBLOCK) && line != VsyncLine::kAudio) {
        int fd = memfd_create("vsync", MFD_CLOEXEC);
        if (fd < 0) return -1;
        int shadow = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (shadow < 0) {
            close(fd);
            return -1;
        }
        std::lock_guard<std::mutex> lock(d.mutex);
        Line& l = d.lines[Index(line)];
        if (line == VsyncLine::kDisplay && !d.manual)
            FillLatest(shadow, RecordOfSync(LastSync(RealtimeNs())));
        else if (l.hasLast)
            FillLatest(shadow, l.last);
        l.latest.push_back(shadow);
        OpenDevice dev{Kind::kVsync, path, Index(line)};
        dev.shadow = shadow;
        d.open[fd] = dev;
        EnsureThreadLocked(d);
        return fd;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    std::lock_guard<std::mutex> lock(d.mutex);
    d.lines[Index(line)].readers.push_back(sv[1]);
    d.open[sv[0]] = OpenDevice{Kind::kVsync, path, Index(line)};
    EnsureThreadLocked(d);
    d.wake.notify_all();
    return sv[0];
}

bool IsSpidev(const std::string& path) {
    const std::string prefix = "/dev/spidev";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t dot = path.find('.', prefix.size());
    if (dot == std::string::npos || dot == prefix.size() || dot + 1 == path.size()) return false;
    for (size_t i = prefix.size(); i < path.size(); ++i)
        if (i != dot && (path[i] < '0' || path[i] > '9')) return false;
    return true;
}

void JournalSpi(const std::string& path, const std::vector<uint8_t>& tx) {
    std::string line = path;
    char hex[4];
    for (uint8_t b : tx) {
        std::snprintf(hex, sizeof hex, " %02x", b);
        line += hex;
    }
    line += '\n';
    // A DAC held at its value is written every frame, by a clock loop that
    // must keep its time: a repeat of the last line costs no file write (a
    // write may wait on a busy disk), and the journal keeps the recent past
    // only.
    // The journal stays open (called with the devices' lock held); it is
    // opened again when the root changes or the file went away.
    static std::string openPath;
    static std::string lastLine;
    static FILE* f = nullptr;
    std::string journal = box::HostPath("/.box/spi.log");
    struct stat st{};
    if (f && (journal != openPath || fstat(fileno(f), &st) != 0 || st.st_nlink == 0)) {
        std::fclose(f);
        f = nullptr;
    }
    if (f && line == lastLine) return;
    if (!f) {
        f = std::fopen(journal.c_str(), "ae");
        if (!f && box::MakeStateDirs("/.box") == 0) f = std::fopen(journal.c_str(), "ae");
        if (!f) return;
        openPath = journal;
    }
    std::fputs(line.c_str(), f);
    std::fflush(f);
    lastLine = line;
    if (std::ftell(f) > (16L << 20)) {
        std::fclose(f);
        f = nullptr;
        std::rename(journal.c_str(), (journal + ".1").c_str());
    }
}

// One SPI_IOC_MESSAGE(n): every transfer is journalled, the receive buffers
// read back zeros (the DAC has no output), and a two-byte word goes to the
// clock DAC: bits 13..4 of it, most significant byte first.
int SpiMessage(Devices& d, OpenDevice& dev, unsigned long request, void* arg, std::vector<int>* dacWords) {
    size_t size = _IOC_SIZE(request);
    if (!arg || size == 0 || size % sizeof(spi_ioc_transfer) != 0) {
        errno = EINVAL;
        return -1;
    }
    const spi_ioc_transfer* tr = static_cast<const spi_ioc_transfer*>(arg);
    size_t n = size / sizeof(spi_ioc_transfer);
    int total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (tr[i].len > (1u << 22) || (tr[i].len && !tr[i].tx_buf && !tr[i].rx_buf)) {
            errno = EINVAL;
            return -1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        std::vector<uint8_t> tx(tr[i].len, 0);
        if (tr[i].tx_buf && tr[i].len)
            std::memcpy(tx.data(), reinterpret_cast<const void*>(static_cast<uintptr_t>(tr[i].tx_buf)), tr[i].len);
        if (tr[i].rx_buf && tr[i].len) std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(tr[i].rx_buf)), 0, tr[i].len);
        JournalSpi(dev.path, tx);
        if (tx.size() == 2) dacWords->push_back(((tx[0] << 8) | tx[1]) >> 4 & 0x3FF);
        uint32_t speed = tr[i].speed_hz ? tr[i].speed_hz : dev.spiSpeed;
        uint8_t bits = tr[i].bits_per_word ? tr[i].bits_per_word : dev.spiBits;
        d.spi.push_back({dev.path, std::move(tx), tr[i].cs_change, speed, bits});
        if (d.spi.size() > 100000) d.spi.erase(d.spi.begin(), d.spi.begin() + 50000);
        total += static_cast<int>(tr[i].len);
    }
    return total;
}

int SpiIoctl(Devices& d, OpenDevice& dev, unsigned long request, void* arg, std::vector<int>* dacWords) {
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE)
        return SpiMessage(d, dev, request, arg, dacWords);
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
        case SPI_IOC_WR_MODE: dev.spiMode = *static_cast<uint8_t*>(arg); return 0;
        case SPI_IOC_RD_MODE: *static_cast<uint8_t*>(arg) = dev.spiMode; return 0;
        case SPI_IOC_WR_BITS_PER_WORD: {
            uint8_t bits = *static_cast<uint8_t*>(arg);
            if (bits != 0 && bits != 8 && bits != 16) {
                errno = EINVAL;
                return -1;
            }
            dev.spiBits = bits ? bits : 8;
            return 0;
        }
        case SPI_IOC_RD_BITS_PER_WORD: *static_cast<uint8_t*>(arg) = dev.spiBits; return 0;
        case SPI_IOC_WR_MAX_SPEED_HZ: dev.spiSpeed = *static_cast<uint32_t*>(arg); return 0;
        case SPI_IOC_RD_MAX_SPEED_HZ: *static_cast<uint32_t*>(arg) = dev.spiSpeed; return 0;
        default: errno = ENOTTY; return -1;
    }
}

int FramebufferNumber(const std::string& path) {
    if (path.compare(0, 7, "/dev/fb") != 0 || path.size() != 8 || path[7] < '0' || path[7] > '9') return -1;
    return path[7] - '0';
}

// Graphic layer that shows framebuffer n: /dev/fb0 is carried by layer 3.
int LayerOfFramebuffer(int n) { return n == 0 ? 3 : n - 1; }

bool ResizeFramebuffer(Framebuffer& fb, size_t bytes) {
    if (bytes == fb.size) return true;
    if (fb.mem) munmap(fb.mem, fb.size);
    fb.mem = nullptr;
    fb.size = 0;
    if (bytes == 0) return true;
    if (ftruncate(fb.memfd, static_cast<off_t>(bytes)) != 0) return false;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fb.memfd, 0);
    if (p == MAP_FAILED) return false;
    fb.mem = static_cast<uint8_t*>(p);
    fb.size = bytes;
    return true;
}

int FramebufferIoctl(Framebuffer& fb, unsigned long request, void* arg) {
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
        case FBIOGET_VSCREENINFO: *static_cast<fb_var_screeninfo*>(arg) = fb.var; return 0;
        case FBIOPUT_VSCREENINFO: {
            fb_var_screeninfo v = *static_cast<fb_var_screeninfo*>(arg);
            if (v.xres == 0 || v.yres == 0 || v.xres > 8192 || v.yres > 8192 || v.xres_virtual < v.xres ||
                v.yres_virtual < v.yres || v.xres_virtual > 8192 || v.yres_virtual > 8192 ||
                (v.bits_per_pixel != 32 && v.bits_per_pixel != 16) || v.xoffset + v.xres > v.xres_virtual ||
                v.yoffset + v.yres > v.yres_virtual) {
                errno = EINVAL;
                return -1;
            }
            size_t bytes = static_cast<size_t>(v.xres_virtual) * v.yres_virtual * (v.bits_per_pixel / 8);
            if (!ResizeFramebuffer(fb, bytes)) {
                errno = ENOMEM;
                return -1;
            }
            fb.var = v;
            return 0;
        }
        case FBIOGET_FSCREENINFO: {
            fb_fix_screeninfo f{};
            std::snprintf(f.id, sizeof f.id, "%s", "hifb");
            f.smem_len = static_cast<uint32_t>(fb.size);
            f.line_length = fb.var.xres_virtual * (fb.var.bits_per_pixel / 8);
            f.type = FB_TYPE_PACKED_PIXELS;
            f.visual = FB_VISUAL_TRUECOLOR;
            *static_cast<fb_fix_screeninfo*>(arg) = f;
            return 0;
        }
        case FBIOPAN_DISPLAY: {
            const fb_var_screeninfo& v = *static_cast<fb_var_screeninfo*>(arg);
            if (v.xoffset + fb.var.xres > fb.var.xres_virtual || v.yoffset + fb.var.yres > fb.var.yres_virtual) {
                errno = EINVAL;
                return -1;
            }
            fb.var.xoffset = v.xoffset;
            fb.var.yoffset = v.yoffset;
            return 0;
        }
        case FBIOPUT_SCREEN_ORIGIN_HIFB: fb.origin = *static_cast<HIFB_POINT_S*>(arg); return 0;
        case FBIOGET_SCREEN_ORIGIN_HIFB: *static_cast<HIFB_POINT_S*>(arg) = fb.origin; return 0;
        case FBIOGET_LAYER_INFO: *static_cast<HIFB_LAYER_INFO_S*>(arg) = fb.layer; return 0;
        case FBIOPUT_LAYER_INFO: {
            const HIFB_LAYER_INFO_S& in = *static_cast<HIFB_LAYER_INFO_S*>(arg);
            if (in.u32Mask & HIFB_LAYERMASK_BUFMODE) {
                if (in.BufMode < HIFB_LAYER_BUF_DOUBLE || in.BufMode >= HIFB_LAYER_BUF_BUTT) {
                    errno = EINVAL;
                    return -1;
                }
                fb.layer.BufMode = in.BufMode;
            }
            if (in.u32Mask & HIFB_LAYERMASK_ANTIFLICKER_MODE) fb.layer.eAntiflickerLevel = in.eAntiflickerLevel;
            if (in.u32Mask & HIFB_LAYERMASK_POS) {
                fb.layer.s32XPos = in.s32XPos;
                fb.layer.s32YPos = in.s32YPos;
            }
            if (in.u32Mask & HIFB_LAYERMASK_CANVASSIZE) {
                fb.layer.u32CanvasWidth = in.u32CanvasWidth;
                fb.layer.u32CanvasHeight = in.u32CanvasHeight;
            }
            if (in.u32Mask & HIFB_LAYERMASK_DISPSIZE) {
                fb.layer.u32DisplayWidth = in.u32DisplayWidth;
                fb.layer.u32DisplayHeight = in.u32DisplayHeight;
            }
            if (in.u32Mask & HIFB_LAYERMASK_SCREENSIZE) {
                fb.layer.u32ScreenWidth = in.u32ScreenWidth;
                fb.layer.u32ScreenHeight = in.u32ScreenHeight;
            }
            if (in.u32Mask & HIFB_LAYERMASK_BMUL) fb.layer.bPreMul = in.bPreMul;
            return 0;
        }
        case FBIOPUT_COMPRESSION_HIFB: fb.compression = *static_cast<HI_BOOL*>(arg); return 0;
        case FBIOGET_COMPRESSION_HIFB: *static_cast<HI_BOOL*>(arg) = fb.compression; return 0;
        case FBIOPUT_MDDRDETECT_HIFB: {
            const HIFB_DDRZONE_S& z = *static_cast<HIFB_DDRZONE_S*>(arg);
            if (z.u32StartSection + z.u32ZoneNums > 32) {
                errno = EINVAL;
                return -1;
            }
            fb.ddr = z;
            return 0;
        }
        case FBIOGET_MDDRDETECT_HIFB: *static_cast<HIFB_DDRZONE_S*>(arg) = fb.ddr; return 0;
        case FBIOPUT_SHOW_HIFB: fb.show = *static_cast<HI_BOOL*>(arg); return 0;
        case FBIOGET_SHOW_HIFB: *static_cast<HI_BOOL*>(arg) = fb.show; return 0;
        default: errno = ENOTTY; return -1;
    }
}

void ResetDevices() {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.ioctls.clear();
}

struct Registration {
    Registration() { mpp::RegisterReset(ResetDevices, false); }
} registration;

}  // namespace

int DeviceOpen(const char* boxPath, int flags) {
    if (!boxPath) {
        errno = EFAULT;
        return -1;
    }
    std::string path = boxPath;
    if (IsInputNodePath(path)) return InputNodeOpen(path, flags);
    if (IsLineDevicePath(path)) return LineDeviceOpen(path, flags);
    Devices& d = D();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        ++d.opens[path];
    }
    VsyncLine line;
    if (ParseInterrupt(path, &line)) {
        struct stat st{};
        if (stat(box::HostPath(path).c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            return ::open(box::HostPath(path).c_str(), flags | O_CLOEXEC);
        return OpenVsync(d, line, path, flags);
    }
    if (IsSpidev(path) || path == "/dev/mem") {
        bool mem = path == "/dev/mem";
        if (mem && mpp::TakeInjectedError("open /dev/mem")) {
            errno = EACCES;
            return -1;
        }
        int fd = eventfd(0, EFD_CLOEXEC);
        if (fd < 0) return -1;
        std::lock_guard<std::mutex> lock(d.mutex);
        d.open[fd] = OpenDevice{mem ? Kind::kMem : Kind::kSpi, path, 0};
        return fd;
    }
    int fbn = FramebufferNumber(path);
    if (fbn >= 0) {
        std::lock_guard<std::mutex> lock(d.mutex);
        Framebuffer& fb = d.fbs[fbn];
        if (fb.memfd < 0) {
            fb.memfd = memfd_create("fb", MFD_CLOEXEC);
            if (fb.memfd < 0) return -1;
            fb.var.bits_per_pixel = 32;
        }
        int fd = fcntl(fb.memfd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return -1;
        d.open[fd] = OpenDevice{Kind::kFramebuffer, path, fbn};
        return fd;
    }
    if (path == "/dev/tlv320aic31" || path == "/dev/tlv320aic31b") {
        int fd = eventfd(0, EFD_CLOEXEC);
        if (fd < 0) return -1;
        std::lock_guard<std::mutex> lock(d.mutex);
        d.open[fd] = OpenDevice{Kind::kCodec, path, 0};
        return fd;
    }
    if (path == "/dev/watchdog") {
        // Each feed lands in the file, so a test (or another process) counts them.
        box::MakeBoxDirs("/dev");
        int fd = ::open(box::HostPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        std::lock_guard<std::mutex> lock(d.mutex);
        d.open[fd] = OpenDevice{Kind::kWatchdog, path, 0};
        return fd;
    }
    return ::open(box::HostPath(path).c_str(), flags | O_CLOEXEC, 0644);
}

int DeviceIoctl(int fd, unsigned long request, void* arg) {
    int inputResult = 0;
    if (InputNodeIoctl(fd, request, arg, &inputResult)) return inputResult;
    Devices& d = D();
    std::unique_lock<std::mutex> lock(d.mutex);
    auto it = d.open.find(fd);
    if (it == d.open.end()) return ::ioctl(fd, request, arg);
    switch (it->second.kind) {
        case Kind::kSpi: {
            std::vector<int> words;
            int result = SpiIoctl(d, it->second, request, arg, &words);
            lock.unlock();
            for (int w : words) SetOscillatorDac(w);
            return result;
        }
        case Kind::kFramebuffer: return FramebufferIoctl(d.fbs[it->second.index], request, arg);
        case Kind::kCodec: {
            uint32_t first = 0;
            if (arg) std::memcpy(&first, arg, sizeof first);
            d.ioctls.push_back({it->second.path, request, first});
            mpp::Trace("codec ioctl", 0, it->second.path + " " + std::to_string(request));
            return 0;
        }
        case Kind::kWatchdog: return 0;  // keep-alive and time-out requests are accepted
        default: errno = ENOTTY; return -1;
    }
}

int DeviceClose(int fd) {
    InputNodeForget(fd);
    LineDeviceForget(fd);
    Devices& d = D();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        auto it = d.open.find(fd);
        if (it != d.open.end() && it->second.shadow >= 0) {
            auto& latest = d.lines[it->second.index].latest;
            latest.erase(std::remove(latest.begin(), latest.end(), it->second.shadow), latest.end());
            close(it->second.shadow);
        }
        if (it != d.open.end()) d.open.erase(it);
    }
    return ::close(fd);
}

ssize_t DeviceRead(int fd, void* buf, size_t count) {
    ssize_t lineResult = 0;
    if (LineDeviceRead(fd, buf, count, &lineResult)) return lineResult;
    Devices& d = D();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        auto it = d.open.find(fd);
        bool latestDisplay = it != d.open.end() && it->second.kind == Kind::kVsync && it->second.shadow >= 0 &&
                             it->second.index == Index(VsyncLine::kDisplay) && !d.manual;
        if (latestDisplay && buf && count >= sizeof(VsyncRecord)) {
            VsyncRecord rec = RecordOfSync(LastSync(RealtimeNs()));
            std::memcpy(buf, &rec, sizeof rec);
            return static_cast<ssize_t>(sizeof rec);
        }
    }
    return ::read(fd, buf, count);
}

ssize_t DeviceWrite(int fd, const void* buf, size_t count) {
    ssize_t lineResult = 0;
    if (LineDeviceWrite(fd, buf, count, &lineResult)) return lineResult;
    return ::write(fd, buf, count);
}

void* DeviceMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    Devices& d = D();
    bool mem = false;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        auto it = d.open.find(fd);
        mem = it != d.open.end() && it->second.kind == Kind::kMem;
    }
    if (!mem) return ::mmap(addr, length, prot, flags, fd, offset);
    if (mpp::TakeInjectedError("mmap /dev/mem") || offset < 0 || length == 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return ::mmap(addr, length, prot, (flags & ~MAP_PRIVATE) | MAP_SHARED | MAP_ANONYMOUS, -1, 0);
}

int DeviceOpens(const std::string& boxPath) {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.opens.find(boxPath);
    return it == d.opens.end() ? 0 : it->second;
}

std::vector<SpiTransfer> SpiJournal() {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.spi;
}

void SetVsyncRate(VsyncLine line, unsigned hz) {
    if (hz == 0) return;
    if (line == VsyncLine::kDisplay) SetOscillatorRate(hz);
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.lines[Index(line)].rate = hz;
    d.lines[Index(line)].next = std::chrono::steady_clock::now();
    d.wake.notify_all();
}

unsigned VsyncRate(VsyncLine line) {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.lines[Index(line)].rate;
}

void SetVsyncManual(bool manual) {
    Devices& d = D();
    std::unique_lock<std::mutex> lock(d.mutex);
    d.manual = manual;
    d.wake.notify_all();
    d.irqWake.notify_all();
    // A listener that switches to manual would wait for itself.
    if (manual && std::this_thread::get_id() != d.timerThread) {
        d.idle.wait(lock, [&] { return !d.dispatching; });
    }
}

void StepVsync(VsyncLine line, int n) {
    Devices& d = D();
    for (int i = 0; i < n; ++i) {
        std::vector<std::function<void(const VsyncRecord&)>> calls;
        VsyncRecord rec;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            EmitLocked(d, line, &calls, &rec);
        }
        for (auto& c : calls) c(rec);
    }
}

uint64_t VsyncCount(VsyncLine line) {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.lines[Index(line)].count;
}

int AddVsyncListener(VsyncLine line, std::function<void(const VsyncRecord&)> fn) {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    int id = d.nextListener++;
    d.listeners[id] = {line, std::move(fn)};
    EnsureThreadLocked(d);
    d.wake.notify_all();
    return id;
}

void RemoveVsyncListener(int id) {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.listeners.erase(id);
}

std::vector<IoctlRecord> DeviceIoctlJournal() {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.ioctls;
}

int WatchdogFeeds() {
    struct stat st{};
    if (stat(box::HostPath("/dev/watchdog").c_str(), &st) != 0) return 0;
    return static_cast<int>(st.st_size);
}

void ClearDeviceJournal() {
    Devices& d = D();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.ioctls.clear();
    d.spi.clear();
    d.opens.clear();
}

namespace {

// Each netlink listener is a datagram socket bound under the root, so that
// any process of the same root (a test beside a running program, a tool)
// can reach it: <root>/.box/netlink/<protocol>.<groups>.<pid>.<descriptor>.
const char kNetlinkDir[] = "/.box/netlink";

bool NetlinkAddress(const std::string& hostPath, sockaddr_un* addr) {
    if (hostPath.size() >= sizeof addr->sun_path) return false;
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, hostPath.c_str(), hostPath.size() + 1);
    return true;
}

}  // namespace

int NetlinkOpen(int protocol, uint32_t groups) {
    // The HDMI receiver's driver is there once somebody listens to it.
    if (protocol == kHdmiReceiverProtocol) StartHdmiReceiver();
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    box::MakeBoxDirs(kNetlinkDir);
    std::string host = box::HostPath(std::string(kNetlinkDir) + "/" + std::to_string(protocol) + "." +
                                     std::to_string(groups) + "." + std::to_string(getpid()) + "." +
                                     std::to_string(fd));
    sockaddr_un addr{};
    if (!NetlinkAddress(host, &addr)) {
        close(fd);
        errno = ENAMETOOLONG;
        return -1;
    }
    unlink(host.c_str());  // a listener of an earlier process that had this number
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int InjectNetlinkEvent(int protocol, uint32_t group, const void* msg, size_t len) {
    std::string dir = box::HostPath(kNetlinkDir);
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(listing)) names.emplace_back(e->d_name);
    closedir(listing);

    int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sender < 0) return 0;
    int delivered = 0;
    for (const std::string& name : names) {
        int p = 0;
        unsigned long groups = 0;
        long pid = 0;
        int number = 0;
        char tail = 0;
        if (sscanf(name.c_str(), "%d.%lu.%ld.%d%c", &p, &groups, &pid, &number, &tail) != 4 || p != protocol) continue;
        bool member = groups == group || (group >= 1 && group <= 32 && (groups & (1ul << (group - 1))));
        if (!member) continue;
        sockaddr_un addr{};
        if (!NetlinkAddress(dir + "/" + name, &addr)) continue;
        if (sendto(sender, msg, len, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            // Nobody listens there any more: the listener was closed or its
            // process ended.
            if (errno == ECONNREFUSED || errno == ENOENT) {
                unlink(addr.sun_path);
                continue;
            }
            if (errno != EAGAIN) continue;
        }
        ++delivered;
    }
    close(sender);
    return delivered;
}

}  // namespace platform

namespace mpp {

namespace {

// Whether any of `n` B,G,R,A pixels is not wholly transparent: an OSD
// framebuffer is mostly empty, and a row without a visible pixel is skipped.
// Every display frame reads the whole framebuffer this way, so the bytes are
// ORed sixteen at a time (a shape the compiler keeps in vector registers)
// and only the alpha bytes of the sum are looked at.
bool AnyVisible(const uint8_t* px, int n) {
    using Wide = uint32_t __attribute__((vector_size(16)));
    const size_t bytes = 4 * static_cast<size_t>(n > 0 ? n : 0);
    size_t i = 0;
    Wide any = {0, 0, 0, 0};
    for (; i + 64 <= bytes; i += 64) {
        Wide a, b, c, e;
        std::memcpy(&a, px + i, 16);
        std::memcpy(&b, px + i + 16, 16);
        std::memcpy(&c, px + i + 32, 16);
        std::memcpy(&e, px + i + 48, 16);
        any |= (a | b) | (c | e);
    }
    uint32_t rest = any[0] | any[1] | any[2] | any[3];
    for (; i < bytes; i += 4) {
        uint32_t v;
        std::memcpy(&v, px + i, 4);
        rest |= v;
    }
    // Pixels are whole 32-bit words, so every word's top byte is an alpha.
    return (rest & 0xFF000000u) != 0;
}

// Which pages of a framebuffer's memory hold anything at all. Memory that
// nobody ever wrote (nor read through a mapping) is a hole of the memory
// file and reads as zeros, so it is wholly transparent and needs no scan:
// an OSD the program never drew on then costs one call a frame instead of
// a read of every byte. A page that is not resident could also be one moved
// out to swap, so with any swap in use every page counts as holding data.
// A file with no block at all (swapped pages count too) is empty outright.
class Residency {
public:
    Residency(int fd, const uint8_t* mem, size_t size) : mem_(mem) {
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_blocks == 0) {
            empty_ = true;
            return;
        }
        const long page = sysconf(_SC_PAGESIZE);
        if (page <= 0 || !mem || size == 0) return;
        page_ = static_cast<size_t>(page);
        struct sysinfo si {};
        if (sysinfo(&si) != 0 || si.totalswap != 0) return;
        pages_.resize((size + page_ - 1) / page_);
        if (mincore(const_cast<uint8_t*>(mem), size, pages_.data()) != 0) pages_.clear();
    }

    // Whether the `bytes` at `at` (inside the memory) have a visible pixel;
    // only pages holding data are read.
    bool AnyVisibleIn(const uint8_t* at, size_t bytes) const {
        if (empty_) return false;
        if (pages_.empty()) return AnyVisible(at, static_cast<int>(bytes / 4));
        size_t from = static_cast<size_t>(at - mem_);
        const size_t end = from + bytes;
        while (from < end) {
            const size_t page = from / page_;
            const size_t stop = std::min(end, (page + 1) * page_);
            // Page and row boundaries fall on whole pixels: both are
            // multiples of four bytes.
            if (page >= pages_.size() || (pages_[page] & 1)) {
                if (AnyVisible(mem_ + from, static_cast<int>((stop - from) / 4))) return true;
            }
            from = stop;
        }
        return false;
    }

private:
    const uint8_t* mem_;
    bool empty_ = false;
    size_t page_ = 0;
    std::vector<unsigned char> pages_;  // empty: treat every page as data
};

}  // namespace

void BlendFramebuffer(int layer, const VIDEO_FRAME_S& canvas, HI_U32 devW, HI_U32 devH) {
    platform::Devices& d = platform::D();
    std::lock_guard<std::mutex> lock(d.mutex);
    for (auto& entry : d.fbs) {
        if (platform::LayerOfFramebuffer(entry.first) != layer) continue;
        platform::Framebuffer& fb = entry.second;
        if (!fb.mem || !fb.show || fb.var.bits_per_pixel != 32) continue;
        uint8_t* planes[3];
        if (!FramePlanes(canvas, planes)) return;
        const int w = static_cast<int>(canvas.u32Width), h = static_cast<int>(canvas.u32Height);
        // A canvas of another size than the device samples the framebuffer
        // at the device position of each of its pixels.
        const int64_t sw = devW ? devW : static_cast<HI_U32>(w), sh = devH ? devH : static_cast<HI_U32>(h);
        const int xres = static_cast<int>(fb.var.xres), yres = static_cast<int>(fb.var.yres);
        size_t line = static_cast<size_t>(fb.var.xres_virtual) * 4;
        const Residency held(fb.memfd, fb.mem, fb.size);
        for (int oy = 0; oy < h; ++oy) {
            int y = static_cast<int>(oy * sh / h) - fb.origin.s32YPos;
            if (y < 0 || y >= yres) continue;
            const uint8_t* src = fb.mem + (fb.var.yoffset + y) * line + static_cast<size_t>(fb.var.xoffset) * 4;
            if (!held.AnyVisibleIn(src, static_cast<size_t>(xres) * 4)) continue;
            uint8_t* ly = planes[0] + static_cast<size_t>(oy) * canvas.u32Stride[0];
            uint8_t* lc = planes[1] + static_cast<size_t>(oy / 2) * canvas.u32Stride[1];
            for (int ox = 0; ox < w; ++ox) {
                int x = static_cast<int>(ox * sw / w) - fb.origin.s32XPos;
                if (x < 0 || x >= xres) continue;
                const uint8_t* p = src + 4 * x;  // B, G, R, A in memory
                int a = p[3];
                if (a == 0) continue;
                Yuv c = RgbToYuv(p[2], p[1], p[0]);
                ly[ox] = static_cast<uint8_t>((c.y * a + ly[ox] * (255 - a) + 127) / 255);
                if (oy % 2 == 0 && ox % 2 == 0) {
                    lc[ox] = static_cast<uint8_t>((c.v * a + lc[ox] * (255 - a) + 127) / 255);
                    lc[ox + 1] = static_cast<uint8_t>((c.u * a + lc[ox + 1] * (255 - a) + 127) / 255);
                }
            }
        }
    }
}

}  // namespace mpp
