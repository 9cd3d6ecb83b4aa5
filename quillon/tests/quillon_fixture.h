#pragma once

// Tests of quillon: the channels driven in this process on a fresh root
// (globals reset, default settings), and the whole program run under a
// temporary root with pty UARTs, simulated pins and loopback peers.

#include <sys/select.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "box_root.h"
#include "command_runner.h"
#include "global.h"
#include "gpio_banks.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"
#include "testing/program_process.h"
#include "testing/pty_line.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace quillon_test {

using box::testing::ProgramProcess;
using box::testing::TempRoot;
using box::testing::UdpPeer;
using platform::testing::PtyLine;

inline std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Polls until `done` holds or the time is up.
template <typename F>
bool WaitFor(F done, int timeoutMs = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The board description that attaches the GPIO bank models, with the given
// input pins held high ({bank, mask} pairs).
inline std::string BoardJson(const std::vector<std::pair<uint32_t, uint32_t>>& inputs = {}) {
    std::string text = "{\"gpio_inputs\": {";
    for (size_t i = 0; i < inputs.size(); ++i) {
        char entry[64];
        snprintf(entry, sizeof entry, "%s\"0x%08x\": %u", i ? ", " : "", inputs[i].first, inputs[i].second);
        text += entry;
    }
    return text + "}}";
}

// Register writes of this process, as "W addr value" texts, oldest first.
inline std::vector<std::string> RegisterWrites() {
    std::vector<std::string> out;
    char line[40];
    for (const platform::RegisterAccess& a : platform::RegisterTrace()) {
        if (a.op != 'W') continue;
        snprintf(line, sizeof line, "0x%08x:=0x%x", a.addr, a.value);
        out.push_back(line);
    }
    return out;
}

// A fresh process state on its own root: default settings, the pins
// attached, no channel.
class QuillonUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetQuillonState();
        platform::ClearRegisters();
        root_.WriteFile("/.box/board.json", BoardJson());
        platform::ReloadBoard();
        box::MakeBoxDirs("/data");
        cfg_ = Singleton<SoftwareConfig>::instance();
        cfg_->reset();
        iniParam();
        box::ClearCommandJournal();
    }

    void SetInputs(const std::vector<std::pair<uint32_t, uint32_t>>& inputs) {
        root_.WriteFile("/.box/board.json", BoardJson(inputs));
    }

    TempRoot root_;
    std::shared_ptr<SoftwareConfig> cfg_;
};

// The program under a temporary root. Files are written before Start().
class QuillonProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.WriteFile("/.box/board.json", BoardJson());
        root_.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.1\n");
    }
    void Board(const std::string& identity) {
        root_.WriteFile("/version/hardware_info", "{\"board\": \"" + identity + "\"}");
    }
    void Settings(const std::string& text) { root_.WriteFile("/data/quillon.ini", text); }
    PtyLine& Uart(const std::string& boxPath) {
        lines_.push_back(std::make_unique<PtyLine>(boxPath));
        return *lines_.back();
    }
    ::testing::AssertionResult Start() {
        program_ = std::make_unique<ProgramProcess>("quillon/quillon", root_.path());
        if (!program_->started()) return ::testing::AssertionFailure() << "quillon did not start";
        if (!program_->WaitForOutput("quillon ready", 30000))
            return ::testing::AssertionFailure() << "quillon never got ready:\n" << program_->output();
        return ::testing::AssertionSuccess();
    }
    // A setting of the file on disk, "" when missing.
    std::string Stored(const std::string& key) {
        std::string text = root_.ReadFile("/data/quillon.ini");
        std::string prefix = key + "=";
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return "";
    }
    std::vector<std::string> Journal() {
        std::vector<std::string> lines;
        std::string text = root_.ReadFile("/.box/commands.log");
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            lines.push_back(text.substr(at, nl - at));
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return lines;
    }

    TempRoot root_;
    std::vector<std::unique_ptr<PtyLine>> lines_;
    std::unique_ptr<ProgramProcess> program_;
};

}  // namespace quillon_test
