// Device models of the serial HID chips.

#include "testing/hid_chip.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace platform::testing {

namespace {

uint8_t Sum(const uint8_t* bytes, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

constexpr uint8_t kCapsUsage = 0x39;
constexpr uint8_t kNumUsage = 0x53;
constexpr uint8_t kScrollUsage = 0x47;

}  // namespace

FakeHidChip::FakeHidChip(PtyLine& line) : line_(line) {}

FakeHidChip::~FakeHidChip() { Stop(); }

void FakeHidChip::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void FakeHidChip::Start() { thread_ = std::thread([this] { Serve(); }); }

std::vector<Frame> FakeHidChip::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

size_t FakeHidChip::FrameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

bool FakeHidChip::WaitFrames(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return grew_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= count; });
}

void FakeHidChip::ClearFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
    times_.clear();
}

std::vector<std::chrono::steady_clock::time_point> FakeHidChip::FrameTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
}

void FakeHidChip::Answer(const Frame& frame) {
    if (silent_) return;
    if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
    line_.Write(frame);
}

void FakeHidChip::KeyReport(const uint8_t* usages, int count) {
    static const struct {
        uint8_t usage;
        unsigned bit;
    } kLocks[] = {{kNumUsage, 1}, {kCapsUsage, 2}, {kScrollUsage, 4}};
    for (const auto& lock : kLocks) {
        bool now = std::find(usages, usages + count, lock.usage) != usages + count;
        bool was = std::find(down_.begin(), down_.end(), lock.usage) != down_.end();
        if (now && !was) down_.push_back(lock.usage);
        if (!now && was) {
            down_.erase(std::remove(down_.begin(), down_.end(), lock.usage), down_.end());
            if (host_) leds_ ^= lock.bit;
        }
    }
}

void FakeHidChip::Take(const uint8_t* bytes, size_t n) {
    if (!Hears()) return;
    pending_.insert(pending_.end(), bytes, bytes + n);
    while (!pending_.empty()) {
        int len = FrameLength(pending_);
        if (len < 0) {
            pending_.erase(pending_.begin());
            continue;
        }
        if (len == 0) break;
        Frame frame(pending_.begin(), pending_.begin() + len);
        pending_.erase(pending_.begin(), pending_.begin() + len);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(frame);
            times_.push_back(std::chrono::steady_clock::now());
        }
        Handle(frame);
        grew_.notify_all();
    }
}

void FakeHidChip::Serve() {
    // A chip answers within microseconds whatever the host is doing; the
    // program's serial waits (60-120 ms) are sized for that. On a loaded test
    // machine an ordinary thread can be kept off the CPU longer than that, so
    // the model asks for real-time scheduling where the host grants it. It
    // sleeps in poll() between bytes and never holds a CPU.
    sched_param priority{};
    priority.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    // Settings made before the chip came are in force already.
    uint64_t taken = line_.RecordNumber();
    line_.TakeUp(taken);
    line_.ServeModel(true);
    speed_ = line_.Baud();
    auto lastByte = std::chrono::steady_clock::now();
    uint8_t buf[512];
    while (!stop_) {
        termios t{};
        uint64_t seq = line_.RecordNumber(&t);
        if (seq > taken) {
            // The program waits in its settings call: what it wrote before
            // went out at the old speed. Take all of it first.
            for (;;) {
                pollfd p{line_.master(), POLLIN, 0};
                if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) break;
                ssize_t n = read(line_.master(), buf, sizeof buf);
                if (n <= 0) break;
                Take(buf, static_cast<size_t>(n));
            }
            pending_.clear();
            speed_ = BaudOfSpeed(cfgetospeed(&t));
            taken = seq;
            line_.TakeUp(seq);
        }
        pollfd p{line_.master(), POLLIN, 0};
        int ready = poll(&p, 1, 2);
        if (ready <= 0 || !(p.revents & POLLIN)) {
            // A frame left unfinished for long is noise: start afresh.
            if (!pending_.empty() && std::chrono::steady_clock::now() - lastByte > std::chrono::milliseconds(100))
                pending_.clear();
            continue;
        }
        ssize_t n = read(line_.master(), buf, sizeof buf);
        if (n <= 0) continue;
        lastByte = std::chrono::steady_clock::now();
        Take(buf, static_cast<size_t>(n));
    }
    line_.ServeModel(false);
}

// ---- CH9329 ----

FakeCh9329::FakeCh9329(PtyLine& line, int baud) : FakeHidChip(line), baud_(baud), stored_(baud) {
    // The parameters a chip leaves the factory with, at its speed.
    parameters_.assign(50, 0);
    parameters_[0] = 0x80;
    parameters_[1] = 0x80;
    parameters_[7] = 0x08;
    parameters_[10] = 0x03;
    parameters_[11] = 0x86;
    parameters_[12] = 0x1A;
    parameters_[13] = 0x29;
    parameters_[14] = 0xE1;
    parameters_[18] = 0x01;
    parameters_[20] = 0x0D;
    for (int i = 0; i < 4; ++i) parameters_[3 + i] = static_cast<uint8_t>(static_cast<unsigned>(baud) >> (24 - 8 * i));
    Start();
}

FakeCh9329::~FakeCh9329() { Stop(); }

Frame FakeCh9329::Command(uint8_t command, const std::vector<uint8_t>& data) {
    // Room for the whole frame first: growing a five-byte vector by the
    // payload makes GCC 12 at -O2 see a copy past the old buffer.
    Frame f;
    f.reserve(data.size() + 6);
    f.assign({0x57, 0xAB, 0x00, command, static_cast<uint8_t>(data.size())});
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(Sum(f.data(), f.size()));
    return f;
}

std::vector<Frame> FakeCh9329::Commands(uint8_t command) const {
    std::vector<Frame> out;
    for (const Frame& f : Frames()) {
        if (f[3] == command) out.push_back(f);
    }
    return out;
}

int FakeCh9329::FrameLength(const std::vector<uint8_t>& p) const {
    if (p[0] != 0x57) return -1;
    if (p.size() >= 2 && p[1] != 0xAB) return -1;
    if (p.size() >= 3 && p[2] != 0x00) return -1;  // another chip's address, or no command frame
    if (p.size() < 5) return 0;
    if (p[4] > 64) return -1;
    size_t len = 6u + p[4];
    if (p.size() < len) return 0;
    if (Sum(p.data(), len - 1) != p[len - 1]) return -1;
    return static_cast<int>(len);
}

void FakeCh9329::Handle(const Frame& f) {
    uint8_t command = f[3];
    const uint8_t* data = f.data() + 5;
    switch (command) {
        case 0x01: {
            Answer(Command(0x81, {0x30, static_cast<uint8_t>(HostAttached() ? 1 : 0), static_cast<uint8_t>(Leds()), 0, 0, 0, 0, 0}));
            return;
        }
        case 0x02:
            if (f[4] == 8) KeyReport(data + 2, 6);
            break;
        case 0x08: {
            Frame answer = Command(0x88, parameters_);
            for (int i = 0; i < extra_; ++i) answer.push_back(0x00);
            Answer(answer);
            return;
        }
        case 0x09:
            if (f[4] == 50) {
                parameters_.assign(data, data + 50);
                stored_ = (data[3] << 24) | (data[4] << 16) | (data[5] << 8) | data[6];
            }
            break;
        case 0x0F:
            Answer(Command(0x8F, {0x00}));
            baud_ = stored_.load();
            return;
        default:
            break;
    }
    Answer(Command(static_cast<uint8_t>(command | 0x80), {0x00}));
}

// ---- CH9350 ----

FakeCh9350::FakeCh9350(PtyLine& line) : FakeHidChip(line) { Start(); }

FakeCh9350::~FakeCh9350() { Stop(); }

int FakeCh9350::FrameLength(const std::vector<uint8_t>& p) const {
    if (p[0] != 0x57) return -1;
    if (p.size() >= 2 && p[1] != 0xAB) return -1;
    if (p.size() < 3) return 0;
    switch (p[2]) {
        case 0x01: return p.size() >= 11 ? 11 : 0;
        case 0x04: return p.size() >= 10 ? 10 : 0;
        case 0x02: return p.size() >= 7 ? 7 : 0;
        case 0x80:
        case 0x40: return p.size() >= 4 ? 4 : 0;
        default: return -1;
    }
}

void FakeCh9350::Handle(const Frame& f) {
    if (f[2] == 0x01) KeyReport(f.data() + 5, 6);
    if (f[2] == 0x80 && f[3] == 0x40) {
        Frame answer = {0x57, 0xAB, 0x80, 0x40, 0x00, 0x00, 0x00, static_cast<uint8_t>(Leds() & 3), 0x00, 0x00};
        answer.push_back(Sum(answer.data(), answer.size()));
        Answer(answer);
    }
}

}  // namespace platform::testing
