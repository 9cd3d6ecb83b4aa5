#define LOG_TAG "GPIO"

#include "gpio_request.h"

#include <cstdio>
#include <vector>

#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"

namespace box {

namespace {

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

GpioOutcome RunGpioRequest(const cJSON* value, const GpioMux* table, const GpioRegisters& regs) {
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
            const GpioMux& mux = table[group * kGpioBits + bit];
            muxOffset = mux.offset;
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
