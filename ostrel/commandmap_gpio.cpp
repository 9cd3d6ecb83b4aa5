// The GPIO command: one SoC pin read or driven for maintenance and board
// tests, by its group and pin or by raw registers.

#define LOG_TAG "COMMANDMAP"

#include "commandmap.h"

#include <cstdio>

#include "elog.h"
#include "gpio_request.h"
#include "sim_registers.h"

namespace {

constexpr box::GpioMux kNone = {box::kGpioMuxInvalid, 0};

// Per pin (group x 8 + pin): the pin-mux register's offset and the value
// that selects the pin's GPIO function on this board family; kNone where
// the pin has no GPIO function, offset 0 where nothing needs writing.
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
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 10
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 11
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 12
    {0x148, 0}, {0x14C, 3}, {0x150, 0}, {0x2C0, 0}, {0x2C4, 0}, {0x2C8, 0}, {0x2CC, 0}, {0x1F4, 0},  // 13
    kNone,      kNone,      kNone,      kNone,      kNone,      {0x2E8, 0}, kNone,      kNone,       // 14
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 15
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 16
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 17
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 18
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 19
    {0x000, 0}, {0x000, 0}, {0x000, 0}, {0x000, 0}, {0x000, 0}, {0x270, 0}, {0x12C, 0}, {0x154, 0},  // 20
    {0x000, 1}, {0x024, 1}, {0x048, 0}, {0x04C, 1}, {0x070, 1}, {0x094, 0}, {0x098, 1}, {0x0BC, 1},  // 21
    kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 22
    {0x2D0, 0}, {0x2B0, 0}, {0x2B4, 0}, {0x2B8, 0}, {0x2BC, 0}, {0x26C, 0}, {0x218, 0}, {0x21C, 0},  // 23
    kNone,      {0x1A8, 0}, kNone,      kNone,      kNone,      kNone,      kNone,      kNone,       // 24
};

}  // namespace

bool CommandMap::SetSysGPIOHandler(cJSON* value) {
    const box::GpioOutcome outcome = box::RunGpioRequest(value, g_muxctrl_reg, {Hi_SetReg, Hi_GetReg});
    if (!outcome.error.empty()) {
        log_e("%s%s", cmdfunc_.c_str(), outcome.error.c_str());
        AckError(kErrGpioInput);
        return false;
    }
    if (outcome.read) LetMeTellYou(box::GpioValueReply(cmdtype_, cmdfunc_, outcome).c_str());
    AckOk();
    return true;
}
