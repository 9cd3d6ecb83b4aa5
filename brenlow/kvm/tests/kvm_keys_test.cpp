// Key texts of keyboard reports, as hotkeys and login typing see them.

#include "kvm/kvm_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct KeyCase {
    unsigned modifier;
    unsigned usage;
    char lock;
    const char* text;
};

std::string Decode(const KeyCase& c) {
    char report[12] = {0x57, static_cast<char>(0xAB), 0x01, static_cast<char>(c.modifier), 0,
                       static_cast<char>(c.usage), 0x11, 0x12, 0, 0, 0, c.lock};
    std::string text = "left over";
    KeyToStr(report, text, c.lock);
    return text;
}

TEST(KeyToStr, ModifiersLockAndUsageGiveTheSeatsKeyTexts) {
    const KeyCase cases[] = {
        // Shift xor Caps Lock decides letters; Shift alone decides symbols.
        {0x02, 4, 1, "a"},
        {0x02, 4, 0, "A"},
        {0x20, 29, 0, "Z"},
        {0x00, 4, 1, "A"},
        {0x00, 4, 0, "a"},
        {0x02, 30, 0, "!"},
        {0x02, 30, 1, "!"},
        {0x00, 39, 0, "0"},
        {0x20, 39, 0, ")"},
        {0x02, 49, 0, "|"},
        {0x00, 49, 0, "\\"},
        {0x02, 52, 0, "\""},
        {0x00, 52, 0, "'"},
        {0x02, 56, 0, "?"},
        {0x02, 45, 0, "_"},
        // Left Ctrl or left Alt alone: a prefix, plain symbols, Caps Lock
        // only for letters.
        {0x01, 4, 0, "ctrl+a"},
        {0x01, 4, 1, "ctrl+A"},
        {0x01, 30, 0, "ctrl+1"},
        {0x04, 30, 1, "alt+1"},
        {0x04, 58, 0, "alt+F1"},
        {0x01, 0, 0, "CTRL"},
        {0x04, 0, 1, "ALT"},
        // Other combinations have no prefix.
        {0x05, 4, 0, "a"},
        {0x10, 4, 0, "a"},
        {0x03, 30, 0, "!"},
        {0x08, 4, 0, "a"},
        // Named keys, the same in every case.
        {0x02, 40, 1, "ENTER"},
        {0x00, 41, 0, "ESC"},
        {0x00, 42, 0, "BACKSPACE"},
        {0x00, 43, 0, "TAB"},
        {0x00, 44, 0, "SPACE"},
        {0x00, 57, 0, "CAPSLOCK"},
        {0x00, 69, 0, "F12"},
        {0x00, 70, 0, "SYSRQ"},
        {0x00, 74, 0, "HOME"},
        {0x00, 78, 0, "PGDN"},
        {0x00, 82, 0, "UP"},
        {0x00, 83, 0, "NMLK"},
        {0x00, 84, 0, "/"},
        {0x00, 87, 0, "+"},
        {0x00, 88, 0, "KPENTER"},
        {0x00, 89, 0, "KP1"},
        {0x00, 97, 0, "KP9"},
        {0x00, 98, 0, "KP0"},
        {0x00, 99, 0, "."},
        {0x00, 101, 0, "COMPOSE"},
        // Codes that name nothing.
        {0x00, 0, 0, ""},
        {0x00, 1, 0, ""},
        {0x00, 3, 0, ""},
        {0x00, 50, 0, ""},
        {0x02, 50, 0, ""},
        {0x00, 100, 0, ""},
        {0x00, 102, 0, ""},
        {0x00, 255, 0, ""},
        {0x01, 100, 0, "CTRL"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(Decode(c), c.text) << "modifier 0x" << std::hex << c.modifier << std::dec << " usage " << c.usage
                                     << " lock " << static_cast<int>(c.lock);
    }
}

}  // namespace
