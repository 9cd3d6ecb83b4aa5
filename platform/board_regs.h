#pragma once

// Physical register access of the small programs (the clock DAC's pins, the
// DDC lines of the EDID reader): pages of /dev/mem are mapped once and kept
// in a list, and each access finds its page there.
//
// Here /dev/mem is the platform's stand-in (devices.h): the list and its page
// arithmetic are those of the box, but register values live in the simulated
// register file (sim_registers.h), so the register trace and the board's
// device models see every access. Reach registers through set_reg/get_reg,
// not through the mapped window.

#include <cstdint>

typedef struct tag_MMAP_Node {
    uint32_t Start_P;   // physical page address
    uintptr_t Start_V;  // where that page is mapped in this process
    uint32_t length;    // bytes mapped, a multiple of 4096
    uint32_t refcount;
    struct tag_MMAP_Node* next;
} TMMAP_Node_t;

// Head of the mapping list; mappings are never undone.
extern TMMAP_Node_t* pTMMAPNode;

// The process address of `phy_addr` with `size` bytes behind it mapped, or
// null (with a message) when that cannot be done.
void* memmap(uint32_t phy_addr, uint32_t size);

// Writes the 32-bit register and returns the value read back. Without a
// mapping nothing is written and the result is 0.
uint32_t set_reg(uint32_t addr, uint32_t value);
// The register's value; 0 without a mapping (nothing is read).
uint32_t get_reg(uint32_t addr);
