#pragma once

// Test helpers of the encoder, multicast and snapshot commands: the
// dispatcher and settings singletons with every setting put back to the
// value it had before the first test, a reply peer on loopback, and
// commands run the way the receiver runs them.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_root.h"
#include "json/commandmap.h"
#include "shell/global.h"
#include "tests/json_cmd_fixture.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "testing/temp_root.h"

namespace venc_test {

typedef SoftwareConfig C;

// Every setting as it was when the first test began.
inline const std::vector<std::string>& FirstSettings() {
    static const std::vector<std::string> values = [] {
        std::vector<std::string> v;
        std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
        for (int id = 0; id < C::kSwCfgIdNum; ++id) v.push_back(cfg->GetConfig(static_cast<C::SW_CFG_ID_E>(id)));
        return v;
    }();
    return values;
}

class VencCommandTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::MakeBoxDirs("/data");
        cfg_ = Singleton<SoftwareConfig>::instance();
        const std::vector<std::string>& first = FirstSettings();
        for (int id = 0; id < C::kSwCfgIdNum; ++id) cfg_->SetConfig(static_cast<C::SW_CFG_ID_E>(id), first[id]);
        cmd_ = Singleton<CommandMap>::instance();
        saved_ = {g_shell.gbEnEncodeMode, g_shell.gbEnUVCMode, g_shell.guvc, g_shell.gEnCodeSnapFreq};
        strcpy(g_shell.gClientIP, "127.0.0.1");
        g_shell.gClientPort = peer_.port();
    }
    void TearDown() override {
        g_shell.gbEnEncodeMode = saved_.encode;
        g_shell.gbEnUVCMode = saved_.uvc;
        g_shell.guvc = saved_.camera;
        g_shell.gEnCodeSnapFreq = saved_.snapFreq;
        g_shell.gClientPort = 0;
    }

    // One queue message of the command with this Value text.
    void Run(const std::string& function, const std::string& value) {
        json_test::Message(*cmd_,
                           "{\"Type\":\"Config\",\"Function\":\"" + function + "\",\"Value\":" + value + "}");
    }
    // The reply to the last command, or "" when none came.
    std::string Reply(int timeoutMs = 2000) {
        std::string reply;
        if (!peer_.Recv(&reply, timeoutMs)) return "";
        return reply;
    }
    static std::string Ack(const std::string& function) {
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}";
    }
    std::string Setting(C::SW_CFG_ID_E id) { return cfg_->GetConfig(id); }
    // What the settings file in the root holds for a key ("" when absent).
    std::string Saved(const std::string& key) {
        const std::string text = root_.ReadFile("/data/software.ini");
        const std::string needle = "\n" + key + "=";
        size_t at = ("\n" + text).find(needle);
        if (at == std::string::npos) return "";
        size_t begin = at + needle.size() - 1;
        return text.substr(begin, text.find('\n', begin) - begin);
    }

    std::shared_ptr<SoftwareConfig> cfg_;
    std::shared_ptr<CommandMap> cmd_;
    json_test::UdpPeer peer_;

private:
    struct {
        int encode, uvc;
        HiUVC* camera;
        int snapFreq;
    } saved_{};
};

}  // namespace venc_test
