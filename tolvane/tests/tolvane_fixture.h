#pragma once

// The running tolvane under a temporary root: its UART is a pseudo-terminal
// with a fake HID chip on it, its own address 127.0.0.2 (/data/net.ini), and
// its clock runs fast so that its long pauses (heartbeat period, video-size
// polls, the chip probe's waits) pass in a test's time.

#include <arpa/inet.h>
#include <sys/msg.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim_registers.h"
#include "testing/hid_chip.h"
#include "testing/program_process.h"
#include "testing/pty_line.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace tolvane_test {

using box::testing::ProgramProcess;
using box::testing::UdpPeer;
using platform::testing::FakeCh9329;
using platform::testing::FakeCh9350;
using platform::testing::Frame;
using platform::testing::PtyLine;

inline std::string Hex(const std::vector<uint8_t>& d) {
    std::string s;
    char b[4];
    for (uint8_t c : d) {
        snprintf(b, sizeof b, "%02X", c);
        s += (s.empty() ? "" : " ") + std::string(b);
    }
    return s;
}
inline std::string Hex(const std::string& d) { return Hex(std::vector<uint8_t>(d.begin(), d.end())); }

inline std::string Text(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Polls `done` every 10 ms until it holds or `timeoutMs` passes.
template <typename F>
bool Eventually(F done, int timeoutMs = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Register writes the program made, as "W 0xADDR 0xVALUE" lines of the
// root's register journal.
inline std::vector<std::string> RegisterWrites(const box::testing::TempRoot& root) {
    std::vector<std::string> writes;
    std::string log = root.ReadFile("/.box/registers.log");
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (log.compare(start, 1, "W") == 0) writes.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return writes;
}

// The HID thread of tolvane (127.0.0.2) makes its socket on its own time:
// asks "link" until it is answered.
inline bool HidPortOpen() {
    UdpPeer peer("127.0.0.1", 0);
    return Eventually(
        [&] {
            peer.SendTo("127.0.0.2", 80, "link");
            std::string answer;
            return peer.Recv(&answer, 200);
        },
        60000);
}

class TolvaneTest : public box::testing::BoxTest {
protected:
    static constexpr const char* kReady = "command port ready";
    static constexpr const char* kSelf = "127.0.0.2";
    // Box time runs this many times faster in the program.
    static constexpr int kClockScale = 20;

    void SetUp() override {
        root_.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.2\n");
        SetBoard("KTPB2301fa_100_V1");  // a CH9329 board on COM3
    }
    void TearDown() override {
        program_.reset();
        chip9329_.reset();
        chip9350_.reset();
        line_.reset();
    }

    void SetBoard(const std::string& board) {
        root_.WriteFile("/version/hardware_info", "{\"board\": \"" + board + "\"}");
    }
    // The UART and, on it, a CH9329 at `baud` (0: no chip).
    void Ch9329(const char* node = "/dev/ttyAMA3", int baud = 115200) {
        line_ = std::make_unique<PtyLine>(node);
        ASSERT_TRUE(line_->ok());
        if (baud) chip9329_ = std::make_unique<FakeCh9329>(*line_, baud);
    }
    void Ch9350(const char* node = "/dev/ttyAMA3") {
        line_ = std::make_unique<PtyLine>(node);
        ASSERT_TRUE(line_->ok());
        chip9350_ = std::make_unique<FakeCh9350>(*line_);
    }
    // Starts tolvane (kBaudRate 115200 unless the settings file says else)
    // and waits for its command port.
    void Start(bool waitReady = true) {
        if (!root_.Exists("/tolvane.ini")) root_.WriteFile("/tolvane.ini", "buad_rate=115200\n");
        std::vector<std::pair<std::string, std::string>> env{{"BOX_CLOCK_SCALE", std::to_string(kClockScale)}};
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        program_ = std::make_unique<ProgramProcess>("tolvane/tolvane", root_.path(), std::vector<std::string>{}, env);
        if (waitReady) {
            ASSERT_TRUE(program_->WaitForOutput(kReady, 60000)) << program_->output();
            ASSERT_TRUE(HidPortOpen()) << program_->output();
        }
    }
    ProgramProcess& t() { return *program_; }

    // A command to port 41302 from `from`, and the answer (or "<none>").
    std::string Ask(const std::string& text, const char* from = "127.0.0.1", int timeoutMs = 3000) {
        UdpPeer peer(from, 0);
        peer.SendTo(kSelf, 41302, text);
        return peer.Receive(timeoutMs);
    }
    void Command(const std::string& text, const char* from = "127.0.0.1") {
        UdpPeer peer(from, 0);
        peer.SendTo(kSelf, 41302, text);
    }
    // A datagram to the HID port 80 and the answer (or "<none>").
    std::string Hid(const std::string& data, const char* from = "127.0.0.1", int timeoutMs = 3000) {
        UdpPeer peer(from, 0);
        peer.SendTo(kSelf, 80, data);
        return peer.Receive(timeoutMs);
    }

    std::unique_ptr<PtyLine> line_;
    std::unique_ptr<FakeCh9329> chip9329_;
    std::unique_ptr<FakeCh9350> chip9350_;
    std::unique_ptr<ProgramProcess> program_;
    // More of the program's environment, set before Start().
    std::vector<std::pair<std::string, std::string>> extraEnv_;
};

}  // namespace tolvane_test
