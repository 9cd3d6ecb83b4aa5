// para_init: the parameter block derived from the settings, and the board's
// switching lines in the command journal.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_runner.h"
#include "settings/global.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "settings_fixture.h"
#include "testing/temp_root.h"

namespace {

class ParamTest : public box::testing::BoxTest {
protected:
    // para_init over a fresh store holding `venc` as its file, on `board`.
    void Init(const std::string& venc, const char* board = "") {
        box::ClearCommandJournal();
        ostrel_testing::StartSettings(root_, venc, board);
    }
    std::vector<std::string> Gpio() {
        std::vector<std::string> out;
        // The commands end in a line feed, which the journal shows as a blank.
        for (std::string line : box::ReadCommandJournal()) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (line.find("gpio") != std::string::npos) out.push_back(line);
        }
        return out;
    }
};

TEST_F(ParamTest, StreamsAndSizes) {
    Init("");
    EXPECT_EQ(g_params.viParam.stream_count, 3);
    EXPECT_EQ(g_params.viParam.venc_size[0].width, 1920u);
    EXPECT_EQ(g_params.viParam.venc_size[1].width, 960u);
    EXPECT_EQ(g_params.viParam.venc_size[2].height, 270u);
    EXPECT_EQ(g_params.v_type[0], 1);
    EXPECT_EQ(g_params.a_type, 1);

    Init("kChn0_S1_VENC_En=0\nkChn0_M_VENC_W=3840\nkChn0_M_VENC_SAME_INPUT=0\nkChn0_S0_VENC_W=2560\n");
    EXPECT_EQ(g_params.viParam.stream_count, 2);
    EXPECT_EQ(g_params.viParam.venc_size[0].width, 1920u);  // limited to the capture
    EXPECT_EQ(g_params.viParam.venc_size[1].width, 2560u);  // sub streams are not

    Init("kChn0_S0_VENC_SAME_INPUT=1\n");
    EXPECT_EQ(g_params.viParam.venc_size[1].width, 1920u);
    EXPECT_EQ(g_params.viParam.venc_size[1].height, 1080u);

    Init("kChn0_M_VENC_Type=26\nkChn0_S0_VENC_Type=265\nkChn0_AiCoderFormat=1\n");
    EXPECT_EQ(g_params.v_type[0], 0);  // no session can be opened for it
    EXPECT_EQ(g_params.v_type[1], 2);
    EXPECT_EQ(g_params.a_type, 2);
}

TEST_F(ParamTest, CropWindow) {
    // Fits: the capture rectangle is the window; streams that follow the
    // input take its size.
    Init("kChn0_VI_Crop_Enable=1\nkChn0_VI_X=100\nkChn0_VI_Y=40\nkChn0_VI_Width=1280\nkChn0_VI_Height=720\n"
         "kChn0_S0_VENC_SAME_INPUT=1\n");
    EXPECT_EQ(g_params.viParam.vi_rect_x, 100u);
    EXPECT_EQ(g_params.viParam.vi_rect_width, 1280u);
    EXPECT_EQ(g_params.viParam.venc_size[0].width, 1280u);
    EXPECT_EQ(g_params.viParam.venc_size[1].height, 720u);

    // 1800 wide at x 200 does not fit 1920: the whole picture stays, but the
    // main size is still limited to 1800.
    Init("kChn0_VI_Crop_Enable=1\nkChn0_VI_X=200\nkChn0_VI_Y=0\nkChn0_VI_Width=1800\nkChn0_VI_Height=1080\n");
    EXPECT_EQ(g_params.viParam.vi_rect_x, 0u);
    EXPECT_EQ(g_params.viParam.vi_rect_width, 1920u);
    EXPECT_EQ(g_params.viParam.venc_size[0].width, 1800u);
}

TEST_F(ParamTest, TimingSlaves) {
    Init("kViSyncIpMap=10.0.0.5\n");
    EXPECT_EQ(g_params.ip_num, 1);
    EXPECT_EQ(ParamText(g_params.ip_map[0]), "10.0.0.5");

    std::string map;
    for (int i = 0; i < 25; ++i) map += (i ? "#" : "") + std::string("10.0.0.") + std::to_string(i + 1);
    Init("kViSyncIpMap=" + map + "\n");
    EXPECT_EQ(g_params.ip_num, 20);
    EXPECT_EQ(ParamText(g_params.ip_map[19]), "10.0.0.20");
}

TEST_F(ParamTest, TextsThatDoNotFitTheirFieldsAreRefused) {
    const std::string longText(40, '1');
    Init("kChn0_M_McastIp=" + longText + "\nkChn0_A_RBackIp=" + longText + "\nkViSyncMasterIp=" + longText +
         "\nkViSyncIpMap=10.0.0.1#" + longText + "#10.0.0.3\n");
    // The fields hold what they held (nothing) and never run over.
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "");
    EXPECT_EQ(ParamText(g_params.viParam.rback_ip), "");
    EXPECT_EQ(ParamText(g_params.masterIP), "");
    EXPECT_EQ(g_params.ip_num, 2);
    EXPECT_EQ(ParamText(g_params.ip_map[1]), "10.0.0.3");
    // 20 characters do not fit; 19 do.
    Init("kChn0_M_McastIp=239.255.255.255:1234\n");
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "");
    Init("kChn0_M_McastIp=239.255.255.250\n");
    EXPECT_EQ(ParamText(g_params.viParam.mcast_ip[0]), "239.255.255.250");
}

TEST_F(ParamTest, AudioInputAndOutput) {
    struct Row {
        const char* dev;
        int audioSet;
        const char* group;  // the audio multicast group taken
    } rows[] = {
        {"HDMI", 0, "239.1.1.1"},
        {"3.5mm", 1, "239.1.1.2"},
        {"I2S", 2, "239.1.1.3"},
        {"USB", 5, ""},
    };
    for (const Row& r : rows) {
        Init(std::string("kChn0_AiDev=") + r.dev +
             "\nkHdmi0_Au_McastIp=239.1.1.1\nkAnalog_Au_McastIp=239.1.1.2\nkI2s_Au_McastIp=239.1.1.3\n"
             "kChn0_Ao_OutModel=HDMI\n");
        EXPECT_EQ(g_params.audio_set, r.audioSet) << r.dev;
        EXPECT_EQ(ParamText(g_params.viParam.au_mcast_ip), r.group) << r.dev;
        EXPECT_EQ(g_params.ao_set, 0);
    }
    Init("kChn0_AiDev=3.5mm\n", "KTPA23010a_100_V1");
    EXPECT_EQ(g_params.audio_set, 0);
}

TEST_F(ParamTest, BoardLines) {
    struct Row {
        const char* board;
        const char* venc;
        std::vector<std::string> lines;
        int clkEdge;
    } rows[] = {
        {"KTPB23014d4_7010_V1", "kHW_Loop_Enable=0\nkChn0_AiDev=I2S\n", {"/home/public/gpio 5_6 out high"}, 2},
        {"KTPB23014d4_7010_V1", "kHW_Loop_Enable=1\nkChn0_AiDev=I2S\n", {"/home/public/gpio 5_6 out low"}, 2},
        {"KTPA2301fa_100_V1", "kHW_Loop_Enable=0\nkChn0_AiDev=I2S\n", {"/home/public/gpio 12_2 out high"}, 2},
        {"KTPA230240_100_V1", "kHW_Loop_Enable=1\nkChn0_AiDev=I2S\n", {"/home/public/gpio 2_6 out low"}, 2},
        {"KTPA23010a_200_V1", "kViInputModel=VGA\nkChn0_AiDev=HDMI\n",
         {"/home/public/gpio 10_3 out high", "/home/public/gpio 13_6 out high"}, 2},
        {"KTPA23010a_200_V1", "kViInputModel=AUTO\nkChn0_AiDev=3.5mm\n",
         {"/home/public/gpio 10_3 out low", "/home/public/gpio 13_6 out low"}, 2},
        {"KTPA2301fdv200_100_V1", "kChn0_AiDev=HDMI\n",
         {"echo 1 > /sys/class/gpio/gpio138/value", "echo 1 > /sys/class/gpio/gpio139/value",
          "echo 1 > /sys/class/gpio/gpio140/value", "echo 0 > /sys/class/gpio/gpio141/value",
          "echo 1 > /sys/class/gpio/gpio145/value"},
         2},
        {"KTPA2301fdv200_100_V1", "kChn0_AiDev=3.5mm\n",
         {"echo 1 > /sys/class/gpio/gpio138/value", "echo 0 > /sys/class/gpio/gpio139/value",
          "echo 0 > /sys/class/gpio/gpio140/value", "echo 1 > /sys/class/gpio/gpio141/value",
          "echo 1 > /sys/class/gpio/gpio145/value"},
         2},
        {"KTPBSS020c_100_V1", "kChn0_AiDev=3.5mm\n", {"echo 1 > /sys/class/gpio/gpio34/value"}, 2},
        {"KTPB23015d_400_V1", "kChn0_AiDev=HDMI\n", {}, 0},
        {"", "kChn0_AiDev=HDMI\nkHW_Loop_Enable=0\n", {}, 2},
    };
    for (const Row& r : rows) {
        Init(r.venc, r.board);
        EXPECT_EQ(Gpio(), r.lines) << r.board << " " << r.venc;
        EXPECT_EQ(g_params.vi_clk_edge, r.clkEdge) << r.board;
    }
}

TEST_F(ParamTest, SavesTheCaptureSize) {
    Init("kChn0_VI_W=3840\nkChn0_VI_H=2160\n");
    std::string venc = root_.ReadFile("/data/venc.ini");
    EXPECT_NE(venc.find("\nkChn0_VI_W=1920\nkChn0_VI_H=1080\n"), std::string::npos);
}

}  // namespace
