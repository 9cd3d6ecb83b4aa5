#pragma once

// Shared by the KALVe command tests: a fresh root and log capture per test,
// the globals the handlers read set to the box's defaults, a way to send a
// KALVe text through the dispatcher as the receiver does, and a UDP
// listener on loopback that stands in for the front end awaiting replies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kalve/KALVe.h"
#include "kalve/commandmap_kalve.h"
#include "media/media_state.h"
#include "shell/global.h"
#include "interface_names.h"
#include "testing/log_capture.h"
#include "testing/temp_root.h"
#include "tests/udp_peer.h"

using box::testing::LogCapture;

namespace kalve_test {

// A UDP socket on 127.0.0.1 (an ephemeral port unless one is given).
using Listener = brenlow_test::UdpPeer;

class KalveCmdTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        g_shell.Reset();
        box::SetInterfaceName("eth0", "lo");
        g_media.Reset();
    }

    // Sends `text` to the box from a thread of its own and tells whether
    // that returned within `ms` (its result then in `*result`). A send that
    // did not return still uses the box: the box is given up (released, not
    // destroyed), and the test has failed anyway.
    bool SendReturnsWithin(std::unique_ptr<CommandMap_KALVe>& map, const std::string& text, int ms, int* result) {
        CommandMap_KALVe* box = map.get();
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto out = std::make_shared<std::atomic<int>>(-1);
        std::thread([this, box, text, done, out] {
            *out = Send(*box, text);
            *done = true;
        }).detach();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!*done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!*done) {
            map.release();
            return false;
        }
        *result = *out;
        return true;
    }

    // The sender of the message being handled.
    void From(const char* ip, int port) {
        memset(g_shell.gClientIP, 0, sizeof(g_shell.gClientIP));
        strncpy(g_shell.gClientIP, ip, sizeof(g_shell.gClientIP) - 1);
        g_shell.gClientPort = port;
    }

    // What the receiver does with one KALVe text.
    int Send(CommandMap_KALVe& map, const std::string& text) {
        KALVe codec;
        if (!codec.CheckKALVeFormat(text, true)) return -1;
        std::vector<std::string> items = codec.GetKALVeItems(text);
        if (items.empty()) return -1;
        return map.ProcessCmd(items[0], items);
    }

    // Every log line written so far has arrived once this returns.
    void Flush(CommandMap_KALVe& map) {
        std::string tag = "Flush" + std::to_string(++flushes_);
        map.ProcessCmd(tag, {tag});
        ASSERT_TRUE(log_.WaitFor("(" + tag + ")Invalid KALVe CMD Header!"));
    }

    // Forgets every log line written so far.
    void ClearLog(CommandMap_KALVe& map) {
        Flush(map);
        log_.Clear();
    }

    size_t Count(const std::string& needle) const {
        size_t n = 0;
        for (const std::string& line : log_.lines())
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }

    LogCapture log_;
    int flushes_ = 0;
};

}  // namespace kalve_test
