#include "audio_g711.h"

#include <mutex>

namespace {

short g_decode[256];
unsigned char g_encode[16384];
std::once_flag g_once;

// Decoded value of an A-law code (ITU-T G.711, even bits inverted by 0x55).
short AlawToLinear(unsigned char code) {
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    int seg = (code & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return static_cast<short>((code & 0x80) ? t : -t);
}

void Build() {
    for (int i = 0; i < 256; ++i) g_decode[i] = AlawToLinear(static_cast<unsigned char>(i));
    // Positive codes in rising order of their values: sign bit set (XOR
    // 0xD5 convention), magnitude 0..127.
    unsigned char codes[128];
    for (int m = 0; m < 128; ++m) codes[m] = static_cast<unsigned char>(m ^ 0xD5);
    // The 14-bit input is the sample >> 2, offset by 8192; work in 14-bit
    // magnitudes (decoded values are 16-bit, hence >> 3 with the halving of
    // the decision level).
    for (int x = 0; x < 8192; ++x) {
        int m = 0;
        while (m < 127) {
            int level = (g_decode[codes[m]] + g_decode[codes[m + 1]] + 4) >> 3;
            if (x < level) break;
            ++m;
        }
        g_encode[8192 + x] = codes[m];
        // Negative input of the same magnitude: the same code with the sign
        // bit cleared.
        if (x > 0) g_encode[8192 - x] = static_cast<unsigned char>(codes[m] & 0x7F);
    }
    g_encode[0] = g_encode[1];
}

}  // namespace

void g711_init() { std::call_once(g_once, Build); }

void g711_encode(const short* samples, int bytes, unsigned char* out) {
    g711_init();
    for (int i = 0; i < bytes / 2; ++i) out[i] = g_encode[(samples[i] + 32768) >> 2];
}

int g711_decode(unsigned char code) {
    g711_init();
    return g_decode[code];
}
