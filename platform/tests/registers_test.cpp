#include "sim_registers.h"
#include "box_root.h"
#include "command_runner.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using RegistersTest = box::testing::BoxTest;

TEST_F(RegistersTest, WritesAreReadBackTracedAndLogged) {
    platform::ClearRegisters();
    unsigned int v = 1;
    EXPECT_EQ(SAMPLE_SYS_GetReg(0x120f0000, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(SAMPLE_SYS_SetReg(0x120f0000, 0xdeadbeef), 0);
    EXPECT_EQ(Hi_GetReg(0x120f0000, &v), 0);
    EXPECT_EQ(v, 0xdeadbeefu);
    auto trace = platform::RegisterTrace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].op, 'W');
    EXPECT_EQ(trace[1].value, 0xdeadbeefu);
    EXPECT_EQ(root_.ReadFile("/.box/registers.log"), "W 0x120f0000 0xdeadbeef\n");
    EXPECT_EQ(SAMPLE_SYS_GetReg(0x120f0000, nullptr), -1);
}

}  // namespace

// A program's threads may write registers (the clock DAC, every frame) while
// a test removes its temporary root: the journal and the command log must
// not make that root again.
TEST(RegistersAfterRootRemoval, LateWritesNeverMakeTheRootAgain) {
    std::string path;
    {
        box::testing::TempRoot root;
        path = root.path();
        EXPECT_EQ(SAMPLE_SYS_SetReg(0x120f0004, 1), 0);
        ASSERT_TRUE(root.Exists("/.box/registers.log"));
    }
    ASSERT_FALSE(std::filesystem::exists(path));
    // The removed root is still the current one, as for a late thread.
    box::SetRoot(path);
    EXPECT_EQ(SAMPLE_SYS_SetReg(0x120f0004, 2), 0);
    box::RunCommand("ifconfig eth0 up", nullptr);
    EXPECT_NE(box::MakeStateDirs("/.box"), 0);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the removed root was made again";
    box::SetRoot("/");
}
