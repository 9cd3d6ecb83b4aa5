#include "frame_stamps.h"

#include <mutex>

#include "sim_registers.h"

namespace platform {

namespace {

std::mutex g_stampMutex;
std::function<int(uint32_t)> g_hook;
uint32_t g_stamped = 0;
unsigned g_next = 0;

}  // namespace

void SetFrameStampHook(std::function<int(uint32_t)> hook) {
    std::lock_guard<std::mutex> lock(g_stampMutex);
    g_hook = std::move(hook);
    g_stamped = 0;
}

void StampCapturedFrame(uint32_t lumaPhysAddr) {
    std::lock_guard<std::mutex> lock(g_stampMutex);
    const uint32_t n = g_stamped++;
    const int low = g_hook ? g_hook(n) : static_cast<int>(n % 60);
    if (low < 0) return;
    PresetRegister(kFrameStampRegisters[g_next], (lumaPhysAddr & 0xFFFFFF00u) | (static_cast<uint32_t>(low) & 0xFF));
    g_next = (g_next + 1) % 7;
}

}  // namespace platform
