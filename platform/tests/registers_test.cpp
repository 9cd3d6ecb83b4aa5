#include "sim_registers.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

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
