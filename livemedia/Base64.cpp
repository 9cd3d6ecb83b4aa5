#include "Base64.h"

#include "base64.h"

// The framework's name for the one Base64 of the programs.
std::string base64Encode(const unsigned char* data, unsigned size) { return base64_encode(data, size); }

size_t base64DecodeSome(const char* in, size_t inSize, std::string& out) {
    // Characters outside the alphabet (line breaks a client may insert) are
    // skipped; only whole groups of four are decoded, the rest waits.
    // The pad counts as 64 inside a group.
    auto value = [](char c) -> int { return c == '=' ? 64 : base64_sextet(static_cast<unsigned char>(c)); };
    int quad[4];
    int have = 0;
    size_t groupStart = 0;
    size_t i = 0;
    for (; i < inSize; ++i) {
        int v = value(in[i]);
        if (v < 0) {
            if (have == 0) groupStart = i + 1;
            continue;
        }
        if (have == 0) groupStart = i;
        quad[have++] = v;
        if (have < 4) continue;
        have = 0;
        groupStart = i + 1;
        if (quad[0] == 64 || quad[1] == 64) continue;  // malformed group: nothing to take from it
        unsigned bits = (static_cast<unsigned>(quad[0]) << 18) | (static_cast<unsigned>(quad[1]) << 12) |
                        (static_cast<unsigned>(quad[2] & 63) << 6) | static_cast<unsigned>(quad[3] & 63);
        out += static_cast<char>(bits >> 16);
        if (quad[2] != 64) out += static_cast<char>(bits >> 8);
        if (quad[2] != 64 && quad[3] != 64) out += static_cast<char>(bits);
    }
    return have == 0 ? inSize : groupStart;
}
