// Key reports to key texts, and what the texts do to the login fields and
// to a scene name being edited.

#include <gtest/gtest.h>

#include <string>

#include "kvm/kvm_keys.h"

namespace {

std::string Decode(uint8_t modifier, uint8_t usage, char lock) {
    char report[12] = {0x57, static_cast<char>(0xAB), 0x01, static_cast<char>(modifier), 0, static_cast<char>(usage)};
    std::string text = "stale";
    KeyToStr(report, text, lock);
    return text;
}

TEST(KvmKeyToStr, ModifiersLocksAndUsages) {
    struct Case {
        uint8_t m, u;
        char lock;
        const char* text;
    } cases[] = {
        {0x02, 4, 1, "a"},          // Shift with Caps Lock: lower case
        {0x02, 4, 0, "A"},
        {0x00, 4, 1, "A"},
        {0x00, 29, 0, "z"},
        {0x20, 30, 0, "!"},         // right Shift shifts too
        {0x02, 30, 0, "!"},
        {0x00, 39, 0, "0"},
        {0x02, 52, 0, "\""},
        {0x00, 49, 0, "\\"},
        {0x02, 49, 0, "|"},
        {0x01, 0, 0, "CTRL"},       // Ctrl alone
        {0x04, 0, 0, "ALT"},
        {0x01, 4, 0, "ctrl+a"},
        {0x01, 4, 1, "ctrl+A"},
        {0x01, 30, 0, "ctrl+1"},    // a shortcut keeps the digit's plain form
        {0x04, 58, 0, "alt+F1"},
        {0x05, 4, 0, "a"},          // Ctrl+Alt: no prefix
        {0x10, 4, 0, "a"},          // right Ctrl: no prefix
        {0x03, 4, 0, "A"},          // Ctrl+Shift: no prefix, shifted
        {0x00, 40, 0, "ENTER"},
        {0x00, 41, 0, "ESC"},
        {0x00, 42, 0, "BACKSPACE"},
        {0x00, 43, 0, "TAB"},
        {0x00, 69, 0, "F12"},
        {0x00, 74, 0, "HOME"},
        {0x00, 88, 0, "KPENTER"},
        {0x00, 89, 0, "KP1"},
        {0x00, 97, 0, "KP9"},
        {0x00, 98, 0, "KP0"},
        {0x00, 99, 0, "."},
        {0x00, 101, 0, "COMPOSE"},
        {0x00, 0, 0, ""},
        {0x00, 2, 0, ""},
        {0x00, 50, 0, ""},
        {0x00, 100, 0, ""},
        {0x00, 102, 0, ""},
        {0x00, 255, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Decode(c.m, c.u, c.lock)) << "modifier " << int(c.m) << " usage " << int(c.u);
}

TEST(KvmKeyToStr, OnlyTwelveByteReportsAreDecoded) {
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
