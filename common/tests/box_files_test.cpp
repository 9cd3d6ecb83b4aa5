// The file operations on box paths: each acts under the filesystem root.

#include "box_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/temp_root.h"

namespace {

using box::testing::BoxTest;

class BoxFilesTest : public BoxTest {};

TEST_F(BoxFilesTest, ExistsAndFolderAreAskedUnderTheRoot) {
    struct Row {
        const char* path;
        bool exists;
        bool folder;
    } rows[] = {
        {"/data/net.ini", true, false}, {"/data", true, true},  {"/data/", true, true},
        {"/data/missing", false, false}, {"/missing/x", false, false}, {"", false, false},
    };
    ASSERT_TRUE(root_.WriteFile("/data/net.ini", "kEth0Ip=10.0.0.2\n"));
    for (const Row& r : rows) {
        EXPECT_EQ(box::PathExists(r.path), r.exists) << r.path;
        EXPECT_EQ(box::IsDirectory(r.path), r.folder) << r.path;
    }
    std::string text;
    EXPECT_TRUE(box::ReadWholeFile("/data/net.ini", &text));
    EXPECT_EQ(text, "kEth0Ip=10.0.0.2\n");
    EXPECT_FALSE(box::ReadWholeFile("/data/missing", &text));
}

TEST_F(BoxFilesTest, MakeDirMakesOneFolderAndTakesAFileForNone) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(MakeDir("/data"));
    EXPECT_TRUE(MakeDir("/data"));  // already there: no second message
    EXPECT_FALSE(MakeDir("/version/sub"));  // no parent
    ASSERT_TRUE(root_.WriteFile("/plain", "x"));
    EXPECT_FALSE(MakeDir("/plain"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "make \"/data\" successfully\nmake \"/version/sub\" errorly\nmake \"/plain\" errorly\n");
    EXPECT_TRUE(box::IsDirectory("/data"));
    EXPECT_FALSE(MakeDir(nullptr));
}

TEST_F(BoxFilesTest, SymlinkLeadsToTheBoxPathAndReplacesWhatWasThere) {
    ASSERT_TRUE(root_.WriteFile("/data/storage/osd1.yuv", "new picture"));
    ASSERT_TRUE(root_.WriteFile("/osd1.yuv", "old picture"));
    EXPECT_TRUE(box::MakeSymlink("/data/storage/osd1.yuv", "/osd1.yuv"));
    EXPECT_EQ(root_.ReadFile("/osd1.yuv"), "new picture");
    // Made again it stays one link, now to another file.
    ASSERT_TRUE(root_.WriteFile("/data/storage/osd2.yuv", "second"));
    EXPECT_TRUE(box::MakeSymlink("/data/storage/osd2.yuv", "/osd1.yuv"));
    EXPECT_EQ(root_.ReadFile("/osd1.yuv"), "second");
    // A link to what is not there yet shows the file once it is written.
    EXPECT_TRUE(box::MakeSymlink("/data/storage/later.yuv", "/later.yuv"));
    EXPECT_FALSE(box::PathExists("/later.yuv"));
    ASSERT_TRUE(root_.WriteFile("/data/storage/later.yuv", "now"));
    EXPECT_EQ(root_.ReadFile("/later.yuv"), "now");
    // A folder is never replaced, and nothing is made without names.
    ASSERT_TRUE(root_.WriteFile("/folder/inside", "kept"));
    EXPECT_FALSE(box::MakeSymlink("/data/storage/osd1.yuv", "/folder"));
    EXPECT_EQ(root_.ReadFile("/folder/inside"), "kept");
    EXPECT_FALSE(box::MakeSymlink("", "/x"));
    EXPECT_FALSE(box::MakeSymlink("/data/storage/osd1.yuv", ""));
    EXPECT_FALSE(box::MakeSymlink("/data/storage/osd1.yuv", "/missing-folder/link"));
}

}  // namespace
