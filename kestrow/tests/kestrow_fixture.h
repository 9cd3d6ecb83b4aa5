#pragma once

// The running kestrow under a temporary root, with the peers it talks to:
// the seat on this box (127.0.0.1:41237 and :41238), fake input boxes on
// 127.0.0.x that answer the link query, and stand-in input devices.

#include <arpa/inet.h>
#include <linux/input.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fake_input_device.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace kestrow_test {

using box::testing::ProgramProcess;
using box::testing::UdpPeer;
using platform::testing::FakeInputDevice;
using platform::testing::InputDeclaration;

inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

inline std::string Hex(const std::string& d) {
    std::string s;
    char b[4];
    for (unsigned char c : d) {
        snprintf(b, sizeof b, "%02X", c);
        s += (s.empty() ? "" : " ") + std::string(b);
    }
    return s;
}

// An input box (or user PC): answers "link" queries with a set text,
// optionally late or from another address, and queues everything else.
class FakeInputBox {
public:
    FakeInputBox(const char* ip, unsigned port) : ip_(ip), peer_(ip, port) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeInputBox() {
        stop_ = true;
        thread_.join();
    }
    bool bound() const { return peer_.bound(); }

    void SetLinkAnswer(const std::string& answer, int delayMs = 0, const char* fromIp = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = answer;
        delayMs_ = delayMs;
        other_.reset(fromIp ? new UdpPeer(fromIp, 0) : nullptr);
    }
    int LinkQueries() const { return links_; }
    bool WaitLinkQueries(int n, int timeoutMs = 15000) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (links_ < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return links_ >= n;
    }

    // The next datagram other than a link query; "<none>" when none came.
    std::string Next(int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!grew_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); }))
            return "<none>";
        std::string d = queue_.front();
        queue_.pop_front();
        return d;
    }
    // The next datagram of `length` bytes, skipping others.
    std::string NextOfLength(size_t length, int timeoutMs = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) return "<none>";
            std::string d = Next(left);
            if (d == "<none>" || d.size() == length) return d;
        }
    }
    // Datagrams until `count` of them have `length` bytes (or the time is
    // up), and whatever follows within `settleMs` after that.
    std::vector<std::string> CollectUntil(size_t length, size_t count, int timeoutMs = 10000, int settleMs = 300) {
        std::vector<std::string> all;
        size_t matching = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (matching < count) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) break;
            std::string d = Next(left);
            if (d == "<none>") break;
            if (d.size() == length) ++matching;
            all.push_back(d);
        }
        for (const std::string& d : Collect(settleMs)) all.push_back(d);
        return all;
    }
    // Datagrams that arrive within the wait, all of them.
    std::vector<std::string> Collect(int waitMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> all(queue_.begin(), queue_.end());
        queue_.clear();
        return all;
    }
    void Clear() { Collect(0); }

private:
    void Serve() {
        while (!stop_) {
            std::string d;
            sockaddr_in from{};
            if (!peer_.Recv(&d, &from, 50)) continue;
            char fromIp[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, fromIp, sizeof fromIp);
            if (d == "link") {
                ++links_;
                std::string answer;
                int delay = 0;
                UdpPeer* other = nullptr;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    answer = answer_;
                    delay = delayMs_;
                    other = other_.get();
                }
                if (answer.empty()) continue;
                if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                (other ? other : &peer_)->SendTo(fromIp, ntohs(from.sin_port), answer);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(d);
            grew_.notify_all();
        }
    }

    std::string ip_;
    UdpPeer peer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> links_{0};
    std::mutex mutex_;
    std::condition_variable grew_;
    std::deque<std::string> queue_;
    std::string answer_;
    int delayMs_ = 0;
    std::unique_ptr<UdpPeer> other_;
    std::thread thread_;
};

class KestrowProcessTest : public box::testing::BoxTest {
protected:
    static constexpr const char* kLoop = "======>start listenInput<======";

    void SetUp() override {
        root_.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.1\n");
        // A board that needs no line pulse starts at once.
        root_.WriteFile("/version/hardware_info", "{\"board\": \"KTPB2301fa_100_V1\"}");
        root_.WriteFile("/proc/bus/input/devices", "");
    }
    void TearDown() override {
        kestrow_.reset();
        devices_.clear();
    }

    void Start() {
        kestrow_ = std::make_unique<ProgramProcess>("kestrow/kestrow", root_.path());
        ASSERT_TRUE(kestrow_->WaitForOutput("vi width and heigth thread create success", 30000)) << kestrow_->output();
    }
    ProgramProcess& k() { return *kestrow_; }

    // A command from this box's own seat.
    void Command(const std::string& text) { commander_.SendTo("127.0.0.1", 41236, text); }

    // Plugs a device and waits until an input loop runs with it open.
    FakeInputDevice& Plug(int event, const InputDeclaration& d) {
        size_t loops = k().Count(kLoop);
        devices_.push_back(std::make_unique<FakeInputDevice>(event, d));
        EXPECT_TRUE(devices_.back()->WaitOpenCount(1, 20000)) << "event" << event << " never opened";
        EXPECT_TRUE(k().WaitForCount(kLoop, loops + 1, 20000)) << k().output();
        return *devices_.back();
    }
    FakeInputDevice& Mouse(int event = 1) { return Plug(event, InputDeclaration::Mouse(event)); }
    FakeInputDevice& Keyboard(int event = 2) { return Plug(event, InputDeclaration::Keyboard(event)); }

    // The wall of this one output, showing the picture of `input`.
    void RouteTo(const std::string& input) {
        size_t mark = k().Mark();
        Command("relation&0,0,127.0.0.1");
        Command("details&127.0.0.1#0,0," + input);
        ASSERT_TRUE(k().WaitForOutput("get current ip-->" + input.substr(0, input.find('-')), 10000, mark))
            << k().output().substr(mark);
    }

    std::unique_ptr<ProgramProcess> kestrow_;
    std::vector<std::unique_ptr<FakeInputDevice>> devices_;
    UdpPeer commander_{"127.0.0.1", 0};
};

}  // namespace kestrow_test
