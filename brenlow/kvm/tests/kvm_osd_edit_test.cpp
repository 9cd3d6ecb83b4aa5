// What key texts do to the login fields and to a scene name being edited.

#include <gtest/gtest.h>

#include <string>

#include "kvm/kvm_osd_edit.h"

namespace {

TEST(KvmOsdReport, OnlyTwelveByteReportsAreDecoded) {
    const char head[12] = {0x57, static_cast<char>(0xAB), 0x01};
    EXPECT_TRUE(IsKeyReport(head, 12));
    EXPECT_FALSE(IsKeyReport(head, 11));
    EXPECT_FALSE(IsKeyReport(head, 13));
    const char other[12] = {0x57, static_cast<char>(0xAB), 0x02};
    EXPECT_FALSE(IsKeyReport(other, 12));
}

TEST(KvmLoginKey, TypingTabBackspaceAndEscape) {
    LoginFields f;
    for (const char* k : {"a", "d", "KP1", "BACKSPACE", "m"}) EXPECT_EQ(LoginKeyResult::Edited, LoginKey(f, k));
    EXPECT_EQ("adm", f.user_name);
    EXPECT_TRUE(LoginKeyLoggable(f));

    // Moving to the password field clears what was typed there before.
    f.user_password = "old";
    LoginKey(f, "TAB");
    EXPECT_EQ(0, f.type_name);
    EXPECT_EQ("", f.user_password);
    EXPECT_FALSE(LoginKeyLoggable(f));
    for (const char* k : {"s", "KP2", "x", "BACKSPACE"}) LoginKey(f, k);
    EXPECT_EQ("s2", f.user_password);
    EXPECT_EQ("adm", f.user_name);

    // And back to the name field clears the name.
    LoginKey(f, "TAB");
    EXPECT_EQ(1, f.type_name);
    EXPECT_EQ("", f.user_name);
    EXPECT_EQ("s2", f.user_password);

    EXPECT_EQ(LoginKeyResult::Ignored, LoginKey(f, "F1"));
    EXPECT_EQ(LoginKeyResult::Ignored, LoginKey(f, "ctrl+a"));
    EXPECT_EQ(LoginKeyResult::Attempt, LoginKey(f, "ENTER"));
    EXPECT_EQ(LoginKeyResult::Attempt, LoginKey(f, "KPENTER"));

    LoginKey(f, "BACKSPACE");  // an empty field stays empty
    EXPECT_EQ("", f.user_name);

    f.error_flg = 1;
    f.type_name = 0;
    LoginKey(f, "ESC");
    EXPECT_EQ(0, f.error_flg);
    EXPECT_EQ(1, f.type_name);
    EXPECT_EQ("", f.user_name);
    EXPECT_EQ("", f.user_password);
}

TEST(KvmSceneNameKey, FirstKeyReplacesThenEdits) {
    struct Step {
        const char* key;
        bool taken;
        const char* name;
        int edit;
    };
    // Each row continues from the one before.
    const Step steps[] = {
        {"BACKSPACE", true, "", 2},  // the first BACKSPACE clears the whole name
        {"BACKSPACE", false, "", 2}, // an empty name is left alone
        {"a", true, "a", 2},
        {"KP7", true, "a7", 2},
        {"F2", false, "a7", 2},
        {"BACKSPACE", true, "a", 2},
    };
    std::string name = "Morning";
    int edit = 1;
    bool save = false;
    for (const Step& s : steps) {
        EXPECT_EQ(s.taken, SceneNameKey(name, edit, s.key, save)) << s.key;
        EXPECT_EQ(s.name, name) << s.key;
        EXPECT_EQ(s.edit, edit) << s.key;
        EXPECT_FALSE(save);
    }
    EXPECT_TRUE(SceneNameKey(name, edit, "ENTER", save));
    EXPECT_TRUE(save);
    EXPECT_EQ(0, edit);

    // A typed character replaces the old name when it is the first key.
    name = "Old";
    edit = 1;
    EXPECT_TRUE(SceneNameKey(name, edit, "x", save));
    EXPECT_EQ("x", name);
}

TEST(KvmSceneNameKey, SeparatorsOfCommandsAndSceneMapAreRefused) {
    for (const char* k : {";", ",", "{", "}", "|"}) {
        std::string name = "Wall";
        int edit = 2;
        bool save = false;
        EXPECT_FALSE(SceneNameKey(name, edit, k, save)) << k;
        EXPECT_EQ("Wall", name) << k;
        EXPECT_EQ(2, edit);
    }
    std::string name = "Wall";
    int edit = 2;
    bool save = false;
    EXPECT_TRUE(SceneNameKey(name, edit, "-", save));
    EXPECT_EQ("Wall-", name);
}

}  // namespace
