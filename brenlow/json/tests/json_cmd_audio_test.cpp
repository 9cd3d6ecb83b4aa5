// openAudio: one signal's audio, an audio-only stream, or a weighted mix of
// up to eight inputs, and new weights for a running mix.

#include <string>

#include <gtest/gtest.h>

#include "box_root.h"
#include "json/commandmap.h"
#include "shell/global.h"
#include "media/hi35xx_comm_audio.h"
#include "interface_names.h"
#include "tests/json_cmd_fixture.h"
#include "testing/log_capture.h"
#include "players/signalsource.h"
#include "testing/temp_root.h"

using box::testing::LogCapture;

using json_test::Message;
using json_test::StoredModule;

namespace {

std::string OpenAudio(const std::string& value) {
    return "{\"Type\":\"Audio\",\"Function\":\"openAudio\",\"Value\":" + value + "}";
}

class JsonAudioTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        box::SetInterfaceName("eth0", "lo");
        g_shell.gSysEthUser = "eth0";
        g_shell.gMCtrllProtocol = 0;
        ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
        g_media.Reset();
        g_shell.g_vAudioMixWeight.assign(8, 1.0f);
        cmd_.reset(new CommandMap());
        std::string signals;
        for (int id = 1; id <= 9; ++id) {
            if (!signals.empty()) signals += ",";
            signals += "{\"id\":" + std::to_string(id) + ",\"url\":\"pte://s" + std::to_string(id) +
                       "\",\"protocol\":\"pte\"}";
        }
        Message(*cmd_, "{\"Type\":\"Video\",\"Function\":\"setSignalList\",\"Value\":[" + signals + "]}");
    }
    void TearDown() override {
        cmd_.reset();
        g_media.Reset();
        g_shell.g_vAudioMixWeight.assign(8, 1.0f);
    }
    SignalSource& Signal(int id) { return *cmd_->Signals().at(id); }

    LogCapture log_;
    std::unique_ptr<CommandMap> cmd_;
};

TEST_F(JsonAudioTest, WeightsWithoutAMixChangeNothing) {
    Message(*cmd_, OpenAudio("{\"mix\":[{\"weight\":[0.5]}]}"));
    EXPECT_TRUE(log_.WaitFor("There are no audio channels that can be mixed!"));
    EXPECT_EQ(g_shell.g_vAudioMixWeight[0], 1.0f);
    EXPECT_FALSE(cmd_->MixerRunning());
    EXPECT_EQ(StoredModule(*cmd_, "openAudio"), "");
}

TEST_F(JsonAudioTest, MixNumbersItsInputsAndTakesNewWeights) {
    Message(*cmd_, OpenAudio("{\"enable\":true,\"mix\":[{\"signal_id\":[1,2,77],\"weight\":[0.5,0.25]}]}"));
    EXPECT_EQ(Signal(1).mix_chn_, 0);
    EXPECT_EQ(Signal(2).mix_chn_, 1);
    EXPECT_EQ(Signal(1).b_audio_, 1);
    EXPECT_EQ(Signal(3).b_audio_, 0);
    EXPECT_EQ(Signal(3).mix_chn_, -1);
    EXPECT_EQ(g_media.g_s32TotalAudioMixChn, 2);
    EXPECT_EQ(g_shell.g_vAudioMixWeight[0], 0.5f);
    EXPECT_EQ(g_shell.g_vAudioMixWeight[1], 0.25f);
    EXPECT_TRUE(cmd_->MixerRunning());

    // New weights only: clamped, stored, the mix keeps running.
    Message(*cmd_, OpenAudio("{\"mix\":[{\"weight\":[1.5,-1]}]}"));
    EXPECT_EQ(g_shell.g_vAudioMixWeight[0], 1.0f);
    EXPECT_EQ(g_shell.g_vAudioMixWeight[1], 0.0f);
    EXPECT_TRUE(cmd_->MixerRunning());
    EXPECT_EQ(Signal(2).mix_chn_, 1);
    EXPECT_EQ(StoredModule(*cmd_, "openAudio"),
              "{\"Type\":\"Audio\",\"Function\":\"openAudio\",\"Value\":{\"enable\":true,\"mix\":[{\"signal_id\":[1,2,"
              "77],\"weight\":[1.5,-1]}]}}");

    // Nine inputs are numbered; the mixer takes eight.
    Message(*cmd_, OpenAudio("{\"enable\":true,\"mix\":[{\"signal_id\":[1,2,3,4,5,6,7,8,9]}]}"));
    EXPECT_EQ(g_media.g_s32TotalAudioMixChn, 8);
    EXPECT_EQ(Signal(9).mix_chn_, 8);
    EXPECT_EQ(Signal(1).mix_chn_, 0);

    // Off: every input leaves the mix, the mixer stops, the module goes.
    Message(*cmd_, OpenAudio("{\"enable\":false}"));
    EXPECT_FALSE(cmd_->MixerRunning());
    EXPECT_EQ(g_shell.gbAudioMixRun, 0);
    for (int id = 1; id <= 9; ++id) {
        EXPECT_EQ(Signal(id).b_audio_, 0) << id;
        EXPECT_EQ(Signal(id).mix_chn_, -1) << id;
    }
    EXPECT_EQ(StoredModule(*cmd_, "openAudio"), "");
}

TEST_F(JsonAudioTest, OneSignalOrOneStream) {
    Message(*cmd_, OpenAudio("{\"enable\":true,\"signal_id\":4}"));
    EXPECT_EQ(Signal(4).b_audio_, 1);
    EXPECT_EQ(Signal(4).mix_chn_, -1);
    EXPECT_NE(StoredModule(*cmd_, "openAudio"), "");

    // A signal that is not open: nothing plays, the store keeps its module.
    const std::string before = StoredModule(*cmd_, "openAudio");
    Message(*cmd_, OpenAudio("{\"enable\":true,\"signal_id\":20}"));
    EXPECT_TRUE(log_.WaitFor("can't find corresponding 'signal_id'"));
    EXPECT_EQ(Signal(4).b_audio_, 0);
    EXPECT_EQ(StoredModule(*cmd_, "openAudio"), before);

    const struct {
        const char* uri;
        const char* protocol;
    } streams[] = {{"rtsp://127.0.0.1:1/audio", "rtsp"}, {"udp://239.1.2.3:6000", "audio"}};
    for (const auto& s : streams) {
        Message(*cmd_, OpenAudio(std::string("{\"enable\":true,\"uri\":\"") + s.uri + "\"}"));
        ASSERT_EQ(cmd_->AudioSignals().size(), 1u) << s.uri;
        const SignalSource& only = *cmd_->AudioSignals()[0];
        EXPECT_EQ(only.protocol_, s.protocol);
        EXPECT_EQ(only.url_, s.uri);
        EXPECT_EQ(only.b_audio_, 1);
        EXPECT_EQ(only.mix_chn_, -1);
        // It never takes a video signal's decoder channel.
        EXPECT_LT(static_cast<int>(only.GetVdChn()), -1);
    }

    // A Value without "enable" is refused after the reset: silence.
    Message(*cmd_, OpenAudio("{\"uri\":\"udp://239.1.2.3:6000\"}"));
    EXPECT_TRUE(log_.WaitFor("signals->audio Invalid format"));
    EXPECT_TRUE(cmd_->AudioSignals().empty());
}

TEST_F(JsonAudioTest, MixOfStreamsAndSignals) {
    Message(*cmd_, OpenAudio("{\"enable\":true,\"mix\":[{\"signal_id\":[5],\"uri\":[\"udp://239.1.2.3:6000\","
                             "\"udp://239.1.2.4:6000\"],\"weight\":[0.1,0.2,0.3]}]}"));
    EXPECT_EQ(Signal(5).mix_chn_, 0);
    ASSERT_EQ(cmd_->AudioSignals().size(), 2u);
    EXPECT_EQ(cmd_->AudioSignals()[0]->mix_chn_, 1);
    EXPECT_EQ(cmd_->AudioSignals()[1]->mix_chn_, 2);
    EXPECT_NE(cmd_->AudioSignals()[0]->GetVdChn(), cmd_->AudioSignals()[1]->GetVdChn());
    EXPECT_EQ(g_media.g_s32TotalAudioMixChn, 3);
    EXPECT_FLOAT_EQ(g_shell.g_vAudioMixWeight[2], 0.3f);

    Message(*cmd_, OpenAudio("{\"enable\":true,\"mix\":7}"));
    EXPECT_TRUE(log_.WaitFor("openAudio->Value Invalid format."));
    EXPECT_TRUE(cmd_->AudioSignals().empty());
    EXPECT_FALSE(cmd_->MixerRunning());
}

}  // namespace
