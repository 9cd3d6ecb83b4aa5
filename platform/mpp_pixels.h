#pragma once

// Pixel work shared by the scaler, display, graphics engines and monitor.
// Pictures are semi-planar: a luma plane and a plane of interleaved chroma
// byte pairs (V then U) of half the rows (4:2:0) or all rows (4:2:2).

#include <cstdint>
#include <mutex>

namespace mpp {

struct Plane {
    uint8_t* data = nullptr;
    int stride = 0;  // bytes
    int width = 0;   // elements (bytes for luma, byte pairs for chroma)
    int height = 0;  // rows
};

// Bilinear scaling with centre-aligned sampling: equal sizes copy exactly and
// a 2:1 reduction averages each pair exactly.
void ScalePlane8(const Plane& src, const Plane& dst);
void ScalePlane16(const Plane& src, const Plane& dst);  // elements are byte pairs

// Rotation by quarter turns clockwise (1 = 90, 2 = 180, 3 = 270); dst has the
// rotated dimensions.
void RotatePlane8(const Plane& src, const Plane& dst, int quarter);
void RotatePlane16(const Plane& src, const Plane& dst, int quarter);

void FillPlane8(const Plane& dst, uint8_t value);
void FillPlane16(const Plane& dst, uint8_t first, uint8_t second);

struct Yuv {
    uint8_t y, u, v;
};
// The integer conversion the compositor uses for its colours.
Yuv RgbToYuv(int r, int g, int b);
// 0xRRGGBB.
Yuv RgbWordToYuv(uint32_t rgb);
void YuvToRgb(int y, int u, int v, uint8_t* r, uint8_t* g, uint8_t* b);

// Held by every engine while it reads or writes picture memory: the image
// engine's copies, the graphics engine's jobs and the display's composition.
// The display loop draws straight into the picture the display shows, so a
// write-back or a screen capture taken meanwhile would otherwise read a
// picture half old and half new. The display takes it under its own lock,
// the framebuffer's under it; no engine takes either while it holds this.
std::mutex& EngineMemoryMutex();

}  // namespace mpp
