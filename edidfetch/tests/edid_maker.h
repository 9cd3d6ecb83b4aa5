#pragma once

// EDIDs of made-up monitors for the reader's tests: a 1920x1080 display
// whose base block prefers 1080p60, with CTA-861 extension blocks.

#include <cstdint>
#include <string>
#include <vector>

namespace edid_test {

using Bytes = std::vector<uint8_t>;

inline void FixChecksum(Bytes& edid, size_t block) {
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + edid[block * 128 + i]);
    edid[block * 128 + 127] = static_cast<uint8_t>(0x100 - sum);
}

inline void Put(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) b[at++] = v;
}

// The base block; `extensions` goes to byte 126 as it is.
inline Bytes BaseBlock(uint8_t extensions) {
    Bytes b(128, 0);
    Put(b, 0, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    Put(b, 8, {0x52, 0x74, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20});  // "TST", product, serial, week, 2022
    Put(b, 18, {0x01, 0x03, 0x80, 0x35, 0x1E, 0x78, 0x0E});                    // 1.3, digital, 53x30 cm, gamma 2.2, sRGB
    Put(b, 25, {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54});  // colour points
    Put(b, 35, {0x21, 0x08, 0x00});                                            // 640x480, 800x600, 1024x768 at 60
    Put(b, 38, {0xD1, 0xC0, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01});
    // Preferred: 1920x1080 at 60 Hz, 148.5 MHz.
    Put(b, 54, {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0x13, 0x2B, 0x21, 0x00, 0x00,
                0x1E});
    // Range limits: 56-76 Hz, 30-83 kHz, 150 MHz.
    Put(b, 72, {0x00, 0x00, 0x00, 0xFD, 0x00, 0x38, 0x4C, 0x1E, 0x53, 0x0F, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20,
                0x20});
    Put(b, 90, {0x00, 0x00, 0x00, 0xFC, 0x00, 'B', 'O', 'X', ' ', 'T', 'E', 'S', 'T', 0x0A, 0x20, 0x20, 0x20, 0x20});
    Put(b, 108, {0x00, 0x00, 0x00, 0x10, 0x00});
    b[126] = extensions;
    FixChecksum(b, 0);
    return b;
}

// A CTA-861 extension whose video data block lists `vics` (the first one
// native), with a video capability block (RGB quantization selectable).
inline Bytes CtaBlock(const Bytes& vics) {
    Bytes b(128, 0);
    b[0] = 0x02;
    b[1] = 0x03;
    b[3] = 0x81;  // underscanned, one native detailed mode
    size_t at = 4;
    b[at++] = static_cast<uint8_t>(0x40 | vics.size());
    for (size_t i = 0; i < vics.size(); ++i) b[at++] = static_cast<uint8_t>(i == 0 ? vics[i] | 0x80 : vics[i]);
    Put(b, at, {0xE2, 0x00, 0x4A});
    b[2] = static_cast<uint8_t>(at + 3);
    FixChecksum(b, 0);
    return b;
}

// A monitor with `extensions` CTA blocks (each listing other modes), all
// checksums right.
inline Bytes MonitorEdid(uint8_t extensions) {
    Bytes edid = BaseBlock(extensions);
    const Bytes lists[] = {{16, 4, 3, 1}, {31, 19, 2}, {34, 33, 32, 5}, {17, 18}};
    for (uint8_t k = 0; k < extensions; ++k) {
        Bytes block = CtaBlock(lists[k % 4]);
        edid.insert(edid.end(), block.begin(), block.end());
    }
    return edid;
}

inline std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace edid_test
