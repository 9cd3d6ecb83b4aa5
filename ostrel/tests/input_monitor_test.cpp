// The input-format monitors on the software platform: which records they
// take, the pipeline they rebuild (in the platform's call journal), the
// files and settings they write, and the two ways records reach them (the
// HDMI receiver's netlink events, the SDI helper's datagrams).

#include "media/input_monitor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "command_runner.h"
#include "devices.h"
#include "settings/global.h"
#include "hdmi_receiver.h"
#include "media/himpp_master.h"
#include "mpp_core.h"
#include "media/pipeline_lock.h"
#include "settings_fixture.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "media/media_state.h"

namespace {

using C = SoftwareConfig;

InputRecord Record(int w, int h, int rate, int scan = 0) { return InputRecord{w, h, rate, scan, 48000}; }

std::string Bytes(const InputRecord& r) {
    int32_t fields[6] = {r.width, r.height, r.frame_rate, r.scan_mode, 0, r.audio_rate};
    return std::string(reinterpret_cast<const char*>(fields), sizeof(fields));
}

template <typename F>
bool WaitUntil(F done, int timeoutMs = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The calls that tell a teardown and a rebuild apart, in journal order.
const char* const kMilestones[] = {
    "HI_MPI_VENC_DestroyChn", "HI_MPI_VPSS_DestroyGrp", "HI_MPI_VI_DisableUserPic", "HI_MPI_VO_Disable",
    "HI_MPI_VI_DisableDev",   "HI_MPI_VPSS_CreateGrp",  "HI_MPI_VI_EnableDev",      "HI_MPI_VO_Enable",
    "HI_MPI_VENC_CreateChn",
};

class InputMonitorTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        mpp::ResetPlatform();
        // No capture runs while pipelines are pulled down and made again
        // here: the records alone drive the monitors.
        platform::SetVsyncManual(true);
        // The monitors pause for the media loops; none run here.
        box::SetClock(&clock_);
        ResetInputMonitors();
    }
    void TearDown() override {
        StopInputMonitors();
        if (monitor_.joinable()) monitor_.join();
        ResetInputMonitors();
        himpp_.reset();
        box::SetClock(nullptr);
        mpp::ResetPlatform();
        platform::SetVsyncManual(false);
        g_params.vi_module = 0;
    }

    void Start(const std::string& venc = "", const char* board = "KTPB2301fd_100_V1") {
        // One pipeline at a time: the one before goes first.
        himpp_.reset();
        mpp::ResetPlatform();
        ostrel_testing::StartSettings(root_, venc, board);
        himpp_.reset(new HimppMaster());
        InitHisiSysterm(*himpp_);
        mpp::ClearTrace();
        box::ClearCommandJournal();
    }

    static std::vector<std::string> Milestones() {
        std::vector<std::string> out;
        for (const mpp::TraceEntry& e : mpp::ReadTrace()) {
            if (e.result != 0) continue;
            for (const char* m : kMilestones)
                if (e.call == m && (out.empty() || out.back() != e.call)) out.push_back(e.call);
        }
        return out;
    }
    static size_t Calls(const char* call) { return mpp::ReadTrace(call).size(); }
    std::string Vi0() const { return root_.Exists("/tmp/vi0") ? root_.ReadFile("/tmp/vi0") : "<none>"; }
    static std::string Setting(int id) { return Singleton<SoftwareConfig>::instance()->GetConfig(id); }

    box::FakeClock clock_;
    std::unique_ptr<HimppMaster> himpp_;
    std::thread monitor_;
};

TEST_F(InputMonitorTest, WhichRecordsAreTaken) {
    enum Outcome { kAccepted, kInvalid, kIgnored };
    struct Row {
        const char* what;
        InputRecord record;
        int viModule;
        int mainType;  // 2: H.265
        Outcome outcome;
        const char* vi0;
    } rows[] = {
        {"1080p60", Record(1920, 1080, 60), 0, 0, kAccepted, "VI0:1920*1080@60P\n"},
        {"1080i60 with interlaced capture", Record(1920, 540, 60, 1), 1, 0, kAccepted, "VI0:1920*1080@60I\n"},
        {"1080i60 without", Record(1920, 540, 60, 1), 0, 0, kInvalid, nullptr},
        {"interlaced, capture mode unknown", Record(1920, 540, 60, 1), 2, 0, kIgnored, nullptr},
        {"scan mode 2", Record(1920, 1080, 60, 2), 0, 0, kIgnored, nullptr},
        {"200x200 for H.265", Record(200, 200, 60), 0, 2, kAccepted, "VI0:200*200@60P\n"},
        {"200x200 for H.264", Record(200, 200, 60), 0, 0, kInvalid, nullptr},
        {"odd width", Record(1921, 1080, 60), 0, 0, kInvalid, nullptr},
        {"odd height", Record(1920, 1079, 60), 0, 0, kInvalid, nullptr},
        {"too few lines", Record(1920, 126, 60), 0, 0, kInvalid, nullptr},
        {"rate 0", Record(1920, 1080, 0), 0, 0, kInvalid, nullptr},
        {"rate 241", Record(1920, 1080, 241), 0, 0, kInvalid, nullptr},
        {"rate 240", Record(1280, 720, 240), 0, 0, kAccepted, "VI0:1280*720@240P\n"},
        {"negative size", Record(-1920, -1080, 60), 0, 0, kInvalid, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Start();
        g_params.vi_module = r.viModule;
        g_params.v_type[0] = r.mainType;
        InputMonitor monitor(InputMonitorKind::kHdmi, himpp_.get());
        unlink(root_.Host("/tmp/vi0").c_str());
        monitor.OnRecord(r.record);
        switch (r.outcome) {
            case kAccepted:
                EXPECT_EQ(Vi0(), r.vi0);
                EXPECT_EQ(g_media.vi_flag, 1);
                EXPECT_EQ(monitor.no_signal_count(), 0);
                EXPECT_EQ(Calls("HI_MPI_VI_EnableDev"), 1u);
                break;
            case kInvalid:
                EXPECT_EQ(Vi0(), "<none>");
                EXPECT_EQ(monitor.no_signal_count(), 1);
                EXPECT_EQ(Calls("HI_MPI_VI_EnableDev"), 0u);
                break;
            case kIgnored:
                EXPECT_EQ(Vi0(), "<none>");
                EXPECT_EQ(monitor.no_signal_count(), 0);
                EXPECT_TRUE(mpp::ReadTrace().empty());
                break;
        }
        himpp_.reset();
        mpp::ResetPlatform();
    }
}

TEST_F(InputMonitorTest, AcceptedFormatIsStoredAndFollowedByTheStreams) {
    Start("kChn0_M_DstFrmRate=60\nkChn0_S0_DstFrmRate=25\n");
    InputMonitor monitor(InputMonitorKind::kHdmi, himpp_.get());
    monitor.OnRecord(Record(1920, 1080, 30));
    EXPECT_EQ(g_params.viParam.vi_width, 1920u);
    EXPECT_EQ(g_params.viParam.vi_height, 1080u);
    EXPECT_EQ(g_params.viParam.vi_frame_rate, 30);
    EXPECT_EQ(g_params.viParam.dst_frame_rate[0], 30);
    EXPECT_EQ(g_params.viParam.dst_frame_rate[1], 25);
    EXPECT_EQ(Setting(C::kChn0_VI_W), "1920");
    EXPECT_EQ(Setting(C::kChn0_VI_H), "1080");
    EXPECT_EQ(Setting(C::kChn0_SrcFrmRate), "30");
    EXPECT_EQ(Setting(C::kChn0_VI_InputScanMode), "0");
    const std::string ini = root_.ReadFile("/data/venc.ini");
    EXPECT_NE(ini.find("kChn0_SrcFrmRate=30"), std::string::npos);

    // The same record again changes nothing.
    mpp::ClearTrace();
    monitor.OnRecord(Record(1920, 1080, 30));
    EXPECT_TRUE(mpp::ReadTrace().empty());

    // A stream that follows the input takes its size and rate.
    Start("kChn0_M_VENC_SAME_INPUT=1\n");
    InputMonitor follower(InputMonitorKind::kHdmi, himpp_.get());
    follower.OnRecord(Record(1280, 720, 50));
    EXPECT_EQ(Setting(C::kChn0_M_VENC_W), "1280");
    EXPECT_EQ(Setting(C::kChn0_M_VENC_H), "720");
    EXPECT_EQ(Setting(C::kChn0_M_DstFrmRate), "50");
    EXPECT_EQ(g_params.viParam.venc_size[0].width, 1280u);
    EXPECT_EQ(g_params.viParam.venc_size[0].height, 720u);
}

TEST_F(InputMonitorTest, RebuildOrderOfEachMonitor) {
    struct Row {
        InputMonitorKind kind;
        std::vector<std::string> order;
    } rows[] = {
        {InputMonitorKind::kHdmi,
         {"HI_MPI_VENC_DestroyChn", "HI_MPI_VPSS_DestroyGrp", "HI_MPI_VI_DisableUserPic", "HI_MPI_VI_DisableDev",
          "HI_MPI_VPSS_CreateGrp", "HI_MPI_VI_EnableDev", "HI_MPI_VENC_CreateChn"}},
        // The SDI monitor always rebuilds the loop-out.
        {InputMonitorKind::kSdi,
         {"HI_MPI_VENC_DestroyChn", "HI_MPI_VPSS_DestroyGrp", "HI_MPI_VI_DisableUserPic", "HI_MPI_VO_Disable",
          "HI_MPI_VI_DisableDev", "HI_MPI_VPSS_CreateGrp", "HI_MPI_VI_EnableDev", "HI_MPI_VO_Enable",
          "HI_MPI_VENC_CreateChn"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind == InputMonitorKind::kHdmi ? "HDMI" : "SDI");
        Start("kOut_SameIn=0\n");
        InputMonitor monitor(r.kind, himpp_.get());
        monitor.OnRecord(Record(1920, 1080, 60));
        EXPECT_EQ(Milestones(), r.order);
        himpp_.reset();
        mpp::ResetPlatform();
    }
}

TEST_F(InputMonitorTest, LosingTheInput) {
    for (InputMonitorKind kind : {InputMonitorKind::kHdmi, InputMonitorKind::kSdi}) {
        const bool hdmi = kind == InputMonitorKind::kHdmi;
        SCOPED_TRACE(hdmi ? "HDMI" : "SDI");
        Start();
        InputMonitor monitor(kind, himpp_.get());
        monitor.OnRecord(Record(1920, 1080, 60));
        ASSERT_EQ(Vi0(), "VI0:1920*1080@60P\n");
        mpp::ClearTrace();

        // The first bad record only counts.
        monitor.OnRecord(Record(0, 0, 0));
        EXPECT_TRUE(mpp::ReadTrace().empty());
        EXPECT_EQ(Vi0(), "VI0:1920*1080@60P\n");

        // The second shows the no-signal picture and stores what came.
        monitor.OnRecord(Record(0, 0, 0));
        EXPECT_GT(Calls("HI_MPI_VI_EnableUserPic"), 0u);
        // The main and first sub encoder get GOP 5.
        EXPECT_EQ(Calls("HI_MPI_VENC_SetChnAttr"), 2u);
        EXPECT_EQ(Vi0(), "VI0:0@0");
        for (int id : {C::kChn0_VI_W, C::kChn0_VI_H, C::kChn0_SrcFrmRate, C::kChn0_VI_InputScanMode})
            EXPECT_EQ(Setting(id), "0") << id;
        EXPECT_EQ(g_params.viParam.vi_width, 1920u);
        EXPECT_EQ(g_params.viParam.vi_height, 1080u);
        EXPECT_EQ(g_params.viParam.vi_frame_rate, 30);
        EXPECT_EQ(g_media.vi_flag, 0);
        EXPECT_EQ(monitor.last_height(), 0);

        // A third: the HDMI monitor has done its part; the SDI monitor
        // shows the picture again but finds nothing new to store.
        mpp::ClearTrace();
        monitor.OnRecord(Record(0, 0, 0));
        EXPECT_EQ(Calls("HI_MPI_VI_EnableUserPic") > 0, !hdmi);
        EXPECT_EQ(Calls("HI_MPI_VENC_SetChnAttr"), 0u);

        // The same format as before the loss is a change again.
        mpp::ClearTrace();
        monitor.OnRecord(Record(1920, 1080, 60));
        EXPECT_EQ(Vi0(), "VI0:1920*1080@60P\n");
        EXPECT_EQ(Calls("HI_MPI_VI_EnableDev"), 1u);
        himpp_.reset();
        mpp::ResetPlatform();
    }
}

TEST_F(InputMonitorTest, InputSwitchAlternatesWhileNoInputIsFound) {
    const std::string high = "/home/public/gpio 10_3 out high";
    const std::string low = "/home/public/gpio 10_3 out low";
    struct Row {
        const char* board;
        const char* model;
        std::vector<std::string> lines;
    } rows[] = {
        {"KTPA23010a_200_V1", "AUTO", {high, low, high}},
        {"KTPA23010a_200_V1", "HDMI", {}},
        {"KTPB2301fd_100_V1", "AUTO", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.board) + " " + r.model);
        Start(std::string("kViInputModel=") + r.model + "\n", r.board);
        InputMonitor monitor(InputMonitorKind::kHdmi, himpp_.get());
        for (int i = 0; i < 10; ++i) monitor.OnRecord(Record(0, 0, 0));
        std::vector<std::string> gpio;
        for (std::string line : box::ReadCommandJournal()) {
            while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
            if (line.find("10_3") != std::string::npos) gpio.push_back(line);
        }
        EXPECT_EQ(gpio, r.lines);
        himpp_.reset();
        mpp::ResetPlatform();
    }
}

TEST_F(InputMonitorTest, RebuildWaitsForTheOtherRebuilder) {
    Start();
    InputMonitor monitor(InputMonitorKind::kHdmi, himpp_.get());
    std::atomic<bool> done{false};
    {
        // A command handler rebuilding at the same time holds the lock.
        std::lock_guard<std::mutex> handler(PipelineLock());
        monitor_ = std::thread([&] {
            monitor.OnRecord(Record(1920, 1080, 60));
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done);
        EXPECT_EQ(Calls("HI_MPI_VENC_DestroyChn"), 0u);
    }
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    monitor_.join();
    EXPECT_EQ(Vi0(), "VI0:1920*1080@60P\n");
}

TEST_F(InputMonitorTest, HdmiReceiverEventsReachTheMonitor) {
    Start();
    monitor_ = std::thread([this] { RunHdmiMonitor(himpp_.get()); });
    // The simulated receiver: one record sets the capture input and goes
    // out as the driver's event.
    ASSERT_TRUE(WaitUntil([] {
        platform::HdmiInputRecord r{1280, 720, 60, 0, 0, 48000};
        return platform::ApplyHdmiInput(r) > 0;
    }));
    ASSERT_TRUE(WaitUntil([this] { return Vi0() == "VI0:1280*720@60P\n"; }));

    // A message too short for a record is dropped without counting: one
    // bad record after it still only counts.
    mpp::ClearTrace();
    std::string shortMessage(16 + 20, '\0');
    ASSERT_GT(platform::InjectNetlinkEvent(21, 5, shortMessage.data(), shortMessage.size()), 0);
    platform::HdmiInputRecord none{0, 0, 0, 0, 0, 0};
    ASSERT_GT(platform::ApplyHdmiInput(none), 0);
    platform::HdmiInputRecord next{1920, 1080, 50, 0, 0, 48000};
    ASSERT_GT(platform::ApplyHdmiInput(next), 0);
    ASSERT_TRUE(WaitUntil([this] { return Vi0() == "VI0:1920*1080@50P\n"; }));
    EXPECT_EQ(Calls("HI_MPI_VI_EnableUserPic"), 0u);
}

TEST_F(InputMonitorTest, SdiRecordsOnlyFromTheBoxItself) {
    Start("", kSdiBoard);
    monitor_ = std::thread([this] { RunSdiMonitor(kSdiFormatPort, himpp_.get()); });
    box::testing::UdpPeer stranger("127.0.0.7", 0);
    box::testing::UdpPeer helper("127.0.0.1", 0);
    // A stranger's record, then one of the box's own helper.
    ASSERT_TRUE(WaitUntil([&] {
        stranger.SendTo("127.0.0.1", kSdiFormatPort, Bytes(Record(1280, 720, 60)));
        helper.SendTo("127.0.0.1", kSdiFormatPort, Bytes(Record(1920, 1080, 30)));
        return Vi0() != "<none>";
    }));
    ASSERT_TRUE(WaitUntil([this] { return Vi0() == "VI0:1920*1080@30P\n"; }));
    for (const mpp::TraceEntry& e : mpp::ReadTrace("HI_MPI_VI_SetChnAttr"))
        EXPECT_EQ(e.detail.find("1280"), std::string::npos) << e.detail;
}

}  // namespace
