// The media pipeline brought up and torn down on the software platform:
// the order of the modules, what each is given, and the failures the
// program lives through.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_runner.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "mpp_core.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "settings_fixture.h"
#include "testing/temp_root.h"

namespace {

// The calls that tell the modules' order, with their details.
const char* const kMilestones[] = {
    "HI_MPI_SYS_Init",        "HI_MPI_VPSS_CreateGrp", "HI_MPI_VI_EnableDev",     "HI_MPI_VENC_CreateChn",
    "HI_MPI_VDEC_CreateChn",  "HI_MPI_VI_SetUserPic",  "HI_MPI_SYS_Bind",         "HI_MPI_VI_EnableUserPic",
    "HI_MPI_AI_Enable",       "HI_MPI_AO_Enable",      "HI_MPI_VO_Enable",        "HI_MPI_VO_EnableChn",
    "HI_MPI_AI_Disable",      "HI_MPI_AO_Disable",     "HI_MPI_VENC_DestroyChn",  "HI_MPI_VPSS_DestroyGrp",
    "HI_MPI_VO_Disable",      "HI_MPI_VDEC_DestroyChn", "HI_MPI_VI_DisableDev",   "HI_MPI_SYS_Exit",
};

class PipelineTest : public box::testing::BoxTest {
protected:
    void SetUp() override { mpp::ResetPlatform(); }
    void TearDown() override { mpp::ResetPlatform(); }

    void Settings(const std::string& venc, const char* board = "KTPB2301fd_100_V1") {
        ostrel_testing::StartSettings(root_, venc, board);
        mpp::ClearTrace();
        box::ClearCommandJournal();
    }

    // Milestone calls in order as "call detail", successes only.
    static std::vector<std::string> Milestones() {
        std::vector<std::string> out;
        for (const mpp::TraceEntry& e : mpp::ReadTrace()) {
            if (e.result != 0) continue;
            for (const char* m : kMilestones)
                if (e.call == m) out.push_back(e.call + " " + e.detail);
        }
        return out;
    }
    static std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& call) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.compare(0, call.size() + 1, call + " ") == 0) out.push_back(l);
        return out;
    }
    static size_t IndexOf(const std::vector<std::string>& lines, const std::string& start) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, start.size(), start) == 0) return i;
        return lines.size();
    }
};

std::string Dump(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST_F(PipelineTest, ModulesComeUpInOrderAndGoDownInReverse) {
    struct Row {
        const char* venc;
        size_t encoders;  // stream encoders plus the JPEG encoder
        size_t binds;
    } rows[] = {
        {"kChn0_S1_VENC_En=1\nkChn0_SnapEnable=1\n", 4, 5},
        {"kChn0_S1_VENC_En=0\nkChn0_SnapEnable=1\n", 3, 4},
        {"kChn0_S1_VENC_En=1\nkChn0_SnapEnable=0\n", 3, 4},
        {"kChn0_S1_VENC_En=0\nkChn0_SnapEnable=0\n", 2, 3},
    };
    for (const Row& r : rows) {
        Settings(r.venc);
        {
            HimppMaster himpp;
            InitHisiSysterm(himpp);
            EXPECT_EQ(himpp.snap_venc_chn(), g_params.viParam.snap_enable ? g_params.viParam.stream_count.load() : 0) << r.venc;
            std::vector<std::string> up = Milestones();
            EXPECT_EQ(Only(up, "HI_MPI_VENC_CreateChn").size(), r.encoders) << r.venc << Dump(up);
            EXPECT_EQ(Only(up, "HI_MPI_SYS_Bind").size(), r.binds) << r.venc << Dump(up);
            // The fixed order of the modules.
            const char* order[] = {"HI_MPI_SYS_Init",      "HI_MPI_VPSS_CreateGrp", "HI_MPI_VI_EnableDev",
                                   "HI_MPI_VENC_CreateChn", "HI_MPI_VDEC_CreateChn", "HI_MPI_VI_SetUserPic",
                                   "HI_MPI_SYS_Bind",       "HI_MPI_VI_EnableUserPic", "HI_MPI_AI_Enable",
                                   "HI_MPI_VO_Enable",      "HI_MPI_VO_EnableChn"};
            size_t last = 0;
            for (const char* call : order) {
                size_t at = IndexOf(up, call);
                ASSERT_LT(at, up.size()) << call << "\n" << Dump(up);
                EXPECT_GE(at, last) << call << "\n" << Dump(up);
                last = at;
            }
            mpp::ClearTrace();
        }
        std::vector<std::string> down = Milestones();
        const char* order[] = {"HI_MPI_AI_Disable",     "HI_MPI_AO_Disable",      "HI_MPI_VENC_DestroyChn",
                               "HI_MPI_VPSS_DestroyGrp", "HI_MPI_VO_Disable",     "HI_MPI_VDEC_DestroyChn",
                               "HI_MPI_VI_DisableDev",  "HI_MPI_SYS_Exit"};
        size_t last = 0;
        for (const char* call : order) {
            size_t at = IndexOf(down, call);
            ASSERT_LT(at, down.size()) << call << "\n" << Dump(down);
            EXPECT_GE(at, last) << call << "\n" << Dump(down);
            last = at;
        }
        EXPECT_EQ(Only(down, "HI_MPI_VENC_DestroyChn").size(), r.encoders) << r.venc;
    }
}

TEST_F(PipelineTest, SdiBoardIsBuiltFor1080p) {
    Settings("", "KTPB23015d_400_V1");
    HimppMaster himpp;
    himpp.InitHimpp();
    EXPECT_EQ(himpp.max_width(), 1920);
    EXPECT_EQ(himpp.max_height(), 1080);
    Settings("", "KTPB2301fd_100_V1");
    HimppMaster other;
    EXPECT_EQ(other.max_width(), 3840);
    EXPECT_EQ(other.max_height(), 2160);
}

TEST_F(PipelineTest, FailedSystemStartReboots) {
    Settings("");
    mpp::InjectError("HI_MPI_SYS_Init", static_cast<HI_S32>(0xA0028003));
    HimppMaster himpp;
    EXPECT_EQ(himpp.InitHimpp(), 1);
    std::vector<std::string> commands = box::ReadCommandJournal();
    ASSERT_EQ(commands.size(), 1u) << Dump(commands);
    EXPECT_EQ(commands[0].substr(0, 6), "reboot");
}

TEST_F(PipelineTest, FailingSecondEncoderLeavesTheThirdUnstarted) {
    Settings("kChn0_SnapEnable=0\n");
    HimppMaster himpp;
    himpp.InitHimpp();
    himpp.VpssModuleInit();
    // Encoder channel 1 is taken already: the second start fails.
    ASSERT_EQ(HI35xx_COMM_VENC_Start(1, PT_H264, 1920, 1080, 640, 360, 0, 2, 10, 1000, 30, 30, 10, 51, 10, 25, 28, 30,
                                     1, 20),
              0);
    mpp::ClearTrace();
    const VI_PARAM_S& p = g_params.viParam;
    SIZE_S s[3] = {{p.venc_size[0].width, p.venc_size[0].height}, {p.venc_size[1].width, p.venc_size[1].height},
                   {p.venc_size[2].width, p.venc_size[2].height}};
    EXPECT_EQ(himpp.VencModuleInit(s[0], s[1], s[2], p.venc_type, p.rc_mode, p.profile, p.gop, p.bit_rate,
                                   p.vi_frame_rate, p.dst_frame_rate, p.min_qp, p.max_qp, p.min_i_qp, p.i_qp, p.p_qp,
                                   p.stat_time, p.min_i_prop, p.max_i_prop),
              0);
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VENC_CreateChn").size(), 2u);  // the third is never tried
    std::vector<std::string> created = Only(Milestones(), "HI_MPI_VENC_CreateChn");
    ASSERT_EQ(created.size(), 1u) << Dump(created);
}

TEST_F(PipelineTest, BoardAudioTable) {
    Settings("", "NOT_A_BOARD");
    {
        HimppMaster himpp;
        EXPECT_EQ(himpp.board_audio().size(), 23u);
        InitHisiSysterm(himpp);
        for (int kind = 0; kind < 3; ++kind) {
            EXPECT_EQ(himpp.ai_dev(kind), -1);
            EXPECT_EQ(himpp.ao_dev(kind), -1);
        }
        std::vector<std::string> up = Milestones();
        EXPECT_TRUE(Only(up, "HI_MPI_AI_Enable").empty()) << Dump(up);
        EXPECT_TRUE(Only(up, "HI_MPI_AO_Enable").empty()) << Dump(up);
    }
    Settings("kChn0_AiDev=HDMI\n", "KTPA2301fd_310_V1");
    HimppMaster himpp;
    InitHisiSysterm(himpp);
    EXPECT_EQ(himpp.ai_dev(0), 2);
    EXPECT_EQ(himpp.ai_dev(2), 0);
    EXPECT_EQ(himpp.ao_dev(2), 1);
}

TEST_F(PipelineTest, AacBitRateTable) {
    struct Row {
        int rate;
        int bitRate;
        const char* message;  // empty: none
    } rows[] = {
        {48000, 500000, "AACLC 32000 Hz bitRate(500000) should not be 48000 ~ 320000\n"},
        {48000, 128000, ""},
        {44100, 20000, "AACLC 44100 Hz bitRate(20000) should not be 32000 ~ 320000\n"},
        {16000, 100000, "AACLC 16000 Hz bitRate(100000) should not be 16000 ~ 96000\n"},
        {22050, 10000, "AACLC 22025 Hz bitRate(10000) should not be 16000 ~ 128000\n"},
        {8000, 64000, "AACLC invalid samplerate(8000) should be 16000~48000\n"},
    };
    for (const Row& r : rows) {
        Settings("kAiSampleRate=" + std::to_string(r.rate) + "\nkAiBitRate=" + std::to_string(r.bitRate) + "\n",
                 "NOT_A_BOARD");
        HimppMaster himpp;
        ::testing::internal::CaptureStdout();
        himpp.AudioModuleInit(2, static_cast<AUDIO_SAMPLE_RATE_E>(r.rate));
        std::string out = ::testing::internal::GetCapturedStdout();
        if (*r.message)
            EXPECT_NE(out.find(r.message), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("AACLC"), std::string::npos) << out;
        EXPECT_EQ(g_params.g_audio_aac->handle == nullptr, r.rate == 8000) << r.rate;
    }
}

}  // namespace
