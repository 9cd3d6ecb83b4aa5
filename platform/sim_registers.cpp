#include "sim_registers.h"

#include "board.h"
#include "box_root.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<uint32_t, uint32_t> g_registers;
std::vector<platform::RegisterAccess> g_trace;

// A program that bit-bangs pins every frame (the clock DAC) writes for as
// long as it runs: the trace and the log keep the recent past only.
constexpr size_t kTraceLimit = 1u << 20;
constexpr long kLogLimit = 16L << 20;

void AppendLog(uint32_t addr, uint32_t value) {
    box::MakeBoxDirs("/.box");
    std::string path = box::HostPath("/.box/registers.log");
    if (FILE* log = std::fopen(path.c_str(), "a")) {
        std::fprintf(log, "W 0x%08x 0x%08x\n", addr, value);
        bool full = std::ftell(log) > kLogLimit;
        std::fclose(log);
        if (full) std::rename(path.c_str(), (path + ".1").c_str());
    }
}

void Traced(char op, uint32_t addr, uint32_t value) {
    if (g_trace.size() >= kTraceLimit) g_trace.erase(g_trace.begin(), g_trace.begin() + kTraceLimit / 2);
    g_trace.push_back({op, addr, value});
}

}  // namespace

int SAMPLE_SYS_SetReg(unsigned int addr, unsigned int value) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_registers[addr] = value;
        Traced('W', addr, value);
        AppendLog(addr, value);
    }
    // Device models on the pins (the board description attaches them).
    platform::BoardRegisterWritten(addr, value);
    return 0;
}

int SAMPLE_SYS_GetReg(unsigned int addr, unsigned int* value) {
    if (value == nullptr) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_registers.find(addr);
    *value = it == g_registers.end() ? 0 : it->second;
    Traced('R', addr, *value);
    return 0;
}

int Hi_SetReg(unsigned int addr, unsigned int value) { return SAMPLE_SYS_SetReg(addr, value); }
int Hi_GetReg(unsigned int addr, unsigned int* value) { return SAMPLE_SYS_GetReg(addr, value); }

namespace platform {

std::vector<RegisterAccess> RegisterTrace() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_trace;
}

void ClearRegisters() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registers.clear();
    g_trace.clear();
}

void PresetRegister(uint32_t addr, uint32_t value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registers[addr] = value;
}

uint32_t PeekRegister(uint32_t addr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_registers.find(addr);
    return it == g_registers.end() ? 0 : it->second;
}

}  // namespace platform
