#pragma once

// Register access through /dev/mem (the board's own way; the start-up uses
// the platform's SAMPLE_SYS_SetReg / SAMPLE_SYS_GetReg instead).

#include <cstdint>

namespace tolvane {

// The mapped address of phy_addr, or null (size 0, no /dev/mem, no map).
void* hi_sys_io_mmap(uint64_t phy_addr, unsigned size);
int sample_sys_munmap(void* vir_addr, unsigned size);
// 0 (the unmap's result) or -1 when the register cannot be mapped.
int hi_sys_set_reg(uint64_t addr, unsigned value);
// 0xA0028006 for a null value pointer.
unsigned hi_sys_get_reg(uint64_t addr, unsigned* value);

}  // namespace tolvane
