// System layer and video buffers of the software platform: real memory blocks
// behind 32-bit "physical" addresses, pools, reference counts, the bind
// graph's calls and register windows.

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "hi_comm_sys.h"
#include "hi_comm_vb.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpp_core.h"
#include "mpp_memory.h"
#include "sim_registers.h"

namespace {

// Picture memory lives above the SoC's register space.
constexpr HI_U32 kPhysBase = 0x40000000u;
constexpr HI_U32 kPhysLimit = 0xF0000000u;
constexpr HI_U32 kPageSize = 4096;

struct Region {  // one block or MMZ allocation
    HI_U32 size = 0;
    uint8_t* virt = nullptr;
    VB_BLK block = VB_INVALID_HANDLE;  // VB_INVALID_HANDLE for MMZ
};

struct Block {
    VB_POOL pool = VB_INVALID_POOLID;
    HI_U32 phys = 0;
    HI_U32 size = 0;
    uint8_t* virt = nullptr;
    int refs = 0;
};

struct Pool {
    bool live = false;
    bool common = false;
    int modUid = -1;  // module common pool, or -1
    HI_U32 blkSize = 0;
    std::vector<VB_BLK> blocks;
    // Blocks are handed out in turn over the first `rotation` of them, so a
    // released picture stays intact until the rotation wraps round. A host
    // page is memory only once written: a pool sized for the deepest use of
    // its largest picture would have every block written over as the turn
    // passed, though a running pipeline holds only a few at once. So the
    // rotation starts at kRotationBlocks and takes in one more block only
    // when every block in it is held.
    size_t rotation = 0;
    size_t cursor = 0;
};

constexpr size_t kRotationBlocks = 8;

struct RegisterWindow {
    HI_U32 phys;
    HI_U32 size;
    std::vector<uint32_t> original;
};

struct Memory {
    std::mutex mutex;
    std::map<HI_U32, Region> regions;  // by physical start
    std::map<VB_BLK, Block> blocks;
    std::vector<Pool> pools = std::vector<Pool>(VB_MAX_POOLS);
    VB_BLK nextBlock = 1;
    std::map<uint8_t*, RegisterWindow> registerWindows;

    bool vbConfigured = false;
    bool vbInited = false;
    VB_CONF_S vbConf{};
    std::map<int, VB_CONF_S> modConf;
    std::map<int, std::vector<VB_POOL>> modPools;
    bool sysInited = false;
    MPP_SYS_CONF_S sysConf{16};
    HI_U64 ptsBase = 0;
    std::map<std::string, std::string> memConf;
};

Memory& Mem() {
    static Memory* memory = new Memory;
    return *memory;
}

uint8_t* MapAnonymous(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// Picture memory is followed by an inaccessible page, so a program that
// writes past the end of a block faults at once instead of corrupting the
// next picture.
uint8_t* MapGuarded(size_t size) {
    size_t bytes = ((size + kPageSize - 1) & ~static_cast<size_t>(kPageSize - 1)) + kPageSize;
    uint8_t* p = MapAnonymous(bytes);
    if (p && mprotect(p + bytes - kPageSize, kPageSize, PROT_NONE) != 0) {
        munmap(p, bytes);
        return nullptr;
    }
    return p;
}

void UnmapGuarded(uint8_t* p, size_t size) {
    munmap(p, ((size + kPageSize - 1) & ~static_cast<size_t>(kPageSize - 1)) + kPageSize);
}

HI_U32 PageRound(HI_U32 size) { return (size + kPageSize - 1) & ~(kPageSize - 1); }

// First-fit in the physical window; 0 when it is full.
HI_U32 FindPhys(Memory& m, HI_U32 size) {
    HI_U64 candidate = kPhysBase;
    for (auto& r : m.regions) {
        if (candidate + size <= r.first) break;
        HI_U64 end = static_cast<HI_U64>(r.first) + PageRound(r.second.size) + kPageSize;  // a guard page apart
        if (end > candidate) candidate = end;
    }
    if (candidate + size > kPhysLimit) return 0;
    return static_cast<HI_U32>(candidate);
}

// Region holding [phys, phys+len); nullptr when none holds all of it.
const std::pair<const HI_U32, Region>* FindRegion(Memory& m, HI_U32 phys, size_t len) {
    auto it = m.regions.upper_bound(phys);
    if (it == m.regions.begin()) return nullptr;
    --it;
    HI_U64 offset = phys - it->first;
    if (offset + len > it->second.size) return nullptr;
    return &*it;
}

HI_S32 AllocRegion(Memory& m, HI_U32 size, VB_BLK block, HI_U32* phys, uint8_t** virt) {
    if (size == 0 || size > (1u << 30)) return HI_ERR_VB_ILLEGAL_PARAM;
    HI_U32 at = FindPhys(m, PageRound(size));
    if (at == 0) return HI_ERR_VB_NOMEM;
    uint8_t* mem = MapGuarded(size);
    if (!mem) return HI_ERR_VB_NOMEM;
    m.regions[at] = Region{size, mem, block};
    *phys = at;
    *virt = mem;
    return HI_SUCCESS;
}

void FreeRegion(Memory& m, HI_U32 phys) {
    auto it = m.regions.find(phys);
    if (it == m.regions.end()) return;
    UnmapGuarded(it->second.virt, it->second.size);
    m.regions.erase(it);
}

VB_POOL CreatePoolLocked(Memory& m, HI_U32 blkSize, HI_U32 blkCnt, bool common, int modUid) {
    if (blkSize == 0 || blkCnt == 0) return VB_INVALID_POOLID;
    VB_POOL id = VB_INVALID_POOLID;
    for (HI_U32 i = 0; i < m.pools.size(); ++i) {
        if (!m.pools[i].live) {
            id = i;
            break;
        }
    }
    if (id == VB_INVALID_POOLID) return VB_INVALID_POOLID;
    Pool pool;
    pool.live = true;
    pool.common = common;
    pool.modUid = modUid;
    pool.blkSize = blkSize;
    for (HI_U32 b = 0; b < blkCnt; ++b) {
        HI_U32 phys = 0;
        uint8_t* virt = nullptr;
        VB_BLK handle = m.nextBlock++;
        if (AllocRegion(m, blkSize, handle, &phys, &virt) != HI_SUCCESS) {
            for (VB_BLK h : pool.blocks) {
                FreeRegion(m, m.blocks[h].phys);
                m.blocks.erase(h);
            }
            return VB_INVALID_POOLID;
        }
        m.blocks[handle] = Block{id, phys, blkSize, virt, 0};
        pool.blocks.push_back(handle);
    }
    m.pools[id] = std::move(pool);
    return id;
}

HI_S32 DestroyPoolLocked(Memory& m, VB_POOL id) {
    if (id >= m.pools.size() || !m.pools[id].live) return HI_ERR_VB_UNEXIST;
    for (VB_BLK h : m.pools[id].blocks) {
        auto it = m.blocks.find(h);
        if (it == m.blocks.end()) continue;
        FreeRegion(m, it->second.phys);
        m.blocks.erase(it);
    }
    m.pools[id] = Pool();
    return HI_SUCCESS;
}

VB_BLK TakeBlockLocked(Memory& m, VB_POOL id, HI_U32 minSize) {
    if (id >= m.pools.size() || !m.pools[id].live) return VB_INVALID_HANDLE;
    Pool& pool = m.pools[id];
    if (pool.blkSize < minSize) return VB_INVALID_HANDLE;
    const size_t n = pool.blocks.size();
    pool.rotation = std::clamp(pool.rotation, std::min(n, kRotationBlocks), n);
    for (size_t i = 0; i < pool.rotation; ++i) {
        size_t at = (pool.cursor + i) % pool.rotation;
        Block& b = m.blocks[pool.blocks[at]];
        if (b.refs == 0) {
            b.refs = 1;
            pool.cursor = (at + 1) % pool.rotation;
            return pool.blocks[at];
        }
    }
    if (pool.rotation == n) return VB_INVALID_HANDLE;
    // Every block in the rotation is held: the next one joins it.
    const size_t at = pool.rotation++;
    m.blocks[pool.blocks[at]].refs = 1;
    pool.cursor = (at + 1) % pool.rotation;
    return pool.blocks[at];
}

// Smallest fitting pool of the given kind with a free block.
VB_BLK TakeFromPools(Memory& m, HI_U32 size, bool common, int modUid) {
    std::vector<VB_POOL> candidates;
    for (HI_U32 i = 0; i < m.pools.size(); ++i) {
        const Pool& p = m.pools[i];
        if (!p.live || p.blkSize < size) continue;
        if (common ? p.common : p.modUid == modUid) candidates.push_back(i);
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](VB_POOL a, VB_POOL b) { return m.pools[a].blkSize < m.pools[b].blkSize; });
    for (VB_POOL id : candidates) {
        VB_BLK h = TakeBlockLocked(m, id, size);
        if (h != VB_INVALID_HANDLE) return h;
    }
    return VB_INVALID_HANDLE;
}

void DestroyAllLocked(Memory& m, bool onlyCommon) {
    for (HI_U32 i = 0; i < m.pools.size(); ++i)
        if (m.pools[i].live && (!onlyCommon || m.pools[i].common)) DestroyPoolLocked(m, i);
}

std::string ChnText(const MPP_CHN_S* c) {
    char text[64];
    std::snprintf(text, sizeof text, "{%d,%d,%d}", c ? static_cast<int>(c->enModId) : -1, c ? c->s32DevId : -1,
                  c ? c->s32ChnId : -1);
    return text;
}

HI_S32 Done(const char* call, HI_S32 result, const std::string& detail = std::string()) {
    mpp::Trace(call, result, detail);
    return result;
}

}  // namespace

namespace mpp {

void ResetMemory() {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    DestroyAllLocked(m, false);
    for (auto& w : m.registerWindows) munmap(w.first, PageRound(w.second.size));
    m.registerWindows.clear();
    for (auto it = m.regions.begin(); it != m.regions.end();) {
        UnmapGuarded(it->second.virt, it->second.size);
        it = m.regions.erase(it);
    }
    m.vbConfigured = m.vbInited = m.sysInited = false;
    m.vbConf = VB_CONF_S{};
    m.modConf.clear();
    m.modPools.clear();
    m.memConf.clear();
    m.ptsBase = 0;
}

HI_U64 PtsBase() { return Mem().ptsBase; }

bool AllocScratch(HI_U32 bytes, HI_U32* phys, uint8_t** virt) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    return AllocRegion(m, bytes, VB_INVALID_HANDLE, phys, virt) == HI_SUCCESS;
}

void FreeScratch(HI_U32 phys) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    FreeRegion(m, phys);
}

bool SysReady() {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.sysInited;
}

uint8_t* PhysToVirt(HI_U32 phys, size_t len) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto* r = FindRegion(m, phys, len);
    return r ? r->second.virt + (phys - r->first) : nullptr;
}

VB_BLK BlockOfPhys(HI_U32 phys) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto* r = FindRegion(m, phys, 1);
    return r ? r->second.block : VB_INVALID_HANDLE;
}

HI_S32 BlockAddRef(VB_BLK block) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.blocks.find(block);
    if (it == m.blocks.end() || it->second.refs <= 0) return HI_ERR_VB_ILLEGAL_PARAM;
    ++it->second.refs;
    return HI_SUCCESS;
}

HI_S32 BlockRelease(VB_BLK block) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.blocks.find(block);
    if (it == m.blocks.end() || it->second.refs <= 0) return HI_ERR_VB_ILLEGAL_PARAM;
    --it->second.refs;
    return HI_SUCCESS;
}

int BlockRefCount(VB_BLK block) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.blocks.find(block);
    return it == m.blocks.end() ? -1 : it->second.refs;
}

HI_U32 FrameBytes(HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format) {
    HI_U64 stride = Align16(width);
    HI_U64 bytes = 0;
    switch (format) {
        case PIXEL_FORMAT_YUV_SEMIPLANAR_420: bytes = stride * height + stride * ((height + 1) / 2); break;
        case PIXEL_FORMAT_YUV_SEMIPLANAR_422: bytes = stride * height * 2; break;
        case PIXEL_FORMAT_YUV_400: bytes = stride * height; break;
        case PIXEL_FORMAT_RGB_1555:
        case PIXEL_FORMAT_RGB_4444:
        case PIXEL_FORMAT_RGB_565: bytes = static_cast<HI_U64>(Align16(width * 2)) * height; break;
        case PIXEL_FORMAT_RGB_8888: bytes = static_cast<HI_U64>(Align16(width * 4)) * height; break;
        case PIXEL_FORMAT_RGB_888: bytes = static_cast<HI_U64>(Align16(width * 3)) * height; break;
        default: return 0;
    }
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<HI_U32>(bytes);
}

void DescribeFrame(HI_U32 phys, uint8_t* virt, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format, VB_POOL pool,
                   VIDEO_FRAME_INFO_S* frame) {
    std::memset(frame, 0, sizeof *frame);
    VIDEO_FRAME_S& f = frame->stVFrame;
    f.u32Width = width;
    f.u32Height = height;
    f.u32Field = VIDEO_FIELD_FRAME;
    f.enPixelFormat = format;
    f.enVideoFormat = VIDEO_FORMAT_LINEAR;
    f.enCompressMode = COMPRESS_MODE_NONE;
    HI_U32 stride = Align16(width);
    switch (format) {
        case PIXEL_FORMAT_RGB_1555:
        case PIXEL_FORMAT_RGB_4444:
        case PIXEL_FORMAT_RGB_565: stride = Align16(width * 2); break;
        case PIXEL_FORMAT_RGB_8888: stride = Align16(width * 4); break;
        case PIXEL_FORMAT_RGB_888: stride = Align16(width * 3); break;
        default: break;
    }
    f.u32PhyAddr[0] = phys;
    f.pVirAddr[0] = virt;
    f.u32Stride[0] = stride;
    if (format == PIXEL_FORMAT_YUV_SEMIPLANAR_420 || format == PIXEL_FORMAT_YUV_SEMIPLANAR_422) {
        HI_U32 luma = stride * height;
        f.u32PhyAddr[1] = f.u32PhyAddr[2] = phys + luma;
        f.pVirAddr[1] = f.pVirAddr[2] = virt ? virt + luma : nullptr;
        f.u32Stride[1] = f.u32Stride[2] = stride;
    }
    frame->u32PoolId = pool;
}

VB_BLK AllocFrame(VB_POOL pool, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format, VIDEO_FRAME_INFO_S* frame) {
    HI_U32 bytes = FrameBytes(width, height, format);
    if (bytes == 0 || !frame) return VB_INVALID_HANDLE;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    VB_BLK h = pool == VB_INVALID_POOLID ? TakeFromPools(m, bytes, true, -1) : TakeBlockLocked(m, pool, bytes);
    if (h == VB_INVALID_HANDLE) return h;
    Block& b = m.blocks[h];
    DescribeFrame(b.phys, b.virt, width, height, format, b.pool, frame);
    return h;
}

VB_BLK AllocFrameForModule(VB_UID_E uid, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format,
                           VIDEO_FRAME_INFO_S* frame) {
    HI_U32 bytes = FrameBytes(width, height, format);
    if (bytes == 0 || !frame) return VB_INVALID_HANDLE;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    VB_BLK h = TakeFromPools(m, bytes, false, uid);
    if (h == VB_INVALID_HANDLE) h = TakeFromPools(m, bytes, true, -1);
    if (h == VB_INVALID_HANDLE) return h;
    Block& b = m.blocks[h];
    DescribeFrame(b.phys, b.virt, width, height, format, b.pool, frame);
    return h;
}

VB_BLK AllocFrameIn(VB_BLK again, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format, VIDEO_FRAME_INFO_S* frame) {
    HI_U32 bytes = FrameBytes(width, height, format);
    if (bytes == 0 || !frame) return VB_INVALID_HANDLE;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.blocks.find(again);
    if (it == m.blocks.end() || it->second.refs != 0 || it->second.size < bytes || it->second.pool >= m.pools.size() ||
        !m.pools[it->second.pool].live)
        return VB_INVALID_HANDLE;
    Block& b = it->second;
    b.refs = 1;
    DescribeFrame(b.phys, b.virt, width, height, format, b.pool, frame);
    return again;
}

VB_BLK AllocFrameAgain(VB_BLK again, VB_UID_E uid, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format,
                       VIDEO_FRAME_INFO_S* frame) {
    VB_BLK b = AllocFrameIn(again, width, height, format, frame);
    return b != VB_INVALID_HANDLE ? b : AllocFrameForModule(uid, width, height, format, frame);
}

void FrameAddRef(const VIDEO_FRAME_INFO_S& frame) {
    VB_BLK b = BlockOfPhys(frame.stVFrame.u32PhyAddr[0]);
    if (b != VB_INVALID_HANDLE) BlockAddRef(b);
}

void FrameRelease(const VIDEO_FRAME_INFO_S& frame) {
    VB_BLK b = BlockOfPhys(frame.stVFrame.u32PhyAddr[0]);
    if (b != VB_INVALID_HANDLE) BlockRelease(b);
}

bool FramePlanes(const VIDEO_FRAME_S& f, uint8_t* planes[3]) {
    planes[0] = planes[1] = planes[2] = nullptr;
    if (f.u32Width == 0 || f.u32Height == 0) return false;
    switch (f.enPixelFormat) {
        case PIXEL_FORMAT_YUV_SEMIPLANAR_420:
        case PIXEL_FORMAT_YUV_SEMIPLANAR_422: {
            if (f.u32Stride[0] < f.u32Width || f.u32Stride[1] < f.u32Width) return false;
            HI_U32 chromaRows = f.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420 ? f.u32Height / 2 : f.u32Height;
            planes[0] = PhysToVirt(f.u32PhyAddr[0], static_cast<size_t>(f.u32Stride[0]) * (f.u32Height - 1) + f.u32Width);
            if (chromaRows == 0)
                planes[1] = planes[0];
            else
                planes[1] = PhysToVirt(f.u32PhyAddr[1],
                                       static_cast<size_t>(f.u32Stride[1]) * (chromaRows - 1) + ((f.u32Width + 1) & ~1u));
            return planes[0] && planes[1];
        }
        case PIXEL_FORMAT_RGB_1555:
        case PIXEL_FORMAT_RGB_4444:
        case PIXEL_FORMAT_RGB_565:
        case PIXEL_FORMAT_RGB_8888:
        case PIXEL_FORMAT_RGB_888: {
            HI_U32 bpp = f.enPixelFormat == PIXEL_FORMAT_RGB_8888 ? 4 : f.enPixelFormat == PIXEL_FORMAT_RGB_888 ? 3 : 2;
            if (f.u32Stride[0] < f.u32Width * bpp) return false;
            planes[0] =
                PhysToVirt(f.u32PhyAddr[0], static_cast<size_t>(f.u32Stride[0]) * (f.u32Height - 1) + f.u32Width * bpp);
            return planes[0] != nullptr;
        }
        default: return false;
    }
}

}  // namespace mpp

// ---------------------------------------------------------------- SYS

HI_S32 HI_MPI_SYS_Init(HI_VOID) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Memory& m = Mem();
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.vbInited) return Done(__func__, HI_ERR_SYS_NOT_PERM, "vb not initialised");
        m.sysInited = true;
    }
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_SYS_Exit(HI_VOID) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    mpp::ResetModules(true);
    mpp::ClearBinds();
    Memory& m = Mem();
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.sysInited = false;
    }
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_SYS_SetConf(const MPP_SYS_CONF_S* conf) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!conf) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    if (conf->u32AlignWidth == 0 || conf->u32AlignWidth > MAX_ALIGN || (conf->u32AlignWidth & (conf->u32AlignWidth - 1)))
        return Done(__func__, HI_ERR_SYS_ILLEGAL_PARAM);
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.sysInited) return Done(__func__, HI_ERR_SYS_NOT_PERM);
    m.sysConf = *conf;
    return Done(__func__, HI_SUCCESS, "align=" + std::to_string(conf->u32AlignWidth));
}

HI_S32 HI_MPI_SYS_GetConf(MPP_SYS_CONF_S* conf) {
    if (!conf) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    *conf = m.sysConf;
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_SYS_Bind(MPP_CHN_S* src, MPP_CHN_S* dest) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!src || !dest) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    return Done(__func__, mpp::AddBind(*src, *dest), ChnText(src) + "->" + ChnText(dest));
}

HI_S32 HI_MPI_SYS_UnBind(MPP_CHN_S* src, MPP_CHN_S* dest) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!src || !dest) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    return Done(__func__, mpp::RemoveBind(*src, *dest), ChnText(src) + "->" + ChnText(dest));
}

HI_S32 HI_MPI_SYS_GetBindbyDest(MPP_CHN_S* dest, MPP_CHN_S* src) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!src || !dest) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    return Done(__func__, mpp::BoundSource(*dest, src) ? HI_SUCCESS : HI_ERR_SYS_UNEXIST, ChnText(dest));
}

HI_S32 HI_MPI_SYS_GetVersion(HI_CHAR* version, HI_U32 len) {
    if (!version || len == 0) return HI_ERR_SYS_NULL_PTR;
    std::snprintf(version, len, "%s", "HI_VERSION=Host_MPP_V2.0.6.0");
    return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_GetCurPts(HI_U64* pts) {
    if (!pts) return HI_ERR_SYS_NULL_PTR;
    *pts = mpp::CurrentPts();
    return HI_SUCCESS;
}

HI_S32 HI_MPI_SYS_InitPtsBase(HI_U64 base) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    // CurrentPts adds this offset to the monotonic clock.
    m.ptsBase = 0;
    m.ptsBase = base - mpp::CurrentPts();
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_SYS_SyncPts(HI_U64 base) { return HI_MPI_SYS_InitPtsBase(base); }

HI_VOID* HI_MPI_SYS_Mmap(HI_U32 phys, HI_U32 size) {
    if (mpp::Injected(__func__)) return nullptr;
    if (size == 0) {
        mpp::Trace(__func__, HI_ERR_SYS_ILLEGAL_PARAM);
        return nullptr;
    }
    if (uint8_t* p = mpp::PhysToVirt(phys, size)) {
        mpp::Trace(__func__, HI_SUCCESS);
        return p;
    }
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Not picture memory: a register window. It starts as the register file's
    // words and is written back word by word at unmap.
    if (phys >= kPhysBase || (phys & 3u) != 0) {
        mpp::Trace(__func__, HI_ERR_SYS_BADADDR);
        return nullptr;
    }
    HI_U32 words = (size + 3) / 4;
    uint8_t* shadow = MapAnonymous(PageRound(words * 4));
    if (!shadow) return nullptr;
    RegisterWindow w{phys, words * 4, std::vector<uint32_t>(words)};
    for (HI_U32 i = 0; i < words; ++i) w.original[i] = platform::PeekRegister(phys + 4 * i);
    std::memcpy(shadow, w.original.data(), words * 4);
    m.registerWindows[shadow] = std::move(w);
    mpp::Trace(__func__, HI_SUCCESS, "registers");
    return shadow;
}

HI_VOID* HI_MPI_SYS_MmapCache(HI_U32 phys, HI_U32 size) { return HI_MPI_SYS_Mmap(phys, size); }

HI_S32 HI_MPI_SYS_Munmap(HI_VOID* virt, HI_U32 size) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!virt) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    (void)size;  // picture memory stays mapped for the life of its block
    HI_U32 phys = 0;
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
    {
        Memory& m = Mem();
        std::lock_guard<std::mutex> lock(m.mutex);
        auto it = m.registerWindows.find(static_cast<uint8_t*>(virt));
        if (it == m.registerWindows.end()) return Done(__func__, HI_SUCCESS);
        phys = it->second.phys;
        before = it->second.original;
        after.resize(before.size());
        std::memcpy(after.data(), virt, after.size() * 4);
        munmap(virt, PageRound(it->second.size));
        m.registerWindows.erase(it);
    }
    // Only words the program changed reach the register file, so a window
    // that was just read leaves no writes behind.
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) SAMPLE_SYS_SetReg(phys + 4 * static_cast<HI_U32>(i), after[i]);
    return Done(__func__, HI_SUCCESS, "registers");
}

HI_S32 HI_MPI_SYS_MflushCache(HI_U32, HI_VOID*, HI_U32) { return HI_SUCCESS; }

HI_S32 HI_MPI_SYS_MmzAlloc(HI_U32* phys, HI_VOID** virt, const HI_CHAR* mmb, const HI_CHAR* zone, HI_U32 len) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    (void)mmb;
    (void)zone;
    if (!phys || !virt) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    uint8_t* p = nullptr;
    HI_S32 rc = AllocRegion(m, len, VB_INVALID_HANDLE, phys, &p);
    if (rc != HI_SUCCESS) return Done(__func__, HI_ERR_SYS_NOMEM);
    *virt = p;
    return Done(__func__, HI_SUCCESS, "len=" + std::to_string(len));
}

HI_S32 HI_MPI_SYS_MmzAlloc_Cached(HI_U32* phys, HI_VOID** virt, const HI_CHAR* mmb, const HI_CHAR* zone,
                                  HI_U32 len) {
    return HI_MPI_SYS_MmzAlloc(phys, virt, mmb, zone, len);
}

HI_S32 HI_MPI_SYS_MmzFree(HI_U32 phys, HI_VOID* virt) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.regions.find(phys);
    if (it == m.regions.end() || it->second.block != VB_INVALID_HANDLE || (virt && virt != it->second.virt))
        return Done(__func__, HI_ERR_SYS_ILLEGAL_PARAM);
    FreeRegion(m, phys);
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_SYS_MmzFlushCache(HI_U32, HI_VOID*, HI_U32) { return HI_SUCCESS; }

HI_S32 HI_MPI_SYS_SetMemConf(MPP_CHN_S* chn, const HI_CHAR* mmz) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!chn) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.memConf[ChnText(chn)] = mmz ? std::string(mmz, strnlen(mmz, MAX_MMZ_NAME_LEN)) : std::string();
    return Done(__func__, HI_SUCCESS, ChnText(chn));
}

HI_S32 HI_MPI_SYS_GetMemConf(MPP_CHN_S* chn, HI_CHAR* mmz) {
    if (!chn || !mmz) return Done(__func__, HI_ERR_SYS_NULL_PTR);
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.memConf.find(ChnText(chn));
    std::snprintf(mmz, MAX_MMZ_NAME_LEN, "%s", it == m.memConf.end() ? "" : it->second.c_str());
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_SYS_CloseFd(HI_VOID) { return HI_SUCCESS; }

HI_S32 HI_MPI_SYS_GetVirMemInfo(const HI_VOID* virt, SYS_VIRMEM_INFO_S* info) {
    if (!virt || !info) return HI_ERR_SYS_NULL_PTR;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    const uint8_t* p = static_cast<const uint8_t*>(virt);
    for (auto& r : m.regions) {
        if (p >= r.second.virt && p < r.second.virt + r.second.size) {
            info->u32PhyAddr = r.first + static_cast<HI_U32>(p - r.second.virt);
            info->bCached = HI_FALSE;
            return HI_SUCCESS;
        }
    }
    return HI_ERR_SYS_ILLEGAL_PARAM;
}

// ---------------------------------------------------------------- VB

VB_POOL HI_MPI_VB_CreatePool(HI_U32 blkSize, HI_U32 blkCnt, const HI_CHAR* mmz) {
    (void)mmz;
    if (HI_S32 e = mpp::Injected(__func__)) {
        (void)e;
        return VB_INVALID_POOLID;
    }
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    VB_POOL id = CreatePoolLocked(m, blkSize, blkCnt, false, -1);
    mpp::Trace(__func__, id == VB_INVALID_POOLID ? HI_ERR_VB_NOMEM : HI_SUCCESS,
               "size=" + std::to_string(blkSize) + " count=" + std::to_string(blkCnt) + " pool=" +
                   std::to_string(static_cast<HI_S32>(id)));
    return id;
}

HI_S32 HI_MPI_VB_DestroyPool(VB_POOL pool) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (pool >= m.pools.size() || !m.pools[pool].live) return HI_ERR_VB_UNEXIST;  // teardown walks 0..255
    if (m.pools[pool].common) return Done(__func__, HI_ERR_VB_NOT_PERM);
    // Blocks still referenced (shown, queued, held by the program) keep
    // their pool alive: freeing them would pull memory from under a reader.
    for (VB_BLK h : m.pools[pool].blocks)
        if (m.blocks[h].refs > 0) return Done(__func__, HI_ERR_VB_BUSY, "pool=" + std::to_string(pool) + " in use");
    return Done(__func__, DestroyPoolLocked(m, pool), "pool=" + std::to_string(pool));
}

VB_BLK HI_MPI_VB_GetBlock(VB_POOL pool, HI_U32 blkSize, const HI_CHAR* mmz) {
    (void)mmz;
    if (mpp::Injected(__func__)) return VB_INVALID_HANDLE;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    VB_BLK h = pool == VB_INVALID_POOLID ? TakeFromPools(m, blkSize, true, -1) : TakeBlockLocked(m, pool, 0);
    mpp::Trace(__func__, h == VB_INVALID_HANDLE ? HI_ERR_VB_NOBUF : HI_SUCCESS,
               "pool=" + std::to_string(static_cast<HI_S32>(pool)));
    return h;
}

HI_S32 HI_MPI_VB_ReleaseBlock(VB_BLK block) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return Done(__func__, mpp::BlockRelease(block));
}

HI_U32 HI_MPI_VB_Handle2PhysAddr(VB_BLK block) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.blocks.find(block);
    return it == m.blocks.end() ? 0 : it->second.phys;
}

VB_POOL HI_MPI_VB_Handle2PoolId(VB_BLK block) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.blocks.find(block);
    return it == m.blocks.end() ? VB_INVALID_POOLID : it->second.pool;
}

VB_BLK HI_MPI_VB_PhysAddr2Handle(HI_U32 phys) { return mpp::BlockOfPhys(phys); }

HI_S32 HI_MPI_VB_GetSupplementAddr(VB_BLK, HI_VOID** addr) {
    if (addr) *addr = nullptr;
    return HI_ERR_VB_NOT_SUPPORT;
}

HI_S32 HI_MPI_VB_SetConf(const VB_CONF_S* conf) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!conf) return Done(__func__, HI_ERR_VB_NULL_PTR);
    if (conf->u32MaxPoolCnt == 0 || conf->u32MaxPoolCnt > VB_MAX_POOLS) return Done(__func__, HI_ERR_VB_ILLEGAL_PARAM);
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.vbInited) return Done(__func__, HI_ERR_VB_BUSY);
    m.vbConf = *conf;
    m.vbConfigured = true;
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_VB_GetConf(VB_CONF_S* conf) {
    if (!conf) return HI_ERR_VB_NULL_PTR;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!m.vbConfigured) return HI_ERR_VB_NOT_CONFIG;
    *conf = m.vbConf;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_Init(HI_VOID) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!m.vbConfigured) return Done(__func__, HI_ERR_VB_NOT_CONFIG);
    if (m.vbInited) return Done(__func__, HI_ERR_VB_BUSY);
    for (const auto& p : m.vbConf.astCommPool) {
        if (p.u32BlkSize == 0 || p.u32BlkCnt == 0) continue;
        if (CreatePoolLocked(m, p.u32BlkSize, p.u32BlkCnt, true, -1) == VB_INVALID_POOLID) {
            DestroyAllLocked(m, true);
            return Done(__func__, HI_ERR_VB_NOMEM);
        }
    }
    m.vbInited = true;
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_VB_Exit(HI_VOID) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.sysInited) return Done(__func__, HI_ERR_VB_BUSY);
    DestroyAllLocked(m, false);
    m.modPools.clear();
    m.vbInited = false;
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_VB_MmapPool(VB_POOL pool) {
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    return pool < m.pools.size() && m.pools[pool].live ? HI_SUCCESS : HI_ERR_VB_UNEXIST;
}

HI_S32 HI_MPI_VB_MunmapPool(VB_POOL pool) { return HI_MPI_VB_MmapPool(pool); }

HI_S32 HI_MPI_VB_GetBlkVirAddr(VB_POOL pool, HI_U32 phys, HI_VOID** virt) {
    if (!virt) return HI_ERR_VB_NULL_PTR;
    VB_BLK b = mpp::BlockOfPhys(phys);
    if (b == VB_INVALID_HANDLE || HI_MPI_VB_Handle2PoolId(b) != pool) return HI_ERR_VB_ILLEGAL_PARAM;
    *virt = mpp::PhysToVirt(phys, 1);
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_QueryPoolStatus(VB_POOL pool, VB_POOL_STATUS_S* status) {
    if (!status) return HI_ERR_VB_NULL_PTR;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (pool >= m.pools.size() || !m.pools[pool].live) return HI_ERR_VB_UNEXIST;
    const Pool& p = m.pools[pool];
    status->bIsCommPool = p.common ? 1 : 0;
    status->u32BlkCnt = static_cast<HI_U32>(p.blocks.size());
    status->u32FreeBlkCnt = 0;
    for (VB_BLK h : p.blocks)
        if (m.blocks[h].refs == 0) ++status->u32FreeBlkCnt;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_SetModPoolConf(VB_UID_E uid, const VB_CONF_S* conf) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!conf) return Done(__func__, HI_ERR_VB_NULL_PTR);
    if (uid < 0 || uid >= VB_UID_BUTT) return Done(__func__, HI_ERR_VB_ILLEGAL_PARAM);
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.modConf[uid] = *conf;
    return Done(__func__, HI_SUCCESS, "uid=" + std::to_string(uid));
}

HI_S32 HI_MPI_VB_GetModPoolConf(VB_UID_E uid, VB_CONF_S* conf) {
    if (!conf) return HI_ERR_VB_NULL_PTR;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.modConf.find(uid);
    if (it == m.modConf.end()) return HI_ERR_VB_NOT_CONFIG;
    *conf = it->second;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VB_InitModCommPool(VB_UID_E uid) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.modConf.find(uid);
    if (it == m.modConf.end()) return Done(__func__, HI_ERR_VB_NOT_CONFIG);
    if (!m.modPools[uid].empty()) return Done(__func__, HI_ERR_VB_BUSY);
    for (const auto& p : it->second.astCommPool) {
        if (p.u32BlkSize == 0 || p.u32BlkCnt == 0) continue;
        VB_POOL id = CreatePoolLocked(m, p.u32BlkSize, p.u32BlkCnt, false, uid);
        if (id == VB_INVALID_POOLID) {
            for (VB_POOL made : m.modPools[uid]) DestroyPoolLocked(m, made);
            m.modPools[uid].clear();
            return Done(__func__, HI_ERR_VB_NOMEM);
        }
        m.modPools[uid].push_back(id);
    }
    return Done(__func__, HI_SUCCESS, "uid=" + std::to_string(uid));
}

HI_S32 HI_MPI_VB_ExitModCommPool(VB_UID_E uid) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Memory& m = Mem();
    std::lock_guard<std::mutex> lock(m.mutex);
    for (VB_POOL id : m.modPools[uid]) DestroyPoolLocked(m, id);
    m.modPools[uid].clear();
    return Done(__func__, HI_SUCCESS, "uid=" + std::to_string(uid));
}
