#pragma once

// Test support of the encoder's command dispatcher: a fresh root with the
// settings read, the box's eth0 on loopback, the command receiver running
// on the real queue made in the root, and a front end that queues commands
// with a loopback sender.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "aacenc.h"
#include "box_root.h"
#include "command_queue.h"
#include "command_runner.h"
#include "commands/commandmap.h"
#include "common_fun.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "mpi_venc.h"
#include "mpp_core.h"
#include "interface_names.h"
#include "commands/json_parse.h"
#include "settings/prt.h"
#include "shell/recv_message.h"
#include "console_tap.h"
#include "settings_fixture.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "shell/shell_state.h"

namespace ostrel_testing {

template <typename Pred>
bool WaitUntil(Pred pred, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class CommandMapTest : public box::testing::BoxTest {
protected:
    static constexpr const char* kBoard = "KTPA23010a_200_V1";

    void SetUp() override {
        // The box's own address is eth0's: loopback in the test's namespace.
        box::SetInterfaceName("eth0", "lo");
        box::SetRoot(root_.path());
        box::ClearCommandJournal();
        box::ClearCommandOutputs();
        StartSettings(root_, Venc(), kBoard);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        tap_.reset(new ConsoleTap(root_.Host("/console.txt")));
        cmd_ = Singleton<CommandMap>::instance();
        StartReceiver();
    }

    void StartReceiver() {
        g_shell.l_recvrunning = true;
        done_ = false;
        receiver_ = std::thread([this] {
            recvMessageProc(nullptr);
            done_ = true;
        });
        // The receiver makes the queue when it starts.
        ASSERT_TRUE(WaitUntil([this] { return (queue_ = msgget(ftok(".", 'a'), 0)) >= 0; }));
    }

    void StopReceiver() {
        if (!receiver_.joinable()) return;
        StopCommandReceiver();
        if (WaitUntil([this] { return done_.load(); })) {
            receiver_.join();
        } else {
            ADD_FAILURE() << "receiver did not end";
            receiver_.detach();
        }
    }

    void TearDown() override {
        StopReceiver();
        // What the program printed, gtest's own failure lines among it, is
        // worth reading when something went wrong.
        const std::string console = tap_ ? tap_->Text() : "";
        tap_.reset();
        if (HasFailure()) printf("---- console of the test ----\n%s---- end ----\n", console.c_str());
        CloseAac();
        if (!oldCwd_.empty()) {
            EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        }
        box::ClearCommandOutputs();
    }

    // The audio encoder the pipeline opened (the settings' start makes a
    // fresh object without it).
    static void CloseAac() {
        if (g_params.g_audio_aac != nullptr && g_params.g_audio_aac->handle != nullptr) AACEncoderClose(g_params.g_audio_aac->handle);
        if (g_params.g_audio_aac != nullptr) g_params.g_audio_aac->handle = nullptr;
    }

    // Restarts the settings and the parameter block as a new start of the
    // program does. The receiver stops first and starts again after: the
    // store it saves with is replaced, and the receiver's last save must be
    // over before (its answer alone does not say so).
    void Restart() {
        StopReceiver();
        CloseAac();
        auto cfg = Singleton<SoftwareConfig>::instance();
        cfg->Reset();
        cfg->ReadConfig();
        ResetOstrelState();
        snprintf(g_params.hw_info_, sizeof(g_params.hw_info_), "%s", kBoard);
        para_init();
        StartReceiver();
    }

    // The venc.ini the test starts from (none: the defaults).
    virtual std::string Venc() { return ""; }

    // The front end: one queued command from ip:port.
    void Send(int port, const std::string& text, const std::string& ip = "127.0.0.1") {
        ASSERT_EQ(PutQueuedCommand(queue_, ip, port, text.c_str(), text.size()), 0);
    }

    // Commands run one at a time in queue order: once a marker command
    // queued behind the others has answered, everything before it has run
    // to its end (and sent whatever it was going to send).
    void Sync() {
        Send(sync_.port(), "{\"Type\":\"Audio\",\"Function\":\"AudioReadBack\",\"Value\":{}}");
        ASSERT_EQ(sync_.Receive(30000), Ack("AudioReadBack")) << "the receiver did not get through its queue";
    }

    // Queues one command and waits until it has run; returns what the
    // program printed meanwhile.
    std::string Run(int port, const std::string& text) {
        const size_t mark = tap_->Mark();
        Send(port, text);
        Sync();
        const std::string out = tap_->Text();
        return out.size() > mark ? out.substr(mark) : "";
    }

    static std::string Ack(const std::string& function) {
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":0}";
    }
    static std::string AckError(const std::string& function, int code) {
        char text[32];
        snprintf(text, sizeof(text), "1%05d", code);
        return "{\"Type\":\"ACK\",\"Function\":\"" + function + "\",\"Value\":" + text + "}";
    }

    std::string Stored(int id) { return Singleton<SoftwareConfig>::instance()->GetConfig(id); }
    // The setting as venc.ini on disk holds it ("<none>" when absent).
    std::string Saved(const std::string& key) {
        const std::string file = "\n" + root_.ReadFile("/data/venc.ini");
        size_t pos = file.find("\n" + key + "=");
        if (pos == std::string::npos) return "<none>";
        size_t start = pos + key.size() + 2;
        size_t end = file.find_first_of("\r\n", start);
        return file.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    int queue_ = -1;
    std::shared_ptr<CommandMap> cmd_;
    std::unique_ptr<ConsoleTap> tap_;
    box::testing::UdpPeer sync_;

private:
    std::string oldCwd_;
    std::thread receiver_;
    std::atomic<bool> done_{false};
};

// The same with the media pipeline up on the software platform.
class PipelineCommandTest : public CommandMapTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        CommandMapTest::SetUp();
        InitHisiSysterm(*Singleton<HimppMaster>::instance());
        mpp::ClearTrace();
    }
    void TearDown() override {
        CommandMapTest::TearDown();
        // The capture stops in order before the platform is wiped: its
        // frame timer must not draw into memory that is gone.
        Singleton<HimppMaster>::instance()->StopViModule();
        mpp::ResetPlatform();
    }
    std::string Venc() override { return "kChn0_S1_VENC_En=1\nkChn0_SnapEnable=1\n"; }

    static std::string Command(const std::string& function, const std::string& value) {
        return "{\"Type\":\"Video\",\"Function\":\"" + function + "\",\"Value\":" + value + "}";
    }
    static int Gop(int chn) {
        int gop = -1;
        HI35xx_COMM_VENC_GetRcAttr(chn, &gop);
        return gop;
    }
    static SIZE_S EncodeSize(int chn) {
        VENC_CHN_ATTR_S attr{};
        HI_MPI_VENC_GetChnAttr(chn, &attr);
        if (attr.stVeAttr.enType == PT_JPEG)
            return {attr.stVeAttr.stAttrJpeg.u32PicWidth, attr.stVeAttr.stAttrJpeg.u32PicHeight};
        return {attr.stVeAttr.stAttrH264e.u32PicWidth, attr.stVeAttr.stAttrH264e.u32PicHeight};
    }
};

}  // namespace ostrel_testing
