#include "audio_g711.h"

#include <mutex>

unsigned char linear_to_alaw[16384];
short decode_alaw_table[256];

namespace {

std::once_flag g_built;

// The value an A-law code stands for (even bits inverted by 0x55).
int AlawExpand(unsigned char code) {
    const int x = code ^ 0x55;
    const int seg = (x >> 4) & 0x7;
    const int mant = x & 0xF;
    const int magnitude = seg > 0 ? (2 * mant + 33) << (seg + 2) : 16 * mant + 8;
    return (x & 0x80) ? magnitude : -magnitude;
}

void Build() {
    for (int b = 0; b < 256; ++b) decode_alaw_table[b] = static_cast<short>(AlawExpand(static_cast<unsigned char>(b)));

    // Codes of rising positive value are i ^ 0xD5; the decision level
    // between two neighbours lies halfway, in 14-bit units. A negative
    // input of the same magnitude takes the code with the sign bit cleared.
    const int mask = 0xD5;
    linear_to_alaw[8192] = static_cast<unsigned char>(mask);
    int j = 1;
    for (int i = 0; i < 127; ++i) {
        const int v1 = AlawExpand(static_cast<unsigned char>(i ^ mask));
        const int v2 = AlawExpand(static_cast<unsigned char>((i + 1) ^ mask));
        const int v = (v1 + v2 + 4) >> 3;
        for (; j < v && j < 8192; ++j) {
            linear_to_alaw[8192 + j] = static_cast<unsigned char>(i ^ mask);
            linear_to_alaw[8192 - j] = static_cast<unsigned char>(i ^ (mask ^ 0x80));
        }
    }
    for (; j < 8192; ++j) {
        linear_to_alaw[8192 + j] = 0xAA;
        linear_to_alaw[8192 - j] = 0x2A;
    }
    linear_to_alaw[0] = linear_to_alaw[1];
}

}  // namespace

void g711_init() { std::call_once(g_built, Build); }

void g711_encode(const short* samples, unsigned bytes, unsigned char* out) {
    g711_init();
    const unsigned n = bytes / 2;
    for (unsigned k = 0; k < n; ++k) out[k] = linear_to_alaw[(samples[k] + 32768) >> 2];
}

void g711_decode(const unsigned char* alaw, int count, short* out) {
    g711_init();
    for (int k = 0; k < count; ++k) out[k] = decode_alaw_table[alaw[k]];
}
