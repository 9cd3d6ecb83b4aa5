#pragma once

// One GPIO pin read or driven for maintenance: the pin is named "gpio<g>_<p>"
// or by raw registers "<mux reg>|<mux value>|<data reg>" (hexadecimal), its
// GPIO function is selected in the pin-mux block, its direction set, and it
// is read or written. The request arrives from the network, so a raw form
// may only name the pin-mux block and a data register of one GPIO group:
// any other address is memory or another device, and a write there would
// corrupt it.
//
// The pin multiplexing is the SoC's; each program names the pins its board
// wires as GPIO. The rules are the same.

#include <cstdint>
#include <string>

#include <cjson/cJSON.h>

namespace box {

constexpr int kGpioGroups = 25;
constexpr int kGpioBits = 8;

// The 32-bit register access of the program.
struct GpioRegisters {
    int (*set)(unsigned int addr, unsigned int value);
    int (*get)(unsigned int addr, unsigned int* value);
};

struct GpioOutcome {
    // Empty on success; otherwise the text that follows the command name in
    // the refusal log ("->io_mode is missing" and the like). A refused
    // request touched no register.
    std::string error;
    bool read = false;  // an "in" request: group, bit and level are its answer
    int group = -1;     // -1 in the raw register form
    int bit = -1;
    int level = 0;
};

// Runs the request held in `value` (members io_name, io_reg, io_mode,
// io_write). `pinsOffered` holds kGpioGroups masks, bit p of group g set
// when the board offers pin p of group g; a pin named by group and pin that
// is not offered is refused.
GpioOutcome RunGpioRequest(const cJSON* value, const uint8_t* pinsOffered, const GpioRegisters& regs);

// The value reply of an "in" request: {"Type":..,"Function":..,"Value":
// {"io_name":"gpio<g>_<p>","io_value":<level>}}, unformatted.
std::string GpioValueReply(const std::string& type, const std::string& function, const GpioOutcome& outcome);

// Reads a hexadecimal text of at most eight significant digits ("0x"
// allowed); anything else is refused rather than read as another number.
bool ParseHex32(const std::string& text, uint32_t* out);

}  // namespace box
