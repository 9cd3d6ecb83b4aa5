#include "cipher_key.h"

#include "box_root.h"
#include "testing/settings_cipher.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using box::testing::EncipherSetting;

class CipherKeyTest : public box::testing::BoxTest {
protected:
    void SetUp() override { box::MakeBoxDirs("/data"); }

    mode_t ModeOf(const std::string& boxPath) {
        struct stat st;
        if (stat(root_.Host(boxPath).c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }
};

TEST_F(CipherKeyTest, WithoutAKeyFileTheDefaultTemplateIsInForceAndWrittenOwnerOnly) {
    EXPECT_EQ(box::ReadCipherKeyTemplate(), box::kDefaultCipherKeyTemplate);
    EXPECT_FALSE(root_.Exists(box::kCipherKeyFile));

    // Even a permissive umask leaves the key file to its owner.
    mode_t old = umask(0);
    ASSERT_TRUE(box::EnsureCipherKeyFile());
    umask(old);
    EXPECT_EQ(root_.ReadFile(box::kCipherKeyFile), std::string(box::kDefaultCipherKeyTemplate) + "\n");
    EXPECT_EQ(ModeOf(box::kCipherKeyFile), 0600u);

    // An existing file keeps its template.
    root_.WriteFile(box::kCipherKeyFile, "site-%s-key\n");
    ASSERT_TRUE(box::EnsureCipherKeyFile());
    EXPECT_EQ(box::ReadCipherKeyTemplate(), "site-%s-key");
}

TEST_F(CipherKeyTest, AnExistingKeyFileReadableByOthersIsNarrowedToItsOwner) {
    for (mode_t mode : {0644, 0666, 0604, 0640, 0400}) {
        SCOPED_TRACE(mode);
        root_.WriteFile(box::kCipherKeyFile, "site-%s-key\n");
        ASSERT_EQ(chmod(root_.Host(box::kCipherKeyFile).c_str(), mode), 0);
        ASSERT_TRUE(box::EnsureCipherKeyFile());
        EXPECT_EQ(ModeOf(box::kCipherKeyFile), 0600u);
        EXPECT_EQ(root_.ReadFile(box::kCipherKeyFile), "site-%s-key\n");
    }
    // A link in its place is not followed: the file it leads to keeps its
    // mode.
    ASSERT_EQ(unlink(root_.Host(box::kCipherKeyFile).c_str()), 0);
    root_.WriteFile("/data/other.txt", "other\n");
    ASSERT_EQ(chmod(root_.Host("/data/other.txt").c_str(), 0644), 0);
    ASSERT_EQ(symlink(root_.Host("/data/other.txt").c_str(), root_.Host(box::kCipherKeyFile).c_str()), 0);
    box::EnsureCipherKeyFile();
    EXPECT_EQ(ModeOf("/data/other.txt"), 0644u);
}

TEST_F(CipherKeyTest, TheFirstLineOfTheFileIsTheTemplate) {
    const struct {
        const char* content;
        std::string expected;
    } rows[] = {
        {"mine-%s-0123456789\n", "mine-%s-0123456789"},
        {"mine-%s-0123456789\r\nsecond line\n", "mine-%s-0123456789"},
        {"no newline", "no newline"},
        {"", box::kDefaultCipherKeyTemplate},
        {"\nlater-line\n", box::kDefaultCipherKeyTemplate},
    };
    for (const auto& row : rows) {
        root_.WriteFile(box::kCipherKeyFile, row.content);
        EXPECT_EQ(box::ReadCipherKeyTemplate(), row.expected) << row.content;
    }
}

TEST_F(CipherKeyTest, WritingReplacesTheFileWholeAndRefusesWhatCannotStandOnOneLine) {
    // A temporary file left world-readable by an earlier crash does not
    // lend its permission bits to the key.
    root_.WriteFile(std::string(box::kCipherKeyFile) + ".tmp", "stale");
    chmod(root_.Host(std::string(box::kCipherKeyFile) + ".tmp").c_str(), 0666);
    ASSERT_TRUE(box::WriteCipherKeyTemplate("first-%s-template"));
    EXPECT_EQ(root_.ReadFile(box::kCipherKeyFile), "first-%s-template\n");
    EXPECT_EQ(ModeOf(box::kCipherKeyFile), 0600u);
    EXPECT_FALSE(root_.Exists(std::string(box::kCipherKeyFile) + ".tmp"));

    for (const std::string& bad : {std::string(""), std::string("a\nkEth0Ip=1.2.3.4"), std::string("a\rb"),
                                  std::string("a\0b", 3)}) {
        EXPECT_FALSE(box::WriteCipherKeyTemplate(bad));
        EXPECT_EQ(box::ReadCipherKeyTemplate(), "first-%s-template");
    }

    // A folder that cannot hold the file: false, nothing else changes.
    EXPECT_FALSE(box::WriteCipherKeyTemplate("x-%s", "/missing/cipher.key"));
    EXPECT_FALSE(box::EnsureCipherKeyFile("/missing/cipher.key"));
}

TEST_F(CipherKeyTest, ASettingEncipheredWithTheTemplateDeciphersWithIt) {
    const std::string tmpl = box::kDefaultCipherKeyTemplate;
    for (const std::string password : {"s3cret!", "exactly16chars!!", "a", "with:colon@and=equals"}) {
        EXPECT_EQ(box::DecipherSetting(EncipherSetting(tmpl, "rtsp", password), tmpl, "rtsp"), password);
    }
    // Another purpose word or another template is another key.
    const std::string cipher = EncipherSetting(tmpl, "rtsp", "wall-pass");
    EXPECT_NE(box::DecipherSetting(cipher, tmpl, "othr"), "wall-pass");
    EXPECT_NE(box::DecipherSetting(cipher, "site-%s-key", "rtsp"), "wall-pass");

    // A template is data, not a format: other '%' sequences stay as they are,
    // and one without a slot is used as it stands; past 31 characters the
    // key is cut.
    for (const std::string other : {"no slot %d %n here", "%s%s%s", "0123456789012345678901234567890123456789"}) {
        EXPECT_EQ(box::DecipherSetting(EncipherSetting(other, "rtsp", "pw"), other, "rtsp"), "pw") << other;
    }
    EXPECT_EQ(box::DecipherSetting(EncipherSetting("0123456789012345678901234567890XYZ", "rtsp", "pw"),
                                   "0123456789012345678901234567890", "rtsp"),
              "pw");

    // Garbage or text of a wrong length gives an empty result.
    EXPECT_EQ(box::DecipherSetting("not base64 at all!", tmpl, "rtsp"), "");
    EXPECT_EQ(box::DecipherSetting("YWJj", tmpl, "rtsp"), "");
    EXPECT_EQ(box::DecipherSetting("", tmpl, "rtsp"), "");
}

}  // namespace
