#include "sim_registers.h"

#include "board.h"
#include "box_root.h"

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::map<uint32_t, uint32_t> g_registers;
std::deque<platform::RegisterAccess> g_trace;

// A program that bit-bangs pins every frame (the clock DAC) writes for as
// long as it runs: the trace and the log keep the recent past only.
constexpr size_t kTraceLimit = 1u << 20;
constexpr long kLogLimit = 16L << 20;

// The log of writes, kept open between writes: a register write is on the
// path of timing datagrams and must not cost a file open. It has its own
// lock, so that readers of the register file never wait for the disk. A
// different root (another test), a removed file or a rotated log opens it
// again.
std::mutex g_logMutex;
FILE* g_log = nullptr;
std::string g_logPath;

void AppendLog(uint32_t addr, uint32_t value) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::string path = box::HostPath("/.box/registers.log");
    struct stat st;
    // A root removed and made again under the same name needs a new file.
    if (g_log != nullptr && (path != g_logPath || fstat(fileno(g_log), &st) != 0 || st.st_nlink == 0)) {
        std::fclose(g_log);
        g_log = nullptr;
    }
    if (g_log == nullptr) {
        if (box::MakeStateDirs("/.box") != 0) return;
        g_log = std::fopen(path.c_str(), "a");
        if (g_log == nullptr) return;
        g_logPath = path;
    }
    std::fprintf(g_log, "W 0x%08x 0x%08x\n", addr, value);
    // Whole lines at once, for whoever reads the log while the program runs.
    std::fflush(g_log);
    if (std::ftell(g_log) > kLogLimit) {
        std::fclose(g_log);
        g_log = nullptr;
        std::rename(path.c_str(), (path + ".1").c_str());
    }
}

void Traced(char op, uint32_t addr, uint32_t value) {
    // One entry out for each in once full: no pause to trim a large block.
    if (g_trace.size() >= kTraceLimit) g_trace.pop_front();
    g_trace.push_back({op, addr, value});
}

}  // namespace

int SAMPLE_SYS_SetReg(unsigned int addr, unsigned int value) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_registers[addr] = value;
        Traced('W', addr, value);
    }
    AppendLog(addr, value);
    // Device models on the pins (the board description attaches them).
    platform::BoardRegisterWritten(addr, value);
    return 0;
}

int SAMPLE_SYS_GetReg(unsigned int addr, unsigned int* value) {
    if (value == nullptr) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_registers.find(addr);
    *value = it == g_registers.end() ? 0 : it->second;
    // Lines a device drives read as their levels, not as last written.
    platform::BoardRegisterRead(addr, value);
    Traced('R', addr, *value);
    return 0;
}

int Hi_SetReg(unsigned int addr, unsigned int value) { return SAMPLE_SYS_SetReg(addr, value); }
int Hi_GetReg(unsigned int addr, unsigned int* value) { return SAMPLE_SYS_GetReg(addr, value); }

namespace platform {

std::vector<RegisterAccess> RegisterTrace() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::vector<RegisterAccess>(g_trace.begin(), g_trace.end());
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
