// The no-signal picture: background colour, raw picture or JPEG, built in
// private block 5 and handed to the capture channels.

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "mpp_core.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "settings_fixture.h"
#include "testing/temp_root.h"

namespace {

class UserPicTest : public box::testing::BoxTest {
protected:
    void SetUp() override { mpp::ResetPlatform(); }
    void TearDown() override {
        himpp_.reset();  // capture stopped before the platform goes
        mpp::ResetPlatform();
    }

    void Start(int bgMode) {
        ostrel_testing::StartSettings(root_, "kBGMode=" + std::to_string(bgMode) + "\nkChn0_SnapEnable=0\n",
                                      "KTPB2301fd_100_V1");
        himpp_.reset();
        mpp::ResetPlatform();
        himpp_.reset(new HimppMaster);
        himpp_->InitHimpp();
        himpp_->VpssModuleInit();
        RECT_S rect = {0, 0, 1920, 1080};
        himpp_->ViModuleInit(rect, 0, 30);
        himpp_->VdecModuleInit(0);
        HI35xx_StructureVFrmInfo(&pic_, 5, 1920, 1080);
        mpp::ClearTrace();
    }
    // ffmpeg makes the test pictures.
    bool Make(const std::string& boxPath, const std::string& args) {
        root_.WriteFile(boxPath, "");
        std::string cmd = "ffmpeg -v error -y " + args + " " + root_.Host(boxPath) + " >/dev/null 2>&1";
        return system(cmd.c_str()) == 0;
    }
    HI_U8 Y(int x, int y) {
        return static_cast<HI_U8*>(pic_.stVFrame.pVirAddr[0])[y * pic_.stVFrame.u32Stride[0] + x];
    }
    std::string SetUserPicDetail() {
        auto calls = mpp::ReadTrace("HI_MPI_VI_SetUserPic");
        return calls.empty() ? std::string("<none>") : calls.back().detail;
    }

    std::unique_ptr<HimppMaster> himpp_;
    VIDEO_FRAME_INFO_S pic_;
};

// Luma of the no-signal colour 0x009632 and of ffmpeg's pure red and blue.
const int kBgLuma = 96;

TEST_F(UserPicTest, ColourMode) {
    Start(0);
    ::testing::internal::CaptureStdout();
    himpp_->SetUserPic();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(SetUserPicDetail().find("bgc"), std::string::npos) << SetUserPicDetail();
    EXPECT_EQ(out.find("open user pic error"), std::string::npos);
}

TEST_F(UserPicTest, MissingFileGivesTheColour) {
    for (int mode : {1, 2}) {
        Start(mode);
        ::testing::internal::CaptureStdout();
        himpp_->SetUserPic();
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("open user pic error"), std::string::npos) << mode;
        EXPECT_NE(SetUserPicDetail().find("bgc"), std::string::npos) << mode;
    }
}

TEST_F(UserPicTest, RawPicture) {
    Start(1);
    ASSERT_TRUE(Make("/home/input/picture.yuv",
                     "-f lavfi -i color=c=white:s=1920x1080 -frames:v 1 -pix_fmt nv21 -f rawvideo"));
    himpp_->SetUserPic();
    EXPECT_NE(SetUserPicDetail().find("pic"), std::string::npos);
    EXPECT_GT(Y(0, 0), 200);
    EXPECT_GT(Y(1919, 1079), 200);
}

TEST_F(UserPicTest, JpegSmallerThanThePictureLeavesTheColourAround) {
    Start(2);
    ASSERT_TRUE(Make("/home/input/bg.jpg", "-f lavfi -i color=c=white:s=640x360 -frames:v 1"));
    // Whatever block 5 held before must not show.
    HI35xx_PaddingYUV420FrameYUV(&pic_, 0, 0, 1920, 1080, 0x808000);
    himpp_->SetUserPic();
    EXPECT_NE(SetUserPicDetail().find("pic"), std::string::npos);
    EXPECT_GT(Y(10, 10), 200);          // the picture, top left
    EXPECT_NEAR(Y(1000, 800), kBgLuma, 2);  // the colour elsewhere
}

TEST_F(UserPicTest, BrokenJpegShowsTheColour) {
    Start(2);
    root_.WriteFile("/home/input/bg.jpg", std::string("\xFF\xD8garbage without its end", 25));
    HI35xx_PaddingYUV420FrameYUV(&pic_, 0, 0, 1920, 1080, 0x808000);
    himpp_->SetUserPic();
    EXPECT_NEAR(Y(10, 10), kBgLuma, 2);
}

TEST_F(UserPicTest, JpegModeKeepsTheStartUpPicture) {
    Start(2);
    ASSERT_TRUE(Make("/home/input/bg.jpg", "-f lavfi -i color=c=white:s=1920x1080 -frames:v 1"));
    himpp_->SetUserPic();
    ASSERT_GT(Y(500, 500), 200);
    ASSERT_TRUE(Make("/home/input/bg.jpg", "-f lavfi -i color=c=black:s=1920x1080 -frames:v 1"));
    HI35xx_PaddingYUV420FrameYUV(&pic_, 0, 0, 1920, 1080, 0x808000);
    ::testing::internal::CaptureStdout();
    himpp_->ReSetUserPic();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ReSetUserPic"), std::string::npos);
    EXPECT_GT(Y(500, 500), 200);  // still the picture of the start
}

}  // namespace
