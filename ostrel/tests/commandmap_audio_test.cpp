// The audio commands through the command queue, on the software media
// platform with the pipeline up.

#include <algorithm>
#include <string>
#include <vector>

#include "commandmap_fixture.h"
#include "media/media_state.h"
#include "settings/global.h"

namespace ostrel_testing {
namespace {

using box::testing::UdpPeer;
typedef SoftwareConfig C;

class AudioCommandTest : public PipelineCommandTest {
protected:
    void Ok(const std::string& value) {
        UdpPeer front;
        Run(front.port(), Command("setAudio", value));
        ASSERT_EQ(front.Receive(), Ack("setAudio")) << value;
    }
    static bool Journalled(const std::string& line) {
        const std::vector<std::string> journal = box::ReadCommandJournal();
        for (const std::string& l : journal)
            if (l.find(line) != std::string::npos) return true;
        return false;
    }
};

TEST_F(AudioCommandTest, SampleRatesAndCodings) {
    struct Row {
        const char* value;
        const char* rate;    // kAiSampleRate afterwards
        const char* coding;  // kChn0_AiCoderFormat afterwards
        int aType;           // the streams' audio type
    } rows[] = {
        {R"({"ai_sprate":96000})", "48000", "0", 1},
        {R"({"ai_codformat":1,"ai_sprate":8000})", "8000", "1", 2},
        {R"({"ai_codformat":0,"ai_sprate":8000})", "48000", "0", 1},
        {R"({"ai_sprate":44100})", "44100", "0", 1},
        {R"({"ai_codformat":7})", "44100", "0", 1},
        {R"({"ai_sprate":"8000","ai_codformat":"1"})", "44100", "0", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        Ok(r.value);
        EXPECT_EQ(Stored(C::kAiSampleRate), r.rate);
        EXPECT_EQ(Saved("kAiSampleRate"), r.rate);
        EXPECT_EQ(Stored(C::kChn0_AiCoderFormat), r.coding);
        EXPECT_EQ(g_params.viParam.ai_sample_rate, atoi(r.rate));
        EXPECT_EQ(g_params.a_type, r.aType);
        EXPECT_TRUE(g_media.audio_loop);
    }
}

TEST_F(AudioCommandTest, InputsDriveTheBoardsSwitchLines) {
    struct Row {
        const char* board;
        const char* mode;
        int audioSet;
        const char* line;  // nullptr: no switch command
    } rows[] = {
        {"KTPA23010a_200_V1", "3.5mm", 0, "/home/public/gpio 13_6 out low"},
        {"KTPA23010a_100_V1", "HDMI", 0, "/home/public/gpio 13_6 out high"},
        {"KTPBSS020c_100_V1", "3.5mm", 1, "echo 1 > /sys/class/gpio/gpio34/value"},
        {"KTPBSS020c_100_V1", "HDMI", 0, "echo 0 > /sys/class/gpio/gpio34/value"},
        {"KTPB2301fd_100_V1", "3.5mm", 1, nullptr},
        {"KTPB2301fd_100_V1", "I2S", 2, nullptr},
        {"KTPA23010a_200_V1", "Line", 5, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.board) + " " + r.mode);
        snprintf(g_params.hw_info_, sizeof(g_params.hw_info_), "%s", r.board);
        box::ClearCommandJournal();
        Ok(std::string(R"({"ai_mode":")") + r.mode + "\"}");
        EXPECT_EQ(Stored(C::kChn0_AiDev), r.mode);
        EXPECT_EQ(g_params.audio_set, r.audioSet);
        if (r.line) {
            EXPECT_TRUE(Journalled(r.line));
        } else {
            EXPECT_FALSE(Journalled("gpio"));
        }
    }
}

TEST_F(AudioCommandTest, OutputsVolumesAndBadInput) {
    Ok(R"({"ao_mode":"3.5mm","ai_volume":40,"ao_volume":60,"ai_bitrate":64000})");
    EXPECT_EQ(g_params.ao_set, 1);
    EXPECT_EQ(g_params.viParam.ai_volume, 40);
    EXPECT_EQ(g_params.viParam.ao_volume, 60);
    EXPECT_EQ(Stored(C::kAiBitRate), "64000");
    Ok(R"({"ao_mode":"SPDIF"})");
    EXPECT_EQ(g_params.ao_set, 1);  // an unknown output leaves the selection
    Ok(R"({"ao_mode":"HDMI"})");
    EXPECT_EQ(g_params.ao_set, 0);

    // Texts that are no device name, numbers out of place: refused.
    Ok("{\"ai_mode\":\"HDMI\\nkRtspPasswd=x\",\"ai_bitrate\":-5,\"ai_volume\":\"50\"}");
    EXPECT_EQ(Stored(C::kChn0_AiDev).find('\n'), std::string::npos);
    EXPECT_EQ(Stored(C::kAiBitRate), "64000");
    EXPECT_EQ(Stored(C::kChn0_Ai_Volume), "40");
    // An empty Value still rebuilds the audio and answers.
    Ok("{}");
}

TEST_F(AudioCommandTest, ReadBackSettings) {
    UdpPeer front;
    Run(front.port(), Command("AudioReadBack",
                              R"({"rback_enable":1,"rback_ip":"192.168.1.5","rback_port":6000,"reply_time":500})"));
    EXPECT_EQ(front.Receive(), Ack("AudioReadBack"));
    EXPECT_EQ(g_params.viParam.rback_enable, 1);
    EXPECT_EQ(ParamText(g_params.viParam.rback_ip), "192.168.1.5");
    EXPECT_EQ(g_params.viParam.rback_port, 6000);
    EXPECT_EQ(g_params.viParam.rback_freq, 500);
    EXPECT_EQ(Saved("kChn0_A_RBackIp"), "192.168.1.5");

    Run(front.port(), Command("AudioReadBack", R"({"rback_ip":"192.168.100.100.100","rback_port":0,"reply_time":-1})"));
    EXPECT_EQ(front.Receive(), Ack("AudioReadBack"));
    EXPECT_EQ(ParamText(g_params.viParam.rback_ip), "192.168.1.5");
    EXPECT_EQ(g_params.viParam.rback_port, 6000);
    EXPECT_EQ(g_params.viParam.rback_freq, 500);
}

}  // namespace
}  // namespace ostrel_testing
