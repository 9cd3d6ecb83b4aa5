#include "kvm_comm.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devices.h"

namespace tolvane {

namespace {

constexpr uint64_t kPage = 4096;
int g_memFd = -1;

}  // namespace

void* hi_sys_io_mmap(uint64_t phy_addr, unsigned size) {
    if (size == 0) {
        printf("func: %s size can't be 0.\n", __func__);
        return nullptr;
    }
    if (g_memFd < 0) {
        g_memFd = platform::DeviceOpen("/dev/mem", O_RDWR | O_SYNC);
        if (g_memFd < 0) {
            printf("open dev/mem error: %s\n", strerror(errno));
            return nullptr;
        }
    }
    uint64_t base = phy_addr & ~(kPage - 1);
    uint64_t offset = phy_addr - base;
    size_t length = static_cast<size_t>((offset + size + kPage - 1) & ~(kPage - 1));
    void* map = platform::DeviceMmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, g_memFd,
                                     static_cast<off_t>(base));
    if (map == MAP_FAILED) {
        printf("mmap error: %s\n", strerror(errno));
        return nullptr;
    }
    return static_cast<char*>(map) + offset;
}

int sample_sys_munmap(void* vir_addr, unsigned size) {
    uintptr_t addr = reinterpret_cast<uintptr_t>(vir_addr);
    uintptr_t base = addr & ~static_cast<uintptr_t>(kPage - 1);
    size_t length = static_cast<size_t>((addr - base + size + kPage - 1) & ~(kPage - 1));
    return munmap(reinterpret_cast<void*>(base), length);
}

int hi_sys_set_reg(uint64_t addr, unsigned value) {
    void* p = hi_sys_io_mmap(addr, 4);
    if (p == nullptr) return -1;
    *static_cast<volatile unsigned*>(p) = value;
    return sample_sys_munmap(p, 4);
}

unsigned hi_sys_get_reg(uint64_t addr, unsigned* value) {
    if (value == nullptr) return 0xA0028006u;
    void* p = hi_sys_io_mmap(addr, 4);
    if (p == nullptr) return static_cast<unsigned>(-1);
    *value = *static_cast<volatile unsigned*>(p);
    return static_cast<unsigned>(sample_sys_munmap(p, 4));
}

}  // namespace tolvane
