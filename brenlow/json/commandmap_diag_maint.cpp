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

// The board wires every pin of every group as GPIO.
const uint8_t kPinsOffered[box::kGpioGroups] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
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
    const box::GpioOutcome outcome = box::RunGpioRequest(value, kPinsOffered, {SAMPLE_SYS_SetReg, SAMPLE_SYS_GetReg});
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

    const bool saved = config->SaveConfig(false);
    if (changed) {
        std::string output;
        LinuxShell("killall corvale", output);
    }
    g_shell.gb_master = config->GetConfig(SoftwareConfig::kTickModule) == "master" ? 1 : 0;
    AckSaved(saved, function_.c_str());
    return true;
}
