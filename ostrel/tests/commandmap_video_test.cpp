// The video encoder commands through the command queue, on the software
// media platform with the pipeline up.

#include <string>

#include "commandmap_fixture.h"
#include "mpp_core.h"
#include "media/media_state.h"
#include "settings/global.h"

namespace ostrel_testing {
namespace {

using box::testing::UdpPeer;
typedef SoftwareConfig C;

class VideoCommandTest : public PipelineCommandTest {};

TEST_F(VideoCommandTest, SetVencStoresWhatTheEncoderCanTakeAndRebuilds) {
    g_params.viParam.vi_width = 1920;
    g_params.viParam.vi_height = 1080;
    g_params.viParam.vi_frame_rate = 30;
    g_params.viParam.vi_rect_width = 1920;
    g_params.viParam.vi_rect_height = 1080;
    struct Row {
        const char* value;
        int id;
        const char* stored;  // what the setting holds afterwards
    } rows[] = {
        // The capture streams are H.264 whatever is asked; the camera's keep it.
        {R"({"channel":"chn0","name":"main","venc_type":265})", C::kChn0_M_VENC_Type, "96"},
        {R"({"channel":"UVC","name":"main","venc_type":265})", C::kUVC_M_VENC_Type, "265"},
        {R"({"channel":"chn0","name":"sub0","venc_w":640,"venc_h":360})", C::kChn0_S0_VENC_W, "640"},
        {R"({"channel":"chn0","name":"main","venc_w":0})", C::kChn0_M_VENC_W, nullptr},
        {R"({"channel":"chn0","name":"main","venc_w":-4})", C::kChn0_M_VENC_W, nullptr},
        {R"({"channel":"chn0","name":"sub0","venc_h":-2})", C::kChn0_S0_VENC_H, "360"},
        {R"({"channel":"chn0","name":"main","venc_w":"1280"})", C::kChn0_M_VENC_W, nullptr},
        {R"({"channel":"chn0","name":"main","venc_w":99999})", C::kChn0_M_VENC_W, nullptr},
        {R"({"channel":"chn0","name":"main","min_qp":52})", C::kChn0_M_MIN_QP, nullptr},
        {R"({"channel":"chn0","name":"main","gop":0})", C::kChn0_M_Gop, nullptr},
        {R"({"channel":"chn0","name":"sub1","gop":25,"bit_rate":512})", C::kChn0_S1_BitRate, "512"},
        {R"({"channel":"chn0","name":"main","venc_same_as_input":0,"venc_dstframerate":60})", C::kChn0_M_DstFrmRate,
         "60"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        const std::string before = Stored(r.id);
        UdpPeer front;
        Run(front.port(), Command("setVenc", r.value));
        EXPECT_EQ(front.Receive(), Ack("setVenc"));
        EXPECT_EQ(Stored(r.id), r.stored ? std::string(r.stored) : before);
    }
    // The stored 60 is handed over as the input's 30.
    EXPECT_EQ(g_params.viParam.dst_frame_rate[0], 30);
    EXPECT_EQ(Saved("kChn0_M_DstFrmRate"), "60");
    // The rebuilt encoders run at their new sizes.
    EXPECT_EQ(EncodeSize(1).u32Width, 640u);
    EXPECT_EQ(EncodeSize(1).u32Height, 360u);
    EXPECT_EQ(Gop(2), 25);
    EXPECT_TRUE(g_media.l_startloop.load());
}

TEST_F(VideoCommandTest, SameAsInputTakesTheInputsSizeAndRate) {
    g_params.viParam.vi_width = 1920;
    g_params.viParam.vi_height = 1080;
    g_params.viParam.vi_frame_rate = 60;
    g_params.viParam.vi_rect_width = 1920;
    g_params.viParam.vi_rect_height = 1080;
    UdpPeer front;
    Run(front.port(), Command("setVenc", R"({"channel":"chn0","name":"main","venc_same_as_input":1})"));
    EXPECT_EQ(front.Receive(), Ack("setVenc"));
    EXPECT_EQ(Stored(C::kChn0_M_VENC_W), "1920");
    EXPECT_EQ(Stored(C::kChn0_M_VENC_H), "1080");
    EXPECT_EQ(Stored(C::kChn0_M_DstFrmRate), "60");
    EXPECT_EQ(g_params.viParam.same_input[0], 1);
    EXPECT_EQ(EncodeSize(0).u32Width, 1920u);
}

TEST_F(VideoCommandTest, SetVencWithoutChannelOrWithAStrangeNameOrChannel) {
    UdpPeer front;
    Run(front.port(), Command("setVenc", R"({"name":"main","venc_w":640})"));
    EXPECT_EQ(front.Receive(50), "<none>");

    std::string out = Run(front.port(), Command("setVenc", R"({"channel":"chn0","name":"sub7","venc_w":640})"));
    EXPECT_NE(out.find("set venc failed:name error"), std::string::npos) << out;
    EXPECT_NE(out.find("himpp venc module destroy succeed"), std::string::npos) << out;  // still rebuilt
    EXPECT_EQ(front.Receive(), Ack("setVenc"));

    Run(front.port(), Command("setVenc", R"({"channel":"chn9","name":"main","venc_w":640})"));
    EXPECT_EQ(front.Receive(), Ack("setVenc"));
    EXPECT_NE(Stored(C::kChn0_M_VENC_W), "640");
}

TEST_F(VideoCommandTest, SetGopAndInsertIdrForceKeyFramesSilently) {
    UdpPeer front;
    ASSERT_NE(Gop(1), 1);
    Run(front.port(), Command("setGop", "1"));
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_EQ(Gop(1), 1);
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VENC_RequestIDR").back().detail.substr(0, 5), "chn=1");

    mpp::ClearTrace();
    Run(front.port(), Command("insertIDR", "2"));
    EXPECT_EQ(front.Receive(50), "<none>");
    ASSERT_EQ(mpp::ReadTrace("HI_MPI_VENC_RequestIDR").size(), 1u);
    EXPECT_EQ(mpp::ReadTrace("HI_MPI_VENC_RequestIDR")[0].detail.substr(0, 5), "chn=2");

    // A channel that does not exist: the failure is told, nothing answers.
    std::string out = Run(front.port(), Command("setGop", "7"));
    EXPECT_NE(out.find("set chn 7 gop error"), std::string::npos) << out;
    EXPECT_EQ(front.Receive(50), "<none>");
    // A Value that is no number does nothing.
    mpp::ClearTrace();
    Run(front.port(), Command("insertIDR", "\"1\""));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VENC_RequestIDR").empty());
}

TEST_F(VideoCommandTest, SetViCropRoundsAndAppliesOnlyWhatChanged) {
    g_params.viParam.vi_width = 1920;
    g_params.viParam.vi_height = 1080;
    struct Row {
        const char* value;
        int id;
        const char* stored;
    } rows[] = {
        {R"({"crop_w":100})", C::kChn0_VI_Width, "256"},
        {R"({"crop_h":100})", C::kChn0_VI_Height, "128"},
        {R"({"crop_x":70001})", C::kChn0_VI_X, "4464"},
        {R"({"crop_y":33})", C::kChn0_VI_Y, "32"},
        {R"({"crop_y":"33"})", C::kChn0_VI_Y, "32"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        UdpPeer front;
        Run(front.port(), Command("setViCrop", r.value));
        EXPECT_EQ(front.Receive(), Ack("setViCrop"));
        EXPECT_EQ(Stored(r.id), r.stored);
    }

    // Enabling a crop that fits: the capture takes the window.
    UdpPeer front;
    mpp::ClearTrace();
    Run(front.port(), Command("setViCrop", R"({"vi_crop_enable":1,"crop_x":100,"crop_y":50,"crop_w":1280,"crop_h":720})"));
    EXPECT_EQ(front.Receive(), Ack("setViCrop"));
    EXPECT_EQ(g_params.viParam.vi_rect_x, 100u);
    EXPECT_EQ(g_params.viParam.vi_rect_width, 1280u);
    EXPECT_EQ(EncodeSize(0).u32Width, std::min(1280u, EncodeSize(0).u32Width));
    EXPECT_FALSE(mpp::ReadTrace("HI_MPI_VI_DisableChn").empty());
    EXPECT_TRUE(g_media.l_startloop.load());

    // The same again touches nothing.
    mpp::ClearTrace();
    Run(front.port(), Command("setViCrop", R"({"vi_crop_enable":1,"crop_x":100,"crop_y":50,"crop_w":1280,"crop_h":720})"));
    EXPECT_EQ(front.Receive(), Ack("setViCrop"));
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VI_DisableChn").empty());
    EXPECT_TRUE(mpp::ReadTrace("HI_MPI_VENC_SetChnAttr").empty());
}

TEST_F(VideoCommandTest, ACropTheMainEncoderRefusesLeavesTheOldOneInForce) {
    g_params.viParam.vi_width = 1920;
    g_params.viParam.vi_height = 1080;
    UdpPeer front;
    Run(front.port(), Command("setViCrop", R"({"vi_crop_enable":1,"crop_x":0,"crop_y":0,"crop_w":1280,"crop_h":720})"));
    ASSERT_EQ(front.Receive(), Ack("setViCrop"));
    const std::string saved = root_.ReadFile("/data/venc.ini");

    mpp::InjectError("HI_MPI_VENC_SetChnAttr", static_cast<HI_S32>(0xA0088003), 1);
    std::string out =
        Run(front.port(), Command("setViCrop", R"({"crop_x":64,"crop_y":64,"crop_w":640,"crop_h":480})"));
    EXPECT_NE(out.find("HI35xx_COMM_VENC_SetChnAttr error"), std::string::npos) << out;
    EXPECT_EQ(front.Receive(50), "<none>");  // no success for what did not happen
    EXPECT_EQ(g_params.viParam.crop_width, 1280u);
    EXPECT_EQ(g_params.viParam.vi_rect_width, 1280u);
    EXPECT_EQ(Stored(C::kChn0_VI_Width), "1280");
    EXPECT_EQ(root_.ReadFile("/data/venc.ini"), saved);
    EXPECT_TRUE(g_media.l_startloop.load());
}

TEST_F(VideoCommandTest, SetSnapRoundsClampsAndReshapesTheJpegChannel) {
    struct Row {
        const char* value;
        int id;
        const char* stored;
    } rows[] = {
        {R"({"channel":"chn0","snap_x":101})", C::kChn0_Snap_X, "100"},
        {R"({"channel":"chn0","snap_w":643})", C::kChn0_Snap_W, "640"},
        {R"({"channel":"chn0","snap_len":100000})", C::kChn0_SnapLen, "65000"},
        {R"({"channel":"chn0","snap_len":0})", C::kChn0_SnapLen, "65000"},
        {R"({"channel":"chn0","snap_quality":0})", C::kChn0_Snap_Quality, "1"},
        {R"({"channel":"chn0","snap_quality":150})", C::kChn0_Snap_Quality, "99"},
        {R"({"channel":"chn0","snap_h":-8})", C::kChn0_Snap_H, nullptr},
        {R"({"channel":"UVC","snap_w":643})", C::kUVC_SnapWidth, "643"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        const std::string before = Stored(r.id);
        UdpPeer front;
        Run(front.port(), Command("setSnap", r.value));
        EXPECT_EQ(front.Receive(), Ack("setSnap"));
        EXPECT_EQ(Stored(r.id), r.stored ? std::string(r.stored) : before);
    }
    EXPECT_EQ(g_params.viParam.snap_len, 65000);
    EXPECT_EQ(g_params.viParam.snap_width, 640u);
    EXPECT_EQ(EncodeSize(g_params.viParam.stream_count).u32Width, 640u);
    EXPECT_EQ(g_media.snap_running, 1);

    // Without a channel: nothing, no reply.
    UdpPeer front;
    Run(front.port(), Command("setSnap", R"({"snap_w":320})"));
    EXPECT_EQ(front.Receive(50), "<none>");
}

TEST_F(VideoCommandTest, ASnapshotSizeTheEncoderRefusesLeavesTheOldOneInForce) {
    UdpPeer front;
    const unsigned width = g_params.viParam.snap_width;
    const std::string saved = root_.ReadFile("/data/venc.ini");
    mpp::InjectError("HI_MPI_VENC_SetChnAttr", static_cast<HI_S32>(0xA0088003), 1);
    std::string out = Run(front.port(), Command("setSnap", R"({"channel":"chn0","snap_w":320,"snap_h":240})"));
    EXPECT_NE(out.find("HI35xx_COMM_VENC_SetChnAttr error"), std::string::npos) << out;
    EXPECT_EQ(front.Receive(50), "<none>");
    EXPECT_EQ(g_params.viParam.snap_width, width);
    EXPECT_EQ(Stored(C::kChn0_Snap_W), std::to_string(width));
    EXPECT_EQ(root_.ReadFile("/data/venc.ini"), saved);
    EXPECT_EQ(g_media.snap_running, 1);
}

}  // namespace
}  // namespace ostrel_testing
