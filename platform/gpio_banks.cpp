#include "gpio_banks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "box_root.h"

namespace platform {

namespace {

struct Bank {
    uint32_t dir = 0;
    uint32_t data = 0;
};

std::mutex g_mutex;
std::map<uint32_t, Bank> g_banks;
std::string g_root;
bool g_checked = false;
bool g_enabled = false;

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

uint32_t BankOf(uint32_t addr) {
    if (addr >= 0x11090000 && addr < 0x110B0000) return addr & ~0xFFFu;
    return addr & ~0xFFFFu;
}

std::string StatePath(uint32_t bank) {
    char name[48];
    std::snprintf(name, sizeof name, "/.box/gpio/0x%08x", bank);
    return name;
}

std::string ReadBoardText() {
    std::string text;
    if (box::Root() == "/") return text;
    FILE* f = std::fopen(box::HostPath("/.box/board.json").c_str(), "rb");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    std::fclose(f);
    return text;
}

// With g_mutex held: whether the board description attaches the banks,
// looked up once per root (bit-banging programs write many times a frame).
bool EnabledLocked() {
    const std::string root = box::Root();
    if (root != g_root) {
        g_banks.clear();
        g_root = root;
        g_checked = false;
    }
    if (!g_checked) {
        g_checked = true;
        g_enabled = false;
        if (cJSON* desc = cJSON_Parse(ReadBoardText().c_str())) {
            g_enabled = cJSON_GetObjectItemCaseSensitive(desc, "gpio_inputs") != nullptr;
            cJSON_Delete(desc);
        }
    }
    return g_enabled;
}

// Loads the bank from its file the first time this process touches it under
// this root, so two processes of one root share the pins.
Bank& BankLocked(uint32_t bank) {
    const std::string root = box::Root();
    auto it = g_banks.find(bank);
    if (it != g_banks.end()) return it->second;
    Bank& b = g_banks[bank];
    if (root == "/") return b;
    if (FILE* f = std::fopen(box::HostPath(StatePath(bank)).c_str(), "r")) {
        unsigned dir = 0, data = 0;
        if (std::fscanf(f, "dir 0x%x data 0x%x", &dir, &data) == 2) {
            b.dir = dir;
            b.data = data;
        }
        std::fclose(f);
    }
    return b;
}

void SaveLocked(uint32_t bank, const Bank& b, uint32_t oldData) {
    if (box::Root() == "/") return;
    if (box::MakeStateDirs("/.box/gpio") != 0) return;
    std::string path = box::HostPath(StatePath(bank));
    std::string temp = path + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "dir 0x%08x data 0x%08x\n", b.dir, b.data);
        std::fclose(f);
        std::rename(temp.c_str(), path.c_str());
    }
    uint32_t changed = oldData ^ b.data;
    if (!changed) return;
    if (FILE* log = std::fopen(box::HostPath("/.box/gpio.log").c_str(), "a")) {
        int64_t now = MonotonicNs();
        for (int pin = 0; pin < 32; ++pin)
            if (changed & (1u << pin))
                std::fprintf(log, "0x%08x %d %d %lld\n", bank, pin, (b.data >> pin) & 1, static_cast<long long>(now));
        std::fclose(log);
    }
}

// The mask of input pins held high by the board description.
uint32_t InputLevels(uint32_t bank) {
    uint32_t levels = 0;
    cJSON* root = cJSON_Parse(ReadBoardText().c_str());
    if (!root) return 0;
    const cJSON* inputs = cJSON_GetObjectItemCaseSensitive(root, "gpio_inputs");
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, inputs) {
        if (!item->string || std::strtoul(item->string, nullptr, 0) != bank) continue;
        if (cJSON_IsNumber(item)) levels = static_cast<uint32_t>(item->valuedouble);
        else if (cJSON_IsString(item) && item->valuestring) levels = static_cast<uint32_t>(std::strtoul(item->valuestring, nullptr, 0));
    }
    cJSON_Delete(root);
    return levels;
}

}  // namespace

bool IsGpioBankAddress(uint32_t addr) {
    if (addr >= 0x12150000 && addr < 0x122D0000) return true;
    if (addr >= 0x11090000 && addr < 0x110B0000) return true;
    if (addr >= 0x20140000 && addr < 0x20200000) return true;
    return false;
}

void GpioRegisterWritten(uint32_t addr, uint32_t value) {
    if (!IsGpioBankAddress(addr)) return;
    uint32_t offset = addr & 0xFFF;
    if (offset != 0x400 && offset > 0x3FC) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!EnabledLocked()) return;
    uint32_t bank = BankOf(addr);
    Bank& b = BankLocked(bank);
    uint32_t oldData = b.data;
    if (offset == 0x400) {
        b.dir = value & 0xFF;
    } else {
        uint32_t mask = (offset >> 2) & 0xFF;
        b.data = (b.data & ~mask) | (value & mask);
    }
    SaveLocked(bank, b, oldData);
}

void GpioRegisterRead(uint32_t addr, uint32_t* value) {
    if (!value || !IsGpioBankAddress(addr)) return;
    uint32_t offset = addr & 0xFFF;
    if (offset > 0x3FC) return;
    uint32_t mask = (offset >> 2) & 0xFF;
    uint32_t bank = BankOf(addr);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!EnabledLocked()) return;
    }
    uint32_t inputs = InputLevels(bank);
    std::lock_guard<std::mutex> lock(g_mutex);
    const Bank& b = BankLocked(bank);
    *value = ((b.dir & b.data) | (~b.dir & inputs)) & mask;
}

std::vector<GpioPinChange> GpioPinLog() {
    std::vector<GpioPinChange> changes;
    FILE* f = std::fopen(box::HostPath("/.box/gpio.log").c_str(), "r");
    if (!f) return changes;
    unsigned bank = 0;
    int pin = 0, level = 0;
    long long at = 0;
    while (std::fscanf(f, "0x%x %d %d %lld\n", &bank, &pin, &level, &at) == 4) changes.push_back({bank, pin, level, at});
    std::fclose(f);
    return changes;
}

int GpioPinLevel(uint32_t bank, int pin) {
    FILE* f = std::fopen(box::HostPath(StatePath(bank)).c_str(), "r");
    if (!f) return -1;
    unsigned dir = 0, data = 0;
    int level = -1;
    if (std::fscanf(f, "dir 0x%x data 0x%x", &dir, &data) == 2) level = (data >> pin) & 1;
    std::fclose(f);
    return level;
}

bool GpioPinIsOutput(uint32_t bank, int pin) {
    FILE* f = std::fopen(box::HostPath(StatePath(bank)).c_str(), "r");
    if (!f) return false;
    unsigned dir = 0, data = 0;
    bool out = std::fscanf(f, "dir 0x%x data 0x%x", &dir, &data) == 2 && ((dir >> pin) & 1);
    std::fclose(f);
    return out;
}

void ResetGpioBanks() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_banks.clear();
    g_checked = false;
}

}  // namespace platform
