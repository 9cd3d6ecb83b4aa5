#include "sim_registers.h"

#include "box_root.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<uint32_t, uint32_t> g_registers;
std::vector<platform::RegisterAccess> g_trace;

void AppendLog(uint32_t addr, uint32_t value) {
    box::MakeBoxDirs("/.box");
    if (FILE* log = std::fopen(box::HostPath("/.box/registers.log").c_str(), "a")) {
        std::fprintf(log, "W 0x%08x 0x%08x\n", addr, value);
        std::fclose(log);
    }
}

}  // namespace

int SAMPLE_SYS_SetReg(unsigned int addr, unsigned int value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registers[addr] = value;
    g_trace.push_back({'W', addr, value});
    AppendLog(addr, value);
    return 0;
}

int SAMPLE_SYS_GetReg(unsigned int addr, unsigned int* value) {
    if (value == nullptr) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_registers.find(addr);
    *value = it == g_registers.end() ? 0 : it->second;
    g_trace.push_back({'R', addr, *value});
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
