#pragma once

#include <cstdint>
#include <vector>

// The SoC's memory-mapped registers, simulated. Programs read and write
// single 32-bit registers by physical address; here they land in a
// process-wide register file that tests can preset and inspect. Nothing
// maps /dev/mem. Each write is also appended to <root>/.box/registers.log
// ("W 0x%08x 0x%08x") so tests of a whole program can read it afterwards,
// and shown to the device models of the board description (board.h).

int SAMPLE_SYS_SetReg(unsigned int addr, unsigned int value);
int SAMPLE_SYS_GetReg(unsigned int addr, unsigned int* value);
// The same pair under the names the small programs use.
int Hi_SetReg(unsigned int addr, unsigned int value);
int Hi_GetReg(unsigned int addr, unsigned int* value);

namespace platform {

struct RegisterAccess {
    char op;  // 'R' or 'W'
    uint32_t addr;
    uint32_t value;
};

std::vector<RegisterAccess> RegisterTrace();
void ClearRegisters();  // empties the file and the trace
void PresetRegister(uint32_t addr, uint32_t value);
uint32_t PeekRegister(uint32_t addr);  // no trace entry; 0 when never written

}  // namespace platform
