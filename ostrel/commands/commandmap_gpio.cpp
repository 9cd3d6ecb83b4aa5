// The GPIO command: one SoC pin read or driven for maintenance and board
// tests, by its group and pin or by raw registers.

#define LOG_TAG "COMMANDMAP"

#include "commands/commandmap.h"

#include <cstdint>
#include <cstdio>

#include "elog.h"
#include "gpio_request.h"
#include "sim_registers.h"

namespace {

// Per group, the pins this board family wires as GPIO (bit p for pin p);
// any other pin has no GPIO function here and is refused.
const uint8_t kPinsOffered[box::kGpioGroups] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 0-9
    0x00, 0x00, 0x00,                                            // 10-12
    0xFF,                                                        // 13
    0x20,                                                        // 14: pin 5
    0x00, 0x00, 0x00, 0x00, 0x00,                                // 15-19
    0xFF, 0xFF,                                                  // 20-21
    0x00,                                                        // 22
    0xFF,                                                        // 23
    0x02,                                                        // 24: pin 1
};

}  // namespace

bool CommandMap::SetSysGPIOHandler(cJSON* value) {
    const box::GpioOutcome outcome = box::RunGpioRequest(value, kPinsOffered, {Hi_SetReg, Hi_GetReg});
    if (!outcome.error.empty()) {
        log_e("%s%s", cmdfunc_.c_str(), outcome.error.c_str());
        AckError(kErrGpioInput);
        return false;
    }
    if (outcome.read) LetMeTellYou(box::GpioValueReply(cmdtype_, cmdfunc_, outcome).c_str());
    AckOk();
    return true;
}
