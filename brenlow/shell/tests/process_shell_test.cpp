#include "shell/process_shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "command_runner.h"
#include "media/himpp_master.h"
#include "testing/temp_root.h"

namespace {

using ShellTest = box::testing::BoxTest;

TEST(LogLevelTest, FromTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        int level;
    };
    const Case cases[] = {
        {{"brenlow"}, 2},
        {{"brenlow", "i"}, 3},
        {{"brenlow", "-d"}, 4},
        {{"brenlow", "debug"}, 4},
        {{"brenlow", "v"}, 5},
        {{"brenlow", "vid"}, 3},
        {{"brenlow", "x"}, -1},
        {{"brenlow", ""}, -1},
        {{"brenlow", "d", "v"}, -1},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(LogLevelFromArgs(static_cast<int>(argv.size()), argv.data()), c.level)
            << (c.args.size() > 1 ? c.args[1] : "(none)");
    }
}

TEST_F(ShellTest, VersionFileCarriesBothVersions) {
    struct Case {
        const char* procVersion;  // nullptr: no /proc/version under the root
        const char* kernelPart;
    };
    const Case cases[] = {
        {"Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n", "v500_20180120"},
        {"Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_0123456789abcdefghijklmnopqrstuvwxyz) ) #1\n",
         "0123456789abcdefghijklmnopqrstu"},
        {"Linux version 6.1.0 (d@h) (gcc-12 (Debian 12.2.0-14) 12.2.0, GNU ld 2.40) #1 SMP\n", ""},
        {"garbage", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procVersion ? c.procVersion : "(missing)");
        std::remove(root_.Host("/proc/version").c_str());
        if (c.procVersion) root_.WriteFile("/proc/version", c.procVersion);
        ASSERT_TRUE(GenerateVersion(sw_version, 0));
        std::string expected = std::string("\\{\n\"software_version\": \"3\\.22\\.0\\.[0-9]{14}_alpha\",\n") +
                               "\"hardware_version\": \"0_" + c.kernelPart + "\"\n\\}\n";
        EXPECT_TRUE(std::regex_match(root_.ReadFile("/version/version"), std::regex(expected)))
            << root_.ReadFile("/version/version");
    }
    EXPECT_TRUE(std::regex_match(std::string(GetCompileTime()), std::regex("20[0-9]{2}(0[1-9]|1[0-2])[0-9]{8}")));
}

TEST_F(ShellTest, UuidIsWrittenOnceAndThenKept) {
    ASSERT_TRUE(GenerateUUID());
    std::string first = root_.ReadFile("/uuid/uuid");
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{2}(-[0-9A-F]{2}){15}\n"))) << first;
    EXPECT_EQ(first.size(), 48u);
    ASSERT_TRUE(GenerateUUID());
    EXPECT_EQ(root_.ReadFile("/uuid/uuid"), first);

    root_.WriteFile("/uuid/uuid", "kept as it is");
    ASSERT_TRUE(GenerateUUID());
    EXPECT_EQ(root_.ReadFile("/uuid/uuid"), "kept as it is");
}

TEST_F(ShellTest, IdentityFilesReportFoldersThatCannotBeMade) {
    root_.WriteFile("/version", "a file where the folder should be");
    root_.WriteFile("/uuid", "the same");
    EXPECT_FALSE(GenerateVersion(sw_version, 0));
    EXPECT_FALSE(GenerateUUID());
    EXPECT_FALSE(MakeDir("/version/sub"));
    EXPECT_TRUE(MakeDir("/data"));
    EXPECT_TRUE(MakeDir("/data"));
}

TEST_F(ShellTest, WatchdogIsOnlyEverThePlainFileUnderTheRoot) {
    EXPECT_EQ(WatchDogInit(), 0);  // missing

    ASSERT_EQ(mkdir(root_.Host("/dev").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/null", root_.Host("/dev/watchdog").c_str()), 0);
    EXPECT_EQ(WatchDogInit(), 0);  // a device: never opened
    std::remove(root_.Host("/dev/watchdog").c_str());

    root_.WriteFile("/dev/watchdog", "");
    int fd = WatchDogInit();
    ASSERT_GT(fd, 0);
    FeedDog(fd);
    FeedDog(fd);
    FeedDog(0);
    close(fd);
    EXPECT_EQ(root_.ReadFile("/dev/watchdog"), std::string(2, '\0'));
}

TEST_F(ShellTest, FailedBringUpRebootsThroughTheRunnerAndDropsSettingsOnlyEarly) {
    struct Case {
        const char* uptime;  // nullptr: unknown
        bool settingsRemoved;
    };
    const Case cases[] = {
        {"20.51 80.02\n", true},
        {"39.99 1.00\n", true},
        {"40.00 1.00\n", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uptime ? c.uptime : "(no uptime)");
        std::remove(root_.Host("/proc/uptime").c_str());
        if (c.uptime) root_.WriteFile("/proc/uptime", c.uptime);
        root_.WriteFile("/data/media.json", "{}");
        root_.WriteFile("/data/media.kalve", "{SetWindows;1}");
        root_.WriteFile("/data/software.ini", "kLuma=50\n");
        root_.WriteFile("/data/net.ini", "kEth0Ip=10.0.0.2\n");
        box::ClearCommandJournal();

        RestartAfterFailedBringUp();

        EXPECT_EQ(box::ReadCommandJournal(), std::vector<std::string>{"reboot -f"});
        EXPECT_EQ(root_.Exists("/data/media.json"), !c.settingsRemoved);
        EXPECT_EQ(root_.Exists("/data/media.kalve"), !c.settingsRemoved);
        EXPECT_EQ(root_.Exists("/data/software.ini"), !c.settingsRemoved);
        EXPECT_TRUE(root_.Exists("/data/net.ini"));
    }
}

}  // namespace
