// Maintenance commands of the JSON dialect: removing a data file, a
// read-modify-write of one SoC register, one GPIO pin read or driven, and
// the frame-clock role of the box.

#define LOG_TAG "COMMAND_JSON"

#include "json/commandmap.h"
#include "commandmap_values.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "box_root.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "gpio_request.h"
#include "remove_file.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"

namespace {

// ---- registers and GPIO ----

// The SoC's register window; a register is one aligned 32-bit word in it.
constexpr uint32_t kRegWindowFirst = 0x10000000;
constexpr uint32_t kRegWindowLast = 0x1FFFFFFC;

// Per pin (group x 8 + bit): the multiplexing register's offset from
// kMuxCtrlBase and the value that makes the pin a GPIO.
const box::GpioMux g_muxctrl_reg[box::kGpioGroups * box::kGpioBits] = {
    {0x1D4, 0}, {0x1D8, 0}, {0x1DC, 0}, {0x1E0, 0}, {0x1E4, 0}, {0x1E8, 0}, {0x1EC, 0}, {0x1F0, 0},  // 0
    {0x004, 1}, {0x008, 1}, {0x00C, 1}, {0x010, 1}, {0x014, 1}, {0x018, 1}, {0x01C, 1}, {0x020, 1},  // 1
    {0x028, 1}, {0x02C, 1}, {0x030, 1}, {0x034, 1}, {0x038, 1}, {0x03C, 1}, {0x040, 1}, {0x044, 1},  // 2
    {0x050, 1}, {0x054, 1}, {0x058, 1}, {0x05C, 1}, {0x060, 1}, {0x064, 1}, {0x068, 1}, {0x06C, 1},  // 3
    {0x074, 1}, {0x078, 1}, {0x07C, 1}, {0x080, 1}, {0x084, 1}, {0x088, 1}, {0x08C, 1}, {0x090, 1},  // 4
    {0x09C, 1}, {0x0A0, 1}, {0x0A4, 1}, {0x0A8, 1}, {0x0AC, 1}, {0x0B0, 1}, {0x0B4, 1}, {0x0B8, 1},  // 5
    {0x0C0, 1}, {0x0C4, 1}, {0x0C8, 1}, {0x0CC, 1}, {0x0D0, 1}, {0x0D4, 1}, {0x0D8, 1}, {0x0DC, 1},  // 6
    {0x0E8, 1}, {0x0EC, 1}, {0x0F0, 1}, {0x0F4, 1}, {0x0F8, 1}, {0x0FC, 1}, {0x100, 1}, {0x104, 1},  // 7
    {0x10C, 1}, {0x110, 1}, {0x114, 1}, {0x118, 1}, {0x11C, 1}, {0x120, 1}, {0x124, 1}, {0x128, 1},  // 8
    {0x158, 0}, {0x15C, 0}, {0x160, 0}, {0x164, 0}, {0x168, 0}, {0x16C, 0}, {0x170, 0}, {0x174, 0},  // 9
    {0x178, 0}, {0x17C, 0}, {0x180, 0}, {0x184, 0}, {0x188, 0}, {0x18C, 0}, {0x190, 0}, {0x194, 0},  // 10
    {0x130, 0}, {0x134, 0}, {0x138, 0}, {0x13C, 0}, {0x140, 0}, {0x144, 0}, {0x148, 0}, {0x14C, 3},  // 11
    {0x1B4, 0}, {0x0E0, 0}, {0x0E4, 1}, {0x1B8, 0}, {0x1BC, 0}, {0x198, 0}, {0x19C, 0}, {0x1A0, 0},  // 12
    {0x148, 0}, {0x14C, 3}, {0x150, 0}, {0x2C0, 0}, {0x2C4, 0}, {0x2C8, 0}, {0x2CC, 0}, {0x1F4, 0},  // 13
    {0x2D4, 0}, {0x2D8, 0}, {0x2DC, 0}, {0x2E0, 0}, {0x2E4, 0}, {0x2E8, 0}, {0x2EC, 0}, {0x2F0, 0},  // 14
    {0x2F4, 0}, {0x2F8, 0}, {0x2FC, 0}, {0x300, 0}, {0x1C0, 1}, {0x1C4, 1}, {0x1C8, 1}, {0x108, 1},  // 15
    {0x220, 0}, {0x224, 0}, {0x228, 0}, {0x22C, 0}, {0x230, 0}, {0x234, 0}, {0x238, 0}, {0x23C, 0},  // 16
    {0x240, 0}, {0x244, 0}, {0x248, 0}, {0x24C, 0}, {0x250, 0}, {0x254, 0}, {0x258, 0}, {0x25C, 0},  // 17
    {0x1F8, 2}, {0x1FC, 2}, {0x200, 0}, {0x204, 0}, {0x208, 0}, {0x20C, 0}, {0x210, 0}, {0x214, 0},  // 18
    {0x274, 1}, {0x278, 1}, {0x280, 1}, {0x284, 1}, {0x288, 1}, {0x28C, 1}, {0x1CC, 0}, {0x1D0, 0},  // 19
    {0x000, 0}, {0x000, 0}, {0x000, 0}, {0x000, 0}, {0x000, 0}, {0x270, 0}, {0x12C, 0}, {0x154, 0},  // 20
    {0x000, 1}, {0x024, 1}, {0x048, 0}, {0x04C, 1}, {0x070, 1}, {0x094, 0}, {0x098, 1}, {0x0BC, 1},  // 21
    {0x290, 0}, {0x294, 0}, {0x298, 0}, {0x29C, 0}, {0x2A0, 0}, {0x2A4, 0}, {0x2A8, 0}, {0x2AC, 0},  // 22
    {0x2D0, 0}, {0x2B0, 0}, {0x2B4, 0}, {0x2B8, 0}, {0x2BC, 0}, {0x26C, 0}, {0x218, 0}, {0x21C, 0},  // 23
    {0x1A4, 0}, {0x1A8, 0}, {0x260, 0}, {0x264, 0}, {0x268, 0}, {0x27C, 1}, {0x000, 0}, {0x000, 0},  // 24
};

bool IsRegister(uint32_t address) {
    return address >= kRegWindowFirst && address <= kRegWindowLast && (address & 3u) == 0;
}

// ---- removeFile ----

// Data files by bare name, the program files nobody may remove this way,
// and where else a named file may lie (a relative name lies in the working
// folder).
const box::RemoveFileRules kRemoveRules = {
    {"media.json", "software.ini", "net.ini", "node_name", "quillon.ini", "venc.ini"},
    {"load", "dog.sh", "trellan", "brenlow"},
    {"/data", "/tmp"},
    true,
};

// ---- setCorvale ----

// "-1" is the stored "none" of the tick address; otherwise a dotted IPv4
// address, since the supervisor hands it to corvale on a command line.
bool IsTickAddress(const std::string& text) {
    if (text == "-1") return true;
    in_addr parsed;
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

bool CommandMap::RemoveFileHandler(cJSON* value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, "filename");
    if (!cJSON_IsString(item) || item->valuestring == nullptr) {
        ACK(kAckOk, function_.c_str());
        return true;
    }
    const std::string name = item->valuestring;
    std::string shown;
    const box::RemoveResult result = box::RemoveNamedFile(name, kRemoveRules, &shown);
    if (result == box::RemoveResult::kRefused) {
        log_w("Host want to remove [%s] was prevented.", name.c_str());
        AckCode(2);
        return true;
    }
    log_d("Host want to remove [%s]", shown.c_str());
    if (result == box::RemoveResult::kNotAFile)
        log_w("Host want to remove [%s]: a folder is not removed", name.c_str());
    else if (result == box::RemoveResult::kFailed)
        log_e("remove [%s] failed: %s", name.c_str(), strerror(errno));
    ACK(kAckOk, function_.c_str());
    return true;
}

bool CommandMap::OperateSysRegHandler(cJSON* value) {
    const char* name = function_.c_str();
    uint32_t address = 0;
    const cJSON* reg = cJSON_GetObjectItemCaseSensitive(value, "io_reg");
    if (cJSON_IsString(reg) && reg->valuestring && !box::ParseHex32(reg->valuestring, &address)) {
        log_e("%s->io_reg Invalid format", name);
        AckCode(0);
        return false;
    }

    const cJSON* io_value = cJSON_GetObjectItemCaseSensitive(value, "io_value");
    uint32_t word = 0;
    if (!cJSON_IsString(io_value) || io_value->valuestring == nullptr || !box::ParseHex32(io_value->valuestring, &word)) {
        log_e("%s->io_value Invalid format", name);
        AckCode(0);
        return false;
    }

    uint32_t mask = 0;
    const cJSON* io_mask = cJSON_GetObjectItemCaseSensitive(value, "io_mask");
    if (cJSON_IsString(io_mask) && io_mask->valuestring && !box::ParseHex32(io_mask->valuestring, &mask)) {
        log_e("%s->io_mask Invalid format", name);
        AckCode(0);
        return false;
    }

    if (address == 0) {
        ACK(kAckOk, name);
        return true;
    }
    // Outside the register window a physical address is memory (or
    // nothing), and a write there corrupts whatever lives in it.
    if (!IsRegister(address)) {
        log_e("%s->io_reg Invalid format", name);
        AckCode(0);
        return false;
    }

    unsigned old = 0;
    SAMPLE_SYS_GetReg(address, &old);
    log_d("reg(%x) old value: 0x%02x", address, old);
    uint32_t keep = mask != 0 ? (old & mask) : old;
    uint32_t now = word | keep;
    SAMPLE_SYS_SetReg(address, now);
    log_d("reg(%x) new value: 0x%02x", address, now);
    ACK(kAckOk, name);
    return true;
}

bool CommandMap::SetSysGPIOHandler(cJSON* value) {
    const box::GpioOutcome outcome = box::RunGpioRequest(value, g_muxctrl_reg, {SAMPLE_SYS_SetReg, SAMPLE_SYS_GetReg});
    if (!outcome.error.empty()) {
        log_e("%s%s", function_.c_str(), outcome.error.c_str());
        AckCode(1);
        return false;
    }
    if (outcome.read) LetMeTellYou(box::GpioValueReply(type_, function_, outcome).c_str());
    ACK(kAckOk, function_.c_str());
    return true;
}

bool CommandMap::SetCorvaleHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> config = Singleton<SoftwareConfig>::instance();
    bool changed = false;
    // Compares with the stored text, then stores; a refused store keeps the
    // change noticed, so corvale still restarts on what was asked.
    auto store = [&](SoftwareConfig::SW_CFG_ID_E id, const std::string& text, const char* what) {
        if (config->GetConfig(id) != text) changed = true;
        if (!config->SetConfig(id, text)) log_e("set corvale->%s set failed", what);
    };
    long number = 0;

    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, "auto");
    if (cJSON_IsBool(item)) store(SoftwareConfig::kTickAuto, cJSON_IsTrue(item) ? "1" : "0", "auto");

    item = cJSON_GetObjectItemCaseSensitive(value, "module");
    if (cJSON_IsString(item) && item->valuestring) {
        std::string module = item->valuestring;
        if (module == "master" || module == "slave")
            store(SoftwareConfig::kTickModule, module, "module");
        else
            log_e("corvale->module Invalid format");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "rate");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, 1, 1023, &number))
            store(SoftwareConfig::kTickRate, num2str(static_cast<int>(number)), "rate");
        else
            log_e("corvale->rate Invalid format");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "fine");
    if (cJSON_IsBool(item)) store(SoftwareConfig::kTickFine, cJSON_IsTrue(item) ? "1" : "0", "fine");

    item = cJSON_GetObjectItemCaseSensitive(value, "offset");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, -899, 899, &number))
            store(SoftwareConfig::kTickOffset, num2str(static_cast<int>(number)), "offset");
        else
            log_e("corvale->offset Invalid format");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "master_delay");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, -1, 16699, &number))
            store(SoftwareConfig::kTickMDelay, num2str(static_cast<int>(number)), "master_delay");
        else
            log_e("corvale->master_delay Invalid format");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "master_ip");
    if (cJSON_IsString(item) && item->valuestring) {
        if (IsTickAddress(item->valuestring))
            store(SoftwareConfig::kTickServerIp, item->valuestring, "master ip");
        else
            log_e("corvale->master_ip Invalid format");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "master_port");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, -1, 65535, &number))
            store(SoftwareConfig::kTickServerPort, num2str(static_cast<int>(number)), "master port");
        else
            log_e("corvale->master_port Invalid format");
    }

    config->SaveConfig(false);
    if (changed) {
        std::string output;
        LinuxShell("killall corvale", output);
    }
    gb_master = config->GetConfig(SoftwareConfig::kTickModule) == "master" ? 1 : 0;
    ACK(kAckOk, function_.c_str());
    return true;
}
