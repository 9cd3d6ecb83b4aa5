// Maintenance commands of the JSON dialect: removing a data file, a
// read-modify-write of one SoC register, one GPIO pin read or driven, and
// the frame-clock role of the box.

#define LOG_TAG "COMMAND_JSON"

#include "commandmap.h"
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
#include "global.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"

namespace {

// ---- registers and GPIO ----

// The SoC's register window; a register is one aligned 32-bit word in it.
constexpr uint32_t kRegWindowFirst = 0x10000000;
constexpr uint32_t kRegWindowLast = 0x1FFFFFFC;

constexpr uint32_t kMuxCtrlBase = 0x120F0000;
constexpr int kGpioGroups = 25;
constexpr int kGpioBits = 8;
constexpr uint32_t kGpioDirOffset = 0x400;
constexpr uint16_t kMuxNone = 0x0000;     // the pin needs no multiplexing write
constexpr uint16_t kMuxInvalid = 0xFFFF;  // no such pin

// GPIO bank base of group g.
uint32_t GpioBase(int group) { return 0x12150000u + static_cast<uint32_t>(group) * 0x10000u; }

struct MuxCtrl {
    uint16_t offset;
    uint8_t value;
};

// Per pin (group x 8 + bit): the multiplexing register's offset from
// kMuxCtrlBase and the value that makes the pin a GPIO.
const MuxCtrl g_muxctrl_reg[kGpioGroups * kGpioBits] = {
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

// A hexadecimal text of at most eight significant digits, "0x" allowed.
// Anything else is refused rather than read as some other number.
bool ParseHex32(const std::string& text, uint32_t* out) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    if (i == text.size()) return false;
    while (i + 1 < text.size() && text[i] == '0') ++i;
    if (text.size() - i > 8) return false;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        value = (value << 4) | digit;
    }
    *out = value;
    return true;
}

// A decimal text of one to three digits.
bool ParseSmallDecimal(const std::string& text, int* out) {
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

bool IsRegister(uint32_t address) {
    return address >= kRegWindowFirst && address <= kRegWindowLast && (address & 3u) == 0;
}

// ---- removeFile ----

// The box's data files: removed from /data by their bare name.
const char* const kDataFiles[] = {"media.json", "software.ini", "net.ini", "node_name", "quillon.ini", "venc.ini"};
// The program files, which nobody may remove this way.
const char* const kProtected[] = {"load", "dog.sh", "trellan", "brenlow"};
// Folders a named path may lie in (below them, at any depth); a relative
// name lies in the working folder.
const char* const kRemovableFolders[] = {"/data", "/tmp"};
constexpr size_t kMaxRemoveName = 255;

bool IsProtectedName(const std::string& name) {
    if (name.find(".so") != std::string::npos) return true;
    for (const char* p : kProtected)
        if (name == p) return true;
    return false;
}

std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (!part.empty() && part != ".") parts.push_back(part);
        pos = slash + 1;
    }
    return parts;
}

enum class RemoveResult { kRemoved, kMissing, kNotAFile, kRefused, kFailed };

// Removes one file below `folder` (a box folder, or "." for the working
// folder) by its path parts. Each folder on the way is opened without
// following a symbolic link, and the file is removed relative to the last
// one, so no link (planted before or during the call) can lead outside.
RemoveResult RemoveBelow(const std::string& folder, const std::vector<std::string>& parts) {
    int dir = open(folder == "." ? "." : box::HostPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno == ENOENT ? RemoveResult::kMissing : RemoveResult::kFailed;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        close(dir);
        if (next < 0) {
            if (err == ENOENT) return RemoveResult::kMissing;
            return err == ELOOP || err == ENOTDIR ? RemoveResult::kRefused : RemoveResult::kFailed;
        }
        dir = next;
    }
    struct stat st;
    RemoveResult result;
    if (fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = errno == ENOENT ? RemoveResult::kMissing : RemoveResult::kFailed;
    } else if (S_ISLNK(st.st_mode)) {
        result = RemoveResult::kRefused;
    } else if (S_ISDIR(st.st_mode)) {
        result = RemoveResult::kNotAFile;
    } else if (unlinkat(dir, parts.back().c_str(), 0) == 0) {
        result = RemoveResult::kRemoved;
    } else {
        result = errno == ENOENT ? RemoveResult::kMissing : RemoveResult::kFailed;
    }
    close(dir);
    return result;
}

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

    std::string folder;
    std::vector<std::string> parts;
    bool refused = name.empty() || name.size() > kMaxRemoveName;
    for (const char* data : kDataFiles) {
        if (name == data) {
            folder = "/data";
            parts.push_back(name);
        }
    }
    if (!refused && parts.empty()) {
        // A protected name is refused wherever it stands in the path.
        parts = PathParts(name);
        refused = parts.empty() || IsProtectedName(name);
        for (const std::string& part : parts)
            if (part == ".." || IsProtectedName(part)) refused = true;
        if (!refused && name[0] == '/') {
            refused = true;
            for (const char* allowed : kRemovableFolders) {
                std::vector<std::string> root = PathParts(allowed);
                if (parts.size() > root.size() && std::equal(root.begin(), root.end(), parts.begin())) {
                    folder = allowed;
                    parts.erase(parts.begin(), parts.begin() + static_cast<long>(root.size()));
                    refused = false;
                    break;
                }
            }
        } else if (!refused) {
            folder = ".";
        }
    }
    if (refused) {
        log_w("Host want to remove [%s] was prevented.", name.c_str());
        AckCode(2);
        return true;
    }

    log_d("Host want to remove [%s]", (name[0] == '/' || folder == "." ? name : folder + "/" + name).c_str());
    switch (RemoveBelow(folder, parts)) {
        case RemoveResult::kRefused:
            // A symbolic link on the way could lead anywhere.
            log_w("Host want to remove [%s] was prevented.", name.c_str());
            AckCode(2);
            return true;
        case RemoveResult::kNotAFile:
            log_w("Host want to remove [%s]: a folder is not removed", name.c_str());
            break;
        case RemoveResult::kFailed:
            log_e("remove [%s] failed: %s", name.c_str(), strerror(errno));
            break;
        case RemoveResult::kRemoved:
        case RemoveResult::kMissing:
            break;
    }
    ACK(kAckOk, function_.c_str());
    return true;
}

bool CommandMap::OperateSysRegHandler(cJSON* value) {
    const char* name = function_.c_str();
    uint32_t address = 0;
    const cJSON* reg = cJSON_GetObjectItemCaseSensitive(value, "io_reg");
    if (cJSON_IsString(reg) && reg->valuestring && !ParseHex32(reg->valuestring, &address)) {
        log_e("%s->io_reg Invalid format", name);
        AckCode(0);
        return false;
    }

    const cJSON* io_value = cJSON_GetObjectItemCaseSensitive(value, "io_value");
    uint32_t word = 0;
    if (!cJSON_IsString(io_value) || io_value->valuestring == nullptr || !ParseHex32(io_value->valuestring, &word)) {
        log_e("%s->io_value Invalid format", name);
        AckCode(0);
        return false;
    }

    uint32_t mask = 0;
    const cJSON* io_mask = cJSON_GetObjectItemCaseSensitive(value, "io_mask");
    if (cJSON_IsString(io_mask) && io_mask->valuestring && !ParseHex32(io_mask->valuestring, &mask)) {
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
    const char* name = function_.c_str();
    int group = -1;
    int bit = -1;
    uint32_t muxOffset = kMuxNone;
    uint32_t muxValue = 0;
    uint32_t base = 0;

    const cJSON* io_name = cJSON_GetObjectItemCaseSensitive(value, "io_name");
    const cJSON* io_reg = cJSON_GetObjectItemCaseSensitive(value, "io_reg");
    if (cJSON_IsString(io_name) && io_name->valuestring) {
        std::string text = io_name->valuestring;
        if (text.compare(0, 4, "gpio") == 0) {
            std::vector<std::string> parts;
            SplitString(text.substr(4), parts, "_");
            if (parts.size() != 2) {
                log_e("%s->io_name Invalid format", name);
                AckCode(1);
                return false;
            }
            if (!ParseSmallDecimal(parts[0], &group) || !ParseSmallDecimal(parts[1], &bit) || group >= kGpioGroups ||
                bit >= kGpioBits) {
                log_e("%s->gpio_group or gpio Invalid format", name);
                AckCode(1);
                return false;
            }
            const MuxCtrl& mux = g_muxctrl_reg[group * kGpioBits + bit];
            muxOffset = mux.offset;
            muxValue = mux.value;
            base = GpioBase(group);
        }
    } else if (cJSON_IsString(io_reg) && io_reg->valuestring) {
        std::vector<std::string> parts;
        SplitString(io_reg->valuestring, parts, "|");
        uint32_t data = 0;
        if (parts.size() != 3 || !ParseHex32(parts[0], &muxOffset) || !ParseHex32(parts[1], &muxValue) ||
            !ParseHex32(parts[2], &data) || muxOffset > 0xFFFF || (muxOffset & 3u) != 0) {
            log_e("%s->io_reg Invalid format", name);
            AckCode(1);
            return false;
        }
        // The data register's address bits 2..9 select the pins it touches:
        // exactly one pin, in one of the GPIO banks.
        uint32_t select = (data >> 2) & 0x3FFF;
        bit = -1;
        for (int b = 13; b >= 0; --b) {
            if (select & (1u << b)) {
                bit = b;
                break;
            }
        }
        uint32_t bank = data & 0xFFFF0000u;
        bool knownBank = bank >= GpioBase(0) && bank <= GpioBase(kGpioGroups - 1);
        if (bit < 0 || bit >= kGpioBits || select != (1u << bit) || (data & 3u) != 0 || !knownBank) {
            log_e("%s->gpio_group or gpio Invalid format", name);
            AckCode(1);
            return false;
        }
        base = bank;
        group = -1;
    }
    log_d("gpio_group: %d, gpio: %d, muxctrl_reg: 0x%04x, muxctrl_val: 0x%02x, gpio_base_reg: 0x%04x", group, bit,
          muxOffset, muxValue, base);

    const cJSON* mode = cJSON_GetObjectItemCaseSensitive(value, "io_mode");
    if (!cJSON_IsString(mode) || mode->valuestring == nullptr) {
        log_e("%s->io_mode is missing", name);
        AckCode(1);
        return false;
    }
    const std::string modeText = mode->valuestring;
    if (modeText != "in" && modeText != "out") {
        log_e("%s->io_mode Invalid format", name);
        AckCode(1);
        return false;
    }
    long level = 0;
    if (modeText == "out") {
        const cJSON* io_write = cJSON_GetObjectItemCaseSensitive(value, "io_write");
        // A pin is driven low or high; any other number would reach other
        // bits of the data word.
        if (cJSON_IsNumber(io_write) && !cmdvalue::WholeNumber(io_write, 0, 1, &level)) {
            log_e("%s->io_write Invalid format", name);
            AckCode(1);
            return false;
        }
    }
    if (base == 0 || muxOffset == kMuxInvalid) {
        log_e("%s->io_name or io_reg Invalid format", name);
        AckCode(1);
        return false;
    }

    if (muxOffset != kMuxNone) {
        SAMPLE_SYS_SetReg(kMuxCtrlBase | muxOffset, muxValue);
        log_d("muxctrl_reg: 0x%x, val: 0x%x", kMuxCtrlBase | muxOffset, muxValue);
    } else {
        log_d("muxctrl is JTAG_EN");
    }

    const uint32_t m = 1u << bit;
    const uint32_t dirReg = base | kGpioDirOffset;
    const uint32_t dataReg = base | (m << 2);
    unsigned dir = 0;
    SAMPLE_SYS_GetReg(dirReg, &dir);
    if (modeText == "in") {
        unsigned now = (dir & ~m) & 0xFFu;
        SAMPLE_SYS_SetReg(dirReg, now);
        log_d("gpio_dir_reg: 0x%x, val: 0x%x -> 0x%x", dirReg, dir, now);
        unsigned word = 0;
        SAMPLE_SYS_GetReg(dataReg, &word);
        int in = static_cast<int>((word >> bit) & 1u);
        log_d("gpio_data_reg: 0x%x, value: %d", dataReg, in);

        char pin[32];
        snprintf(pin, sizeof(pin), "gpio%d_%d", group, bit);
        cJSON* reply = cJSON_CreateObject();
        cJSON_AddStringToObject(reply, "Type", type_.c_str());
        cJSON_AddStringToObject(reply, "Function", function_.c_str());
        cJSON* read = cJSON_AddObjectToObject(reply, "Value");
        cJSON_AddStringToObject(read, "io_name", pin);
        cJSON_AddNumberToObject(read, "io_value", in);
        char* text = cJSON_PrintUnformatted(reply);
        if (text) LetMeTellYou(text);
        cJSON_free(text);
        cJSON_Delete(reply);
    } else {
        unsigned now = dir | m;
        SAMPLE_SYS_SetReg(dirReg, now);
        log_d("gpio_reg: 0x%x, val: 0x%x -> 0x%x", dirReg, dir, now);
        unsigned word = static_cast<unsigned>(level) << bit;
        SAMPLE_SYS_SetReg(dataReg, word);
        log_d("gpio_data_reg: 0x%x, val: 0x%x", dataReg, word);
    }
    ACK(kAckOk, name);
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
