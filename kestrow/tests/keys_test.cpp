// Key translation: every Linux key code 0..195 against the HID usage, key
// name and release behaviour the source computer must see, and the hotkey
// text of a frame.

#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "inputevent.h"

namespace kestrow {
namespace {

// code name usage (hex; "m<bit>" for a modifier), as a HID keyboard reports them.
const char kExpected[] =
    "1 ESC 29|2 1 1e|3 2 1f|4 3 20|5 4 21|6 5 22|7 6 23|8 7 24|9 8 25|10 9 26|11 0 27|12 MINUS 2d|"
    "13 EQUAL 2e|14 BACKSPACE 2a|15 TAB 2b|16 Q 14|17 W 1a|18 E 08|19 R 15|20 T 17|21 Y 1c|22 U 18|23 I 0c|"
    "24 O 12|25 P 13|26 LEFTBRACE 2f|27 RIGHTBRACE 30|28 ENTER 28|29 LEFTCTRL m01|30 A 04|31 S 16|32 D 07|"
    "33 F 09|34 G 0a|35 H 0b|36 J 0d|37 K 0e|38 L 0f|39 SEMICOLON 33|40 APOSTROPHE 34|41 GRAVE 35|"
    "42 LEFTSHIFT m02|43 BACKSLASH 31|44 Z 1d|45 X 1b|46 C 06|47 V 19|48 B 05|49 N 11|50 M 10|51 COMMA 36|"
    "52 DOT 37|53 SLASH 38|54 LEFTSHIFT m20|55 KPASTERISK 55|56 LEFTALT m04|57 SPACE 2c|58 CAPSLOCK 39|"
    "59 F1 3a|60 F2 3b|61 F3 3c|62 F4 3d|63 F5 3e|64 F6 3f|65 F7 40|66 F8 41|67 F9 42|68 F10 43|69 NMLK 53|"
    "70 SCRLK 47|71 KP7 5f|72 KP8 60|73 KP9 61|74 KPMINUS 56|75 KP4 5c|76 KP5 5d|77 KP6 5e|78 KPPLUS 57|"
    "79 KP1 59|80 KP2 5a|81 KP3 5b|82 KP0 62|83 KPDOT 63|85 ZENKAKUHANKAKU 94|86 102ND 64|87 F11 44|"
    "88 F12 45|89 RO 87|90 KATAKANA 92|91 HIRAGANA 93|92 HENKAN 8a|93 KATAKANAHIRAGANA 88|94 MUHENKAN 8b|"
    "95 KPJPCOMMA 8c|96 KPENTER 58|97 LEFTCTRL m10|98 KPSLASH 54|99 SYSRQ 46|100 LEFTALT m40|102 HOME 4a|"
    "103 UP 52|104 PGUP 4b|105 LEFT 50|106 RIGHT 4f|107 END 4d|108 DOWN 51|109 PGDN 4e|110 INSERT 49|"
    "111 DELETE 4c|113 MUTE 7f|114 VOLUMEDOWN 81|115 VOLUMEUP 80|116 POWER 66|117 KPEQUAL 67|119 PAUSE 48|"
    "121 KPCOMMA 85|122 HANGEUL 90|123 HANJA 91|124 YEN 89|125 WIN m08|126 WIN m80|127 COMPOSE 65|128 STOP 78|"
    "129 AGAIN 79|130 PROPS 76|131 UNDO 7a|132 FRONT 77|133 COPY 7c|134 OPEN 74|135 PASTE 7d|136 FIND 7e|"
    "137 CUT 7b|138 HELP 75|140 CALC fb|142 SLEEP f8|150 WWW f0|152 COFFEE f9|158 BACK f1|159 FORWARD f2|"
    "161 EJECTCD ec|163 NEXTSONG eb|164 PLAYPAUSE e8|165 PREVIOUSSONG ea|166 STOPCD e9|173 REFRESH fa|"
    "176 EDIT f7|177 SCROLLUP f5|178 SCROLLDOWN f6|179 KPLEFTPAREN b6|180 KPRIGHTPAREN b7|183 F13 68|"
    "184 F14 69|185 F15 6a|186 F16 6b|187 F17 6c|188 F18 6d|189 F19 6e|190 F20 6f|191 F21 70|192 F22 71|"
    "193 F23 72|194 F24 73";

struct Expect {
    std::string name;
    bool modifier;
    unsigned value;
};

std::map<int, Expect> ExpectedKeys() {
    std::map<int, Expect> keys;
    std::stringstream rows(kExpected);
    for (std::string row; std::getline(rows, row, '|');) {
        std::istringstream fields(row);
        int code;
        std::string name, usage;
        fields >> code >> name >> usage;
        bool mod = usage[0] == 'm';
        keys[code] = {name, mod, static_cast<unsigned>(std::stoul(mod ? usage.substr(1) : usage, nullptr, 16))};
    }
    return keys;
}

std::string Hex(const uint8_t* f, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02X", f[i]);
        s += (i ? " " : "") + std::string(b);
    }
    return s;
}

TEST(KeyTranslationTest, EveryCodeGivesItsUsageNameAndRelease) {
    std::map<int, Expect> expected = ExpectedKeys();
    ASSERT_EQ(expected.size(), 162u);
    inputevent_ in;
    for (int code = 0; code <= 195; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        uint8_t frame[11] = {0, 0, 0, 0x00, 0, 0x77, 0, 0, 0, 0, 0};
        char name[32] = "untouched";
        int down = in.OnKeyDown(code, frame, 0, 0, name);
        EXPECT_EQ(frame[0], 0x57);  // the header is written for every call
        EXPECT_EQ(frame[2], 0x01);
        auto it = expected.find(code);
        if (it == expected.end()) {
            EXPECT_EQ(down, 0);
            EXPECT_STREQ(name, "untouched");
            EXPECT_EQ(frame[5], 0x77);
            EXPECT_EQ(in.OnKeyUp(code, frame, 0), 0);
            EXPECT_EQ(frame[5], 0x77);
            continue;
        }
        const Expect& e = it->second;
        EXPECT_EQ(down, 11);
        EXPECT_EQ(name, e.name);
        if (e.modifier) {
            EXPECT_EQ(frame[3], e.value);
            EXPECT_EQ(frame[5], 0x77);  // modifiers never touch the key slot
            EXPECT_EQ(in.OnKeyUp(code, frame, 0), 11);
            EXPECT_EQ(frame[3], 0);
        } else {
            EXPECT_EQ(frame[5], e.value);
            EXPECT_EQ(frame[3], 0);
            // Every translated key's release empties the slot: nothing stays
            // held on the source computer (also F14..F24 and the media keys).
            EXPECT_EQ(in.OnKeyUp(code, frame, 0), 11);
            EXPECT_EQ(frame[5], 0);
        }
    }
}

TEST(KeyTranslationTest, FramesOfHeldModifiersAndLockStates) {
    inputevent_ in;
    uint8_t f[11] = {0};
    char name[32];
    in.OnKeyDown(KEY_LEFTSHIFT, f, 0, 0, name);
    in.OnKeyDown(KEY_A, f, 0, 0, name);
    EXPECT_EQ(Hex(f, 11), "57 AB 01 02 00 04 00 00 00 00 00");
    in.OnKeyUp(KEY_A, f, 0);
    EXPECT_EQ(Hex(f, 11), "57 AB 01 02 00 00 00 00 00 00 00");
    in.OnKeyUp(KEY_LEFTSHIFT, f, 0);
    EXPECT_EQ(Hex(f, 11), "57 AB 01 00 00 00 00 00 00 00 00");

    in.OnKeyDown(KEY_A, f, 0, 0, name);
    in.OnKeyDown(KEY_B, f, 0, 0, name);
    in.OnKeyUp(KEY_A, f, 0);
    EXPECT_EQ(f[5], 0);  // the release ends the report of the key pressed last

    in.OnKeyDown(KEY_RIGHTMETA, f, 0, 0, name);
    in.OnKeyDown(KEY_LEFTMETA, f, 0, 0, name);
    in.OnKeyUp(KEY_RIGHTMETA, f, 0);
    EXPECT_EQ(f[3], 0x08);

    uint8_t caps = in.capsLockOn, num = in.numLockOn;
    in.OnKeyDown(KEY_CAPSLOCK, f, 0, 0, name);
    EXPECT_NE(in.capsLockOn, caps);
    in.OnKeyUp(KEY_CAPSLOCK, f, 0);
    EXPECT_NE(in.capsLockOn, caps);
    in.OnKeyDown(KEY_CAPSLOCK, f, 0, 0, name);
    EXPECT_EQ(in.capsLockOn, caps);
    in.OnKeyDown(KEY_NUMLOCK, f, 0, 0, name);
    EXPECT_NE(in.numLockOn, num);
}

TEST(KeyTranslationTest, HotkeyTextOfAFrame) {
    struct Row {
        uint8_t mod;
        uint8_t usage;
        const char* text;
    } rows[] = {
        {0x01, 0x3A, "LEFTCTRL+F1"}, {0x10, 0x3A, "LEFTCTRL+F1"}, {0x02, 0x04, "LEFTSHIFT+A"},
        {0x20, 0x04, "LEFTSHIFT+A"}, {0x03, 0x04, "LEFTCTRL+LEFTSHIFT+A"}, {0x30, 0x04, "LEFTCTRL+LEFTSHIFT+A"},
        {0x04, 0x3B, "LEFTALT+F2"}, {0x40, 0x3B, "LEFTALT+F2"}, {0x05, 0x3A, "LEFTCTRL+LEFTALT+F1"},
        {0x50, 0x3A, "LEFTCTRL+LEFTALT+F1"}, {0x06, 0x28, "LEFTSHIFT+LEFTALT+ENTER"},
        {0x60, 0x28, "LEFTSHIFT+LEFTALT+ENTER"}, {0x08, 0x0F, "WIN+L"}, {0x10, 0x00, "LEFTCTRL+"},
        {0x07, 0x3A, "F1"}, {0x11, 0x3A, "F1"}, {0x80, 0x3A, "F1"}, {0x09, 0x3A, "F1"}, {0x00, 0x68, ""},
        {0x01, 0x64, "LEFTCTRL+"}, {0x01, 0x32, "LEFTCTRL+"}, {0x01, 0x65, "LEFTCTRL+COMPOSE"},
        {0x00, 0x53, "NMLK"}, {0x00, 0x47, "SCRLK"}, {0x00, 0x4B, "PGUP"}, {0x00, 0x63, "KPDOT"},
    };
    for (const Row& row : rows) {
        uint8_t f[11] = {0x57, 0xAB, 0x01, row.mod, 0, row.usage};
        char text[64] = {0};
        inputevent_::GetChar(f, text);
        EXPECT_STREQ(text, row.text) << std::hex << int(row.mod) << " " << int(row.usage);
    }
}

TEST(KeyTranslationTest, HotkeyEntryMatchesWholeUpToItsColon) {
    EXPECT_TRUE(HotkeyMatches("LEFTCTRL+F1", "LEFTCTRL+F1"));
    EXPECT_TRUE(HotkeyMatches("LEFTCTRL+F1:scene 3", "LEFTCTRL+F1"));
    EXPECT_FALSE(HotkeyMatches("LEFTCTRL+F1:scene 3", "LEFTCTRL+F10"));
    EXPECT_FALSE(HotkeyMatches("LEFTCTRL+F1", "LEFTCTRL+F10"));
    EXPECT_FALSE(HotkeyMatches(":x", ""));
}

}  // namespace
}  // namespace kestrow
