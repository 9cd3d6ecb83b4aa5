#include "kalve/commandmap_kalve.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/temp_root.h"

using box::testing::LogCapture;

namespace {

class CommandMapKalveTest : public box::testing::BoxTest {
protected:
    size_t Position(const std::string& needle) {
        const auto& lines = log_.lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos) return i;
        return std::string::npos;
    }

    LogCapture log_;
};

TEST_F(CommandMapKalveTest, UnknownHeadersTakeTheErrorPath) {
    CommandMap_KALVe kalve;
    EXPECT_EQ(kalve.ProcessCmd("Foo", {"Foo", "1"}), 0);
    EXPECT_EQ(kalve.ProcessCmd("getwindows", {"getwindows", "3"}), 0);
    ASSERT_TRUE(log_.WaitFor("(getwindows)Invalid KALVe CMD Header!"));
    EXPECT_TRUE(log_.Contains("(Foo)Invalid KALVe CMD Header!"));
    EXPECT_TRUE(log_.Contains("The CMD Header supported by the KALVe protocol: \n"));
    EXPECT_TRUE(kalve.b_wndchanged_);
    EXPECT_TRUE(kalve.wndinfomap_.empty());
}

TEST_F(CommandMapKalveTest, StoredFilesAreReplayedInOrder) {
    root_.WriteFile("/data/server_data/config_videowall.kalve", "{Wall;3}\n");
    root_.WriteFile("/data/server_data/spol.pause", "{Pause;3;1}\n");
    root_.WriteFile("/data/media.kalve", "{Alpha;1;cam,rtsp://u:pw9@10.0.0.1/x}\r\n\nbroken\n  {Beta}  \n");
    root_.WriteFile("/data/server_data/scenes.polling", "{Gamma}\n");
    root_.WriteFile("/data/server_data/audiomix.weight", "{Delta}");

    CommandMap_KALVe kalve;
    EXPECT_EQ(kalve.MediaPath(), "/data/media.kalve");
    EXPECT_EQ(kalve.ServerDataPath(), "/data/server_data");
    ASSERT_TRUE(log_.WaitFor("(Pause)Invalid KALVe CMD Header!"));
    EXPECT_EQ(kalve.LoadInitialMediaKALVe(), 1);
    ASSERT_TRUE(log_.WaitFor("(Delta)Invalid KALVe CMD Header!"));

    const char* order[] = {"(Wall)", "(Pause)", "(Alpha)", "(Beta)", "(Gamma)", "(Delta)"};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        EXPECT_LT(Position(order[i - 1]), Position(order[i])) << order[i];
    EXPECT_FALSE(log_.Contains("(broken"));
    // Replayed lines are logged with their passwords masked.
    EXPECT_TRUE(log_.Contains("{Alpha;1;cam,rtsp://u:***@10.0.0.1/x}"));
    for (const std::string& line : log_.lines()) EXPECT_EQ(line.find("pw9"), std::string::npos) << line;
}

TEST_F(CommandMapKalveTest, FallsBackToTheWorkingFolderWhenDataCannotBeMade) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    root_.WriteFile("/data", "a file where the folder should be");
    root_.WriteFile("/media.kalve", "{Local}\n");
    {
        CommandMap_KALVe kalve;
        EXPECT_EQ(kalve.MediaPath(), "./media.kalve");
        EXPECT_EQ(kalve.ServerDataPath(), "./server_data");
        kalve.LoadInitialMediaKALVe();
        EXPECT_TRUE(log_.WaitFor("(Local)Invalid KALVe CMD Header!"));
    }
    EXPECT_TRUE(root_.Exists("/server_data/storage"));
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
