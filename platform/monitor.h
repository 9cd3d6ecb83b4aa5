#pragma once

// The stand-in monitor: what a display device shows now, composed from its
// layers and channels (and the framebuffer layer bound to it).
//
// A person can ask for a picture while a program runs by creating the file
// <root>/.box/monitor<dev>.request; at the next vertical sync the screen is
// written to <root>/.box/monitor<dev>.png and the request file removed.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Screen {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;    // width x height
    std::vector<uint8_t> chroma;  // V,U pairs, width bytes x height / 2 rows
    uint8_t Y(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
    uint8_t V(int x, int y) const { return chroma[static_cast<size_t>(y / 2) * width + (x & ~1)]; }
    uint8_t U(int x, int y) const { return chroma[static_cast<size_t>(y / 2) * width + (x & ~1) + 1]; }
};

// False when the device is not enabled.
bool CaptureScreen(int dev, Screen* screen);

// Writes the screen as PNG (".ppm" paths: binary PPM) at a box path under
// the root; 0 or -1.
int WriteScreenImage(int dev, const std::string& boxPath);
int WriteScreenFile(const Screen& screen, const std::string& boxPath);

}  // namespace platform
