// The audio set: the streams heard and their mixer inputs, audio-only
// sources, and audio following windows that open and close.

#include "kalve/tests/kalve_cmd_fixture.h"

#include "media/hi35xx_comm_audio.h"
#include "players/signalsource.h"

namespace kalve_test {
namespace {

const std::string kA = "rtsp://127.0.0.1:9/a";
const std::string kB = "rtsp://127.0.0.1:9/b";

class AudioTest : public KalveCmdTest {
protected:
    void SetUp() override {
        KalveCmdTest::SetUp();
        map_.reset(new CommandMap_KALVe());
        Send(*map_, "{SetVideoWall;3;1920,1080;0,0,1920,1080}");
    }
    void TearDown() override { map_.reset(); }

    std::unique_ptr<CommandMap_KALVe> map_;
};

TEST_F(AudioTest, WindowsAndAudioOnlySourcesShareTheSelection) {
    Send(*map_, "{SetWindows;3;a," + kA + ",0,0,960,540}");
    SignalSource* window = map_->Signals().at(0);

    ClearLog(*map_);
    Send(*map_, "{SetAudios;3;0|" + kA + ",1|" + kB + ",3|,nobar}");
    Flush(*map_);
    EXPECT_EQ(window->b_audio_, 1);
    EXPECT_EQ(window->mix_chn_, 0);
    ASSERT_EQ(map_->AudioSources().size(), 1u);
    SignalSource* audio = map_->AudioSources()[0];
    EXPECT_EQ(audio->url_, kB);
    EXPECT_EQ(audio->mix_chn_, 1);
    EXPECT_EQ(audio->protocol_, "rtsp");
    // An audio-only source never touches a window's decoder.
    EXPECT_LT(static_cast<int>(audio->GetVdChn()), 0);
    EXPECT_EQ(g_media.g_s32TotalAudioMixChn, 2);
    EXPECT_EQ(Count("KALVe CMD Format Error!"), 2u);

    // The same selection again finds everything.
    ClearLog(*map_);
    Send(*map_, "{SetAudios;3;0|" + kA + ",1|" + kB + "}");
    Flush(*map_);
    EXPECT_EQ(Count("create new one in the as!"), 0u);
    EXPECT_EQ(map_->AudioSources()[0], audio);

    // A multicast entry plays audio only; b is no longer selected.
    Send(*map_, "{SetAudios;3;0|udp://224.1.1.1:5000}");
    ASSERT_EQ(map_->AudioSources().size(), 1u);
    EXPECT_EQ(map_->AudioSources()[0]->protocol_, "audio");
    EXPECT_EQ(window->b_audio_, 0);
    EXPECT_EQ(window->mix_chn_, -1);

    // Ten entries: the mixer takes eight.
    std::string ten = "{SetAudios;3";
    for (int i = 0; i < 10; ++i) ten += (i == 0 ? ";" : ",") + std::to_string(i) + "|" + kA;
    Send(*map_, ten + "}");
    EXPECT_EQ(g_media.g_s32TotalAudioMixChn, 8);

    // No audio at all.
    Listener sender;
    From("127.0.0.1", sender.port());
    Send(*map_, "{SetAudios;3}");
    EXPECT_TRUE(map_->AudioSources().empty());
    EXPECT_EQ(g_media.g_s32TotalAudioMixChn, -1);
    EXPECT_EQ(window->b_audio_, 0);
    Send(*map_, "{GetAudios;3}");
    EXPECT_EQ(sender.Receive(), "{GetAudios;3}");
    // Another wall changes nothing.
    Send(*map_, "{SetAudios;4;0|" + kA + "}");
    EXPECT_EQ(window->b_audio_, 0);
}

TEST_F(AudioTest, AudioFollowsWindowsThatOpenAndClose) {
    Listener sender;
    From("127.0.0.1", sender.port());
    Send(*map_, "{SetAudios;3;2|" + kB + "}");
    ASSERT_EQ(map_->AudioSources().size(), 1u);

    // A window on the heard stream takes its audio over.
    Send(*map_, "{SetWindows;3;b," + kB + ",0,0,960,540}");
    EXPECT_TRUE(map_->AudioSources().empty());
    SignalSource* window = map_->Signals().at(0);
    EXPECT_EQ(window->b_audio_, 1);
    EXPECT_EQ(window->mix_chn_, 2);

    // The window closes: its audio goes on from an audio source.
    Send(*map_, "{SetWindows;3;a," + kA + ",0,0,960,540}");
    ASSERT_EQ(map_->AudioSources().size(), 1u);
    EXPECT_EQ(map_->AudioSources()[0]->url_, kB);
    EXPECT_EQ(map_->AudioSources()[0]->mix_chn_, 2);
    Send(*map_, "{GetAudios;3}");
    EXPECT_EQ(sender.Receive(), "{GetAudios;3;2|" + kB + "}");

    // Clearing the wall hands the audio on the same way.
    Send(*map_, "{SetAudios;3;4|" + kA + "}");
    Send(*map_, "{SetWindows;3}");
    ASSERT_EQ(map_->AudioSources().size(), 1u);
    EXPECT_EQ(map_->AudioSources()[0]->url_, kA);
    EXPECT_EQ(map_->AudioSources()[0]->mix_chn_, 4);
}

}  // namespace
}  // namespace kalve_test
