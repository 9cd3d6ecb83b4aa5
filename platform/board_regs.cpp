#include "board_regs.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "devices.h"
#include "sim_registers.h"

TMMAP_Node_t* pTMMAPNode = nullptr;

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kRegWindow = 128;

int g_memFd = -1;

}  // namespace

void* memmap(uint32_t phy_addr, uint32_t size) {
    if (size == 0) {
        printf("memmap():size can't be zero!\n");
        return nullptr;
    }
    // 64-bit sums: a range that ends past 4 GiB matches no mapping.
    uint64_t end = static_cast<uint64_t>(phy_addr) + size;
    TMMAP_Node_t* last = nullptr;
    for (TMMAP_Node_t* node = pTMMAPNode; node; node = node->next) {
        if (node->Start_P <= phy_addr && end <= static_cast<uint64_t>(node->Start_P) + node->length) {
            ++node->refcount;
            return reinterpret_cast<void*>(node->Start_V + (phy_addr - node->Start_P));
        }
        last = node;
    }
    if (g_memFd < 0) {
        g_memFd = platform::DeviceOpen("/dev/mem", O_RDWR | O_SYNC);
        if (g_memFd < 0) {
            printf("memmap():open %s error!\n", "/dev/mem");
            return nullptr;
        }
    }
    uint32_t page = phy_addr & ~(kPage - 1);
    uint64_t length = ((static_cast<uint64_t>(size) + (phy_addr - page) - 1) & ~static_cast<uint64_t>(kPage - 1)) + kPage;
    if (length > 0xFFFFFFFFu) {
        printf("memmap():mmap @ 0x%x error!\n", page);
        return nullptr;
    }
    void* mapped = platform::DeviceMmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, g_memFd,
                                        static_cast<off_t>(page));
    if (mapped == MAP_FAILED) {
        printf("memmap():mmap @ 0x%x error!\n", page);
        return nullptr;
    }
    auto* node = static_cast<TMMAP_Node_t*>(std::malloc(sizeof(TMMAP_Node_t)));
    if (!node) {
        munmap(mapped, static_cast<size_t>(length));
        printf("memmap():malloc new node failed!\n");
        return nullptr;
    }
    node->Start_P = page;
    node->Start_V = reinterpret_cast<uintptr_t>(mapped);
    node->length = static_cast<uint32_t>(length);
    node->refcount = 1;
    node->next = nullptr;
    if (last)
        last->next = node;
    else
        pTMMAPNode = node;
    return static_cast<char*>(mapped) + (phy_addr - page);
}

uint32_t set_reg(uint32_t addr, uint32_t value) {
    if (!memmap(addr, kRegWindow)) return 0;
    SAMPLE_SYS_SetReg(addr, value);
    unsigned int back = 0;
    SAMPLE_SYS_GetReg(addr, &back);
    return back;
}

uint32_t get_reg(uint32_t addr) {
    if (!memmap(addr, kRegWindow)) return 0;
    unsigned int value = 0;
    SAMPLE_SYS_GetReg(addr, &value);
    return value;
}
