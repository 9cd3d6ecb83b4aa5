#pragma once

// Test helpers of the JSON dialect: a UDP peer on loopback that plays the
// front end's sender, a listener of the status multicast, a command walk
// that does what the receiver does after each message, and bounded waits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <cjson/cJSON.h>

#include "json/commandmap.h"
#include "json/json_parse.h"
#include "tests/udp_peer.h"

namespace json_test {

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A datagram socket bound on loopback, or joined to a group on loopback.
using UdpPeer = brenlow_test::UdpPeer;

// Every keyed member of one message through the dispatcher, then what the
// receiver does after the last member.
inline void Message(CommandMap& cmd, const std::string& text) {
    cJSON* root = cJSON_Parse(text.c_str());
    JsonParse::Walk(root, [&cmd](const char* key, cJSON* item) { return cmd.ProcessCmd(key, item); });
    cJSON_Delete(root);
    cmd.AutoSaveCommandCnt();
}

// The stored module of a command, printed without formatting ("" when none).
inline std::string StoredModule(CommandMap& cmd, const std::string& function) {
    std::string out;
    cJSON* modules = cJSON_Parse(cmd.store().Print(false).c_str());
    cJSON* module = nullptr;
    cJSON_ArrayForEach(module, modules) {
        const cJSON* f = cJSON_GetObjectItemCaseSensitive(module, "Function");
        if (cJSON_IsString(f) && function == f->valuestring) {
            char* text = cJSON_PrintUnformatted(module);
            out = text;
            cJSON_free(text);
            break;
        }
    }
    cJSON_Delete(modules);
    return out;
}

}  // namespace json_test
