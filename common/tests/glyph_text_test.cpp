// Walking UTF-8 titles: the length of each character by its lead byte, up
// to the longest character a program takes, and broken characters taken a
// byte at a time.

#include "glyph_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(GlyphTextTest, CharacterLengthsAndCodePoints) {
    struct Row {
        std::string text;
        size_t maxLength;
        size_t length;
        uint32_t code;
    } rows[] = {
        {"A", 4, 1, 'A'},
        {"\xC3\xA9", 4, 2, 0xE9},
        {"\xE4\xB8\xAD", 4, 3, 0x4E2D},
        {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
        // A program that takes at most three bytes reads a four-byte
        // character's first three.
        {"\xF0\x9F\x98\x80", 3, 3, 0x07D8},
        // Cut off by the end, or interrupted by another character.
        {"\xE4\xB8", 4, 1, 0xE4},
        {"\xE4" "A" "\xAD", 4, 1, 0xE4},
        // A stray continuation byte is a character of its own.
        {"\x80", 4, 1, 0x80},
    };
    for (const Row& r : rows) {
        const auto* p = reinterpret_cast<const uint8_t*>(r.text.data());
        const size_t n = box::Utf8CharLength(p, r.text.size(), r.maxLength);
        EXPECT_EQ(n, r.length) << r.text;
        EXPECT_EQ(box::Utf8CodePoint(p, n), r.code) << r.text;
    }
    EXPECT_EQ(box::Utf8CharLength(nullptr, 0, 4), 0u);
}

}  // namespace
