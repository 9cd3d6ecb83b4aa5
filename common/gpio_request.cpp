#define LOG_TAG "GPIO"

#include "gpio_request.h"

#include <cstdio>
#include <vector>

#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"

namespace box {

namespace {

struct GpioMux {
    uint16_t offset;
    uint8_t value;
};

constexpr uint16_t kGpioMuxNone = 0x0000;
constexpr uint16_t kGpioMuxInvalid = 0xFFFF;  // the pin has no GPIO function

// The SoC's pin multiplexing, per pin (group x 8 + bit): the register's
// offset from kMuxCtrlBase and the value that makes the pin a GPIO; offset
// kGpioMuxNone where the pin needs nothing written.
const GpioMux kPinMux[kGpioGroups * kGpioBits] = {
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

constexpr uint32_t kMuxCtrlBase = 0x120F0000;
constexpr uint32_t kGpioDirOffset = 0x400;

// GPIO bank base of group g.
uint32_t GpioBase(int group) { return 0x12150000u + static_cast<uint32_t>(group) * 0x10000u; }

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

GpioOutcome Refused(const char* why) {
    GpioOutcome outcome;
    outcome.error = why;
    return outcome;
}

}  // namespace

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

std::string GpioValueReply(const std::string& type, const std::string& function, const GpioOutcome& outcome) {
    char pin[32];
    snprintf(pin, sizeof(pin), "gpio%d_%d", outcome.group, outcome.bit);
    cJSON* reply = cJSON_CreateObject();
    cJSON_AddStringToObject(reply, "Type", type.c_str());
    cJSON_AddStringToObject(reply, "Function", function.c_str());
    cJSON* read = cJSON_AddObjectToObject(reply, "Value");
    cJSON_AddStringToObject(read, "io_name", pin);
    cJSON_AddNumberToObject(read, "io_value", outcome.level);
    char* text = cJSON_PrintUnformatted(reply);
    std::string out = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(reply);
    return out;
}

GpioOutcome RunGpioRequest(const cJSON* value, const uint8_t* pinsOffered, const GpioRegisters& regs) {
    int group = -1;
    int bit = -1;
    uint32_t muxOffset = kGpioMuxNone;
    uint32_t muxValue = 0;
    uint32_t base = 0;

    const cJSON* io_name = cJSON_GetObjectItemCaseSensitive(value, "io_name");
    const cJSON* io_reg = cJSON_GetObjectItemCaseSensitive(value, "io_reg");
    if (cJSON_IsString(io_name) && io_name->valuestring) {
        std::string text = io_name->valuestring;
        if (text.compare(0, 4, "gpio") == 0) {
            std::vector<std::string> parts;
            SplitString(text.substr(4), parts, "_");
            if (parts.size() != 2) return Refused("->io_name Invalid format");
            if (!ParseSmallDecimal(parts[0], &group) || !ParseSmallDecimal(parts[1], &bit) || group >= kGpioGroups ||
                bit >= kGpioBits)
                return Refused("->gpio_group or gpio Invalid format");
            const GpioMux& mux = kPinMux[group * kGpioBits + bit];
            const bool offered = (pinsOffered[group] >> bit) & 1u;
            muxOffset = offered ? mux.offset : kGpioMuxInvalid;
            muxValue = mux.value;
            base = GpioBase(group);
        }
    } else if (cJSON_IsString(io_reg) && io_reg->valuestring) {
        std::vector<std::string> parts;
        SplitString(io_reg->valuestring, parts, "|");
        if (parts.size() != 3) return Refused("->io_reg Invalid format");
        uint32_t muxReg = 0;
        uint32_t data = 0;
        if (!ParseHex32(parts[0], &muxReg) || !ParseHex32(parts[1], &muxValue) || !ParseHex32(parts[2], &data))
            return Refused("->io_reg Invalid format");
        // The pin-mux register is named by its offset or by its address in
        // the pin-mux block; nothing outside that block is written.
        if ((muxReg & 0xFFFF0000u) != 0 && (muxReg & 0xFFFF0000u) != kMuxCtrlBase)
            return Refused("->io_reg Invalid format");
        muxOffset = muxReg & 0xFFFFu;
        if ((muxOffset & 3u) != 0) return Refused("->io_reg Invalid format");
        // The data register's address bits 2..9 select the pins it touches:
        // exactly one pin, in one of the GPIO banks.
        uint32_t select = (data >> 2) & 0x3FFF;
        for (int b = 13; b >= 0; --b) {
            if (select & (1u << b)) {
                bit = b;
                break;
            }
        }
        uint32_t bank = data & 0xFFFF0000u;
        bool knownBank = bank >= GpioBase(0) && bank <= GpioBase(kGpioGroups - 1);
        if (bit < 0 || bit >= kGpioBits || select != (1u << bit) || (data & 3u) != 0 || !knownBank)
            return Refused("->gpio_group or gpio Invalid format");
        base = bank;
        group = -1;
    }
    log_d("gpio_group: %d, gpio: %d, muxctrl_reg: 0x%04x, muxctrl_val: 0x%02x, gpio_base_reg: 0x%04x", group, bit,
          muxOffset, muxValue, base);

    const cJSON* mode = cJSON_GetObjectItemCaseSensitive(value, "io_mode");
    if (!cJSON_IsString(mode) || mode->valuestring == nullptr) return Refused("->io_mode is missing");
    const std::string modeText = mode->valuestring;
    if (modeText != "in" && modeText != "out") return Refused("->io_mode Invalid format");
    long level = 0;
    if (modeText == "out") {
        const cJSON* io_write = cJSON_GetObjectItemCaseSensitive(value, "io_write");
        // A pin is driven low or high; any other number would reach other
        // bits of the data word.
        if (cJSON_IsNumber(io_write) && !cmdvalue::WholeNumber(io_write, 0, 1, &level))
            return Refused("->io_write Invalid format");
    }
    if (base == 0 || muxOffset == kGpioMuxInvalid) return Refused("->io_name or io_reg Invalid format");

    if (muxOffset != kGpioMuxNone) {
        regs.set(kMuxCtrlBase | muxOffset, muxValue);
        log_d("muxctrl_reg: 0x%x, val: 0x%x", kMuxCtrlBase | muxOffset, muxValue);
    } else {
        log_d("muxctrl is JTAG_EN");
    }

    GpioOutcome outcome;
    outcome.group = group;
    outcome.bit = bit;
    const uint32_t m = 1u << bit;
    const uint32_t dirReg = base | kGpioDirOffset;
    const uint32_t dataReg = base | (m << 2);
    unsigned dir = 0;
    regs.get(dirReg, &dir);
    if (modeText == "in") {
        unsigned now = (dir & ~m) & 0xFFu;
        regs.set(dirReg, now);
        log_d("gpio_dir_reg: 0x%x, val: 0x%x -> 0x%x", dirReg, dir, now);
        unsigned word = 0;
        regs.get(dataReg, &word);
        outcome.read = true;
        outcome.level = static_cast<int>((word >> bit) & 1u);
        log_d("gpio_data_reg: 0x%x, value: %d", dataReg, outcome.level);
    } else {
        unsigned now = dir | m;
        regs.set(dirReg, now);
        log_d("gpio_reg: 0x%x, val: 0x%x -> 0x%x", dirReg, dir, now);
        unsigned word = static_cast<unsigned>(level) << bit;
        regs.set(dataReg, word);
        log_d("gpio_data_reg: 0x%x, val: 0x%x", dataReg, word);
    }
    return outcome;
}

}  // namespace box
