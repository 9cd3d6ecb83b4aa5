#include "settings_store.h"

#include "box_root.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using box::SettingDef;
using box::SettingsStore;
using Lines = std::vector<std::string>;

// A small key set with a gap at id 3, like the real ones.
const std::vector<SettingDef> kDefs = {
    {0, "kIp", "0.0.0.0"}, {1, "kMask", "0.0.0.0"}, {2, "kText", ""}, {4, "kLuma", "50"}, {5, "kMode", "frame"},
};

TEST(SettingsLinesTest, SplitsAtLineFeedsAndNulBytes) {
    const std::pair<std::string, Lines> rows[] = {
        {"", {}},
        {"a=1\nb=2\n", {"a=1", "b=2"}},
        {"a=1\r\nb=2\r\n", {"a=1", "b=2"}},
        {"a=1\nb=2", {"a=1", "b=2"}},
        {"a=1\nb=2\r", {"a=1", "b=2"}},
        {"a=1\n\nb=2 ", {"a=1", "", "b=2 "}},
        {"a=x\ry\n", {"a=x\ry"}},
        {std::string("a=1\n\0\0\0b=2\n", 11), {"a=1", "", "", "", "b=2"}},
    };
    for (const auto& [text, lines] : rows) EXPECT_EQ(box::SplitSettingsLines(text), lines) << text;
}

TEST(SettingsLinesTest, KeysMatchOnlyAtTheStartOfANonCommentLine) {
    struct Row {
        Lines lines;
        bool found;
        std::string value;
    };
    const Row rows[] = {
        {{"kIp=1.2.3.4"}, true, "1.2.3.4"},
        {{"#kIp=1.1.1.1", ";kIp=1.1.1.1", "!kIp=1.1.1.1", "kIp=2.2.2.2"}, true, "2.2.2.2"},
        {{"xkIp=1.1.1.1"}, false, ""},
        {{"kText=a kIp=9.9.9.9"}, false, ""},
        {{"kIp=", "kIp=3.3.3.3"}, true, ""},
        {{"kIp = 1.1.1.1", "kIp=4.4.4.4 "}, true, "4.4.4.4 "},
        {{"kIpX=5", "kIp"}, false, ""},
    };
    for (const Row& row : rows) {
        std::string value = "unset";
        EXPECT_EQ(box::FindSettingValue(row.lines, "kIp=", ";!#", &value), row.found) << row.lines[0];
        if (row.found) {
            EXPECT_EQ(value, row.value) << row.lines[0];
        }
    }
}

TEST(SettingsStoreTest, GetAndSetAsTextAndNumber) {
    SettingsStore store(kDefs);
    EXPECT_EQ(store.IdLimit(), 6);
    EXPECT_EQ(store.Get(4), "50");
    EXPECT_EQ(store.KeyText(4), "kLuma=");
    EXPECT_TRUE(store.Set(4, -7));
    EXPECT_EQ(store.Get(4), "-7");
    EXPECT_TRUE(store.Set(4, std::string(" 12 ")));
    EXPECT_EQ(store.Get(4), " 12 ");
    EXPECT_TRUE(store.Set(2, std::string()));
    EXPECT_EQ(store.Get(2), "");

    for (int id : {-1, 3, 6, 1000}) {
        EXPECT_EQ(store.Get(id), "error") << id;
        EXPECT_FALSE(store.Set(id, std::string("x"))) << id;
        EXPECT_FALSE(store.Set(id, 1)) << id;
        EXPECT_EQ(store.KeyText(id), "") << id;
    }
}

TEST(SettingsStoreTest, ValuesWithLineBreaksAreRefused) {
    SettingsStore store(kDefs);
    for (const std::string& bad : {std::string("hi\nkIp=6.6.6.6"), std::string("a\r"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(store.Set(2, bad));
        EXPECT_EQ(store.Get(2), "");
    }
}

using SettingsFileTest = box::testing::BoxTest;

TEST_F(SettingsFileTest, WritesWholeFilesInIdOrderSkippingGaps) {
    box::MakeBoxDirs("/data");
    SettingsStore store(kDefs);
    store.Set(2, std::string("hello world"));
    ASSERT_TRUE(store.WriteFile("/data/a.ini", 0, 1));
    ASSERT_TRUE(store.WriteFile("/data/b.ini", 2, 99));
    EXPECT_EQ(root_.ReadFile("/data/a.ini"), "kIp=0.0.0.0\nkMask=0.0.0.0\n");
    EXPECT_EQ(root_.ReadFile("/data/b.ini"), "kText=hello world\nkLuma=50\nkMode=frame\n");
    EXPECT_FALSE(root_.Exists("/data/a.ini.tmp"));
    EXPECT_FALSE(store.WriteFile("/missing-folder/a.ini", 0, 1));
}

TEST_F(SettingsFileTest, ReadsOverDefaultsAndRoundTrips) {
    root_.WriteFile("/data/s.ini",
                    "# comment\r\n"
                    "kMode=\r\n"
                    "kMode=stream\r\n"
                    "unknown=1\r\n"
                    "kText=two  words  \r\n"
                    "broken line without equals\r\n"
                    "kLuma=70");
    SettingsStore store(kDefs);
    EXPECT_TRUE(store.ReadFile("/data/s.ini", 2, 5));
    EXPECT_EQ(store.Get(5), "frame");  // the first, empty, line decides
    EXPECT_EQ(store.Get(2), "two  words  ");
    EXPECT_EQ(store.Get(4), "70");

    ASSERT_TRUE(store.WriteFile("/data/s.ini", 2, 5));
    SettingsStore again(kDefs);
    again.ReadFile("/data/s.ini", 2, 5);
    for (int id : {2, 4, 5}) EXPECT_EQ(again.Get(id), store.Get(id));

    EXPECT_FALSE(store.ReadFile("/data/none.ini", 0, 5));
    root_.WriteFile("/data/empty.ini", "");
    EXPECT_TRUE(store.ReadFile("/data/empty.ini", 0, 5));
    EXPECT_EQ(store.Get(0), "0.0.0.0");
}

TEST_F(SettingsFileTest, KeysOfTheOtherRangeAreIgnored) {
    root_.WriteFile("/data/s.ini", "kIp=1.1.1.1\nkLuma=9\n");
    SettingsStore store(kDefs);
    store.ReadFile("/data/s.ini", 2, 5);
    EXPECT_EQ(store.Get(0), "0.0.0.0");
    EXPECT_EQ(store.Get(4), "9");
}

TEST_F(SettingsFileTest, ACorruptFileKeepsEverySettingItStillHolds) {
    std::string text = "kIp=10.0.0.2\n";
    text += std::string("\x7f\x45\x4c\x46\x01\xff\xfe garbage =\x02", 14);
    text += std::string(700, '\0');
    text += "kMask=255.255.0.0\n";
    text += "kText=half a li";  // cut off mid-line by a crash of an older writer
    root_.WriteFile("/data/s.ini", text);

    SettingsStore store(kDefs);
    store.ReadFile("/data/s.ini", 0, 5);
    EXPECT_EQ(store.Get(0), "10.0.0.2");
    EXPECT_EQ(store.Get(1), "255.255.0.0");
    EXPECT_EQ(store.Get(2), "half a li");
    EXPECT_EQ(store.Get(4), "50");

    ASSERT_TRUE(store.WriteFile("/data/s.ini", 0, 5));
    EXPECT_EQ(root_.ReadFile("/data/s.ini"),
              "kIp=10.0.0.2\nkMask=255.255.0.0\nkText=half a li\nkLuma=50\nkMode=frame\n");
}

TEST_F(SettingsFileTest, AFailedWriteLeavesTheOldFileWhole) {
    root_.WriteFile("/data/s.ini", "kIp=10.0.0.2\nkMask=255.0.0.0\n");
    // The temporary file cannot be made: the write fails before the old
    // file is touched.
    std::filesystem::create_directories(root_.Host("/data/s.ini.tmp/x"));
    SettingsStore store(kDefs);
    EXPECT_FALSE(store.WriteFile("/data/s.ini", 0, 1));
    EXPECT_EQ(root_.ReadFile("/data/s.ini"), "kIp=10.0.0.2\nkMask=255.0.0.0\n");

    // A leftover temporary file from a crash is simply replaced.
    std::filesystem::remove_all(root_.Host("/data/s.ini.tmp"));
    root_.WriteFile("/data/s.ini.tmp", "kIp=half");
    EXPECT_TRUE(store.WriteFile("/data/s.ini", 0, 1));
    EXPECT_EQ(root_.ReadFile("/data/s.ini"), "kIp=0.0.0.0\nkMask=0.0.0.0\n");
    EXPECT_FALSE(root_.Exists("/data/s.ini.tmp"));
}

TEST_F(SettingsFileTest, SavesFromManyThreadsAtOnceAllSucceedAndTheFileIsAlwaysWhole) {
    box::MakeBoxDirs("/data");
    SettingsStore store(kDefs);
    ASSERT_TRUE(store.WriteFile("/data/s.ini", 0, 5));
    // Every whole file a save can write: kText is "t<thread>-<round>" and
    // the others keep their defaults.
    auto whole = [](const std::string& text) {
        return "kIp=0.0.0.0\nkMask=0.0.0.0\nkText=" + text + "\nkLuma=50\nkMode=frame\n";
    };
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    std::set<std::string> allowed = {whole("")};
    for (int t = 0; t < kThreads; ++t)
        for (int round = 0; round < kRounds; ++round)
            allowed.insert(whole("t" + std::to_string(t) + "-" + std::to_string(round)));

    std::atomic<int> failed{0};
    std::atomic<bool> writing{true};
    int reads = 0;
    std::vector<std::string> broken;
    // A reader beside the writers, as another program reading the file.
    std::thread reader([&] {
        while (writing) {
            const std::string text = root_.ReadFile("/data/s.ini");
            ++reads;
            if (allowed.count(text) == 0 && broken.size() < 5) broken.push_back(text);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                store.Set(2, "t" + std::to_string(t) + "-" + std::to_string(round));
                if (!store.WriteFile("/data/s.ini", 0, 5)) ++failed;
            }
        });
    }
    for (std::thread& w : writers) w.join();
    writing = false;
    reader.join();

    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(broken.empty()) << broken.front();
    // The last save holds the last value set.
    EXPECT_EQ(root_.ReadFile("/data/s.ini"), store.Lines(0, 5));
    EXPECT_FALSE(root_.Exists("/data/s.ini.tmp"));
}

TEST_F(SettingsFileTest, ALeftoverTemporaryFileIsRemovedWhenTheFileIsRead) {
    root_.WriteFile("/data/s.ini", "kIp=10.0.0.2\n");
    // A save killed after its temporary file was made.
    root_.WriteFile("/data/s.ini.tmp", "kIp=10.0.0.9\nkMa");
    SettingsStore store(kDefs);
    EXPECT_TRUE(store.ReadFile("/data/s.ini", 0, 5));
    EXPECT_EQ(store.Get(0), "10.0.0.2");
    EXPECT_FALSE(root_.Exists("/data/s.ini.tmp"));

    // Also when the file itself is missing (killed before the first save).
    ASSERT_EQ(unlink(root_.Host("/data/s.ini").c_str()), 0);
    root_.WriteFile("/data/s.ini.tmp", "kIp=");
    EXPECT_FALSE(store.ReadFile("/data/s.ini", 0, 5));
    EXPECT_FALSE(root_.Exists("/data/s.ini.tmp"));

    // A folder of that name is nobody's leftover.
    std::filesystem::create_directories(root_.Host("/data/s.ini.tmp/x"));
    store.ReadFile("/data/s.ini", 0, 5);
    EXPECT_TRUE(std::filesystem::is_directory(root_.Host("/data/s.ini.tmp/x")));
}

}  // namespace
