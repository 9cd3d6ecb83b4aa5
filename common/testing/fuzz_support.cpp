#include "testing/fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "box_root.h"
#include "command_runner.h"
#include "testing/udp_peer.h"

namespace box::fuzzing {

namespace {

std::string& RootSlot() {
    static std::string root;
    return root;
}

void RemoveRoot() {
    std::error_code ec;
    if (!RootSlot().empty()) std::filesystem::remove_all(RootSlot(), ec);
}

}  // namespace

namespace {

// One watcher thread for the process; each input arms it and disarms it.
struct Watcher {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    unsigned long generation = 0;
    std::chrono::steady_clock::time_point deadline;
    unsigned seconds = 0;

    Watcher() {
        std::thread([this] { Run(); }).detach();
    }
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (!armed) {
                changed.wait(lock);
                continue;
            }
            unsigned long mine = generation;
            if (changed.wait_until(lock, deadline, [&] { return !armed || generation != mine; })) continue;
            fprintf(stderr, "one input still running after %u s\n", seconds);
            abort();
        }
    }
};

Watcher& TheWatcher() {
    static Watcher* watcher = new Watcher;  // never ends: threads may still run at exit
    return *watcher;
}

}  // namespace

InputWatch::InputWatch(unsigned seconds) {
    Watcher& w = TheWatcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.armed = true;
    ++w.generation;
    w.seconds = seconds;
    w.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    w.changed.notify_all();
}

InputWatch::~InputWatch() {
    Watcher& w = TheWatcher();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.armed = false;
    w.changed.notify_all();
}

const std::string& EnterRoot() {
    std::string& root = RootSlot();
    if (!root.empty()) return root;
    std::string pattern = (std::filesystem::temp_directory_path() / "boxfuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();  // nowhere safe to run
    root = pattern;
    SetRoot(root);
    if (chdir(root.c_str()) != 0) abort();
    ClearCommandOutputs();
    atexit(RemoveRoot);
    return root;
}

void ClearRoot() {
    const std::string& root = EnterRoot();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

bool WriteBoxFile(const std::string& boxPath, const uint8_t* data, size_t size) {
    EnterRoot();
    std::filesystem::path host = HostPath(boxPath);
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::string ReadBoxFile(const std::string& boxPath) {
    std::ifstream in(HostPath(boxPath), std::ios::binary);
    std::string text;
    if (!in) return text;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) text.append(buf, static_cast<size_t>(in.gcount()));
    return text;
}

void RemoveBoxFile(const std::string& boxPath) {
    std::error_code ec;
    std::filesystem::remove(HostPath(boxPath), ec);
}

std::string WithoutLineEndReturns(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        out += line;
        if (end == std::string::npos) return out;
        out += '\n';
        from = end + 1;
    }
}

namespace {

// The text with every byte that is not printable shown as \xNN.
std::string Shown(const std::string& text) {
    std::string out;
    char hex[8];
    for (unsigned char c : text) {
        if (c == '\n' || (c >= 0x20 && c < 0x7f && c != '\\')) {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

void SettingsChanged(const std::string& path, const std::string& first, const std::string& second) {
    fprintf(stderr, "%s changed when its settings were read back\n--- one save\n%s\n--- the next\n%s\n",
            path.c_str(), Shown(first).c_str(), Shown(second).c_str());
    abort();
}

std::vector<std::string> SplitMessages(const uint8_t* data, size_t size, size_t limit) {
    static const std::string kCut = "\n--\n";
    std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t from = 0;
    while (pieces.size() + 1 < limit) {
        size_t at = all.find(kCut, from);
        if (at == std::string::npos) break;
        pieces.push_back(all.substr(from, at - from));
        from = at + kCut.size();
    }
    pieces.push_back(all.substr(from));
    return pieces;
}

std::string Reader::Bytes(size_t n) {
    size_t take = n < size_ - pos_ ? n : size_ - pos_;
    std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return out;
}

namespace {
box::testing::UdpPeer& FrontEnd() {
    static box::testing::UdpPeer peer;
    return peer;
}
}  // namespace

int FrontEndPort() { return FrontEnd().port(); }

void DrainFrontEnd() { FrontEnd().Drain(); }

}  // namespace box::fuzzing
