// Graphics (VGS) and image (IVE) engines of the software platform.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "mpi_ive.h"
#include "mpi_vgs.h"
#include "mpp_core.h"
#include "mpp_modules.h"
#include "mpp_pixels.h"

namespace {

// ---------------------------------------------------------------- VGS

struct Task {
    bool scale;
    VGS_TASK_ATTR_S attr;
    std::vector<VGS_LINE_S> lines;
};

struct Jobs {
    std::mutex mutex;
    std::map<VGS_HANDLE, std::vector<Task>> open;
    VGS_HANDLE next = 1;
};

Jobs& J() {
    static Jobs* j = new Jobs;
    return *j;
}

HI_S32 VgsDone(const char* call, HI_S32 rc, VGS_HANDLE h) {
    mpp::Trace(call, rc, "job=" + std::to_string(h));
    return rc;
}

bool Yuv420or422(const VIDEO_FRAME_S& f) {
    return f.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420 || f.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_422;
}

// Checked again when the job runs: the addresses must still be platform memory.
bool TaskFramesValid(const VGS_TASK_ATTR_S& t, bool needInput) {
    uint8_t* planes[3];
    const VIDEO_FRAME_S& out = t.stImgOut.stVFrame;
    if (!Yuv420or422(out) || out.u32Width < 2 || out.u32Height < 2 || out.u32Width > 8192 || out.u32Height > 8192 ||
        !mpp::FramePlanes(out, planes))
        return false;
    if (!needInput) return true;
    const VIDEO_FRAME_S& in = t.stImgIn.stVFrame;
    return Yuv420or422(in) && in.u32Width >= 2 && in.u32Height >= 2 && in.u32Width <= 8192 && in.u32Height <= 8192 &&
           mpp::FramePlanes(in, planes);
}

void Square(const VIDEO_FRAME_S& f, uint8_t* planes[3], int cx, int cy, int t, const mpp::Yuv& c) {
    int x0 = std::max(0, cx - t / 2), y0 = std::max(0, cy - t / 2);
    int x1 = std::min(static_cast<int>(f.u32Width), cx - t / 2 + t);
    int y1 = std::min(static_cast<int>(f.u32Height), cy - t / 2 + t);
    bool is420 = f.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    for (int y = y0; y < y1; ++y) {
        uint8_t* ly = planes[0] + static_cast<size_t>(y) * f.u32Stride[0];
        uint8_t* lc = planes[1] + static_cast<size_t>(is420 ? y / 2 : y) * f.u32Stride[1];
        for (int x = x0; x < x1; ++x) {
            ly[x] = c.y;
            lc[x & ~1] = c.v;
            lc[(x & ~1) + 1] = c.u;
        }
    }
}

void DrawLine(const VIDEO_FRAME_S& f, const VGS_LINE_S& line) {
    uint8_t* planes[3];
    if (!mpp::FramePlanes(f, planes)) return;
    mpp::Yuv c = mpp::RgbWordToYuv(line.u32Color);
    int t = static_cast<int>(std::max<HI_U32>(1, std::min<HI_U32>(line.u32Thick, 64)));
    int x0 = line.stStartPoint.s32X, y0 = line.stStartPoint.s32Y;
    int x1 = line.stEndPoint.s32X, y1 = line.stEndPoint.s32Y;
    // Bresenham over the whole line; each point paints a square of the
    // thickness, clipped to the picture.
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    const int limit = 4 * 8192;
    for (int n = 0; n <= limit; ++n) {
        Square(f, planes, x0, y0, t, c);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

HI_S32 RunTask(const Task& t) {
    if (!TaskFramesValid(t.attr, t.scale)) return HI_ERR_VGS_ILLEGAL_PARAM;
    const VIDEO_FRAME_S& in = t.attr.stImgIn.stVFrame;
    const VIDEO_FRAME_S& out = t.attr.stImgOut.stVFrame;
    if (t.scale) {
        mpp::ScaleInto(in, RECT_S{0, 0, in.u32Width, in.u32Height}, out, RECT_S{0, 0, out.u32Width, out.u32Height});
    } else {
        for (const auto& l : t.lines) DrawLine(out, l);
    }
    return HI_SUCCESS;
}

// ---------------------------------------------------------------- IVE

std::atomic<IVE_HANDLE> g_nextIve{1};

HI_S32 IveDone(const char* call, HI_S32 rc, IVE_HANDLE* handle, const std::string& detail = std::string()) {
    if (rc == HI_SUCCESS && handle) *handle = g_nextIve++;
    mpp::Trace(call, rc, detail);
    return rc;
}

struct Area {
    uint8_t* data = nullptr;
    int stride = 0, width = 0, height = 0;
};

// Host memory of an image area, or an empty area when any row lies outside
// platform memory.
Area Map(HI_U32 phys, HI_U32 stride, HI_U32 width, HI_U32 height) {
    Area a;
    if (width == 0 || height == 0 || stride < width) return a;
    uint8_t* p = mpp::PhysToVirt(phys, static_cast<size_t>(stride) * (height - 1) + width);
    if (!p) return a;
    a.data = p;
    a.stride = static_cast<int>(stride);
    a.width = static_cast<int>(width);
    a.height = static_cast<int>(height);
    return a;
}

Area MapImage(const IVE_IMAGE_S* img) {
    if (!img || img->enType != IVE_IMAGE_TYPE_U8C1) return Area();
    return Map(img->u32PhyAddr[0], img->u16Stride[0], img->u16Width, img->u16Height);
}

// Two-source operations: all three images of one size within the limits.
HI_S32 CheckTriple(IVE_SRC_IMAGE_S* s1, IVE_SRC_IMAGE_S* s2, IVE_DST_IMAGE_S* d, int minW, int minH, Area* a1,
                   Area* a2, Area* ad) {
    if (!s1 || !s2 || !d) return HI_ERR_IVE_NULL_PTR;
    if (s1->u16Width != d->u16Width || s2->u16Width != d->u16Width || s1->u16Height != d->u16Height ||
        s2->u16Height != d->u16Height)
        return HI_ERR_IVE_ILLEGAL_PARAM;
    if (d->u16Width < minW || d->u16Height < minH || d->u16Width > IVE_MAX_WIDTH || d->u16Height > IVE_MAX_HEIGHT)
        return HI_ERR_IVE_ILLEGAL_PARAM;
    *a1 = MapImage(s1);
    *a2 = MapImage(s2);
    *ad = MapImage(d);
    if (!a1->data || !a2->data || !ad->data) return HI_ERR_IVE_ILLEGAL_PARAM;
    return HI_SUCCESS;
}

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

// ---------------------------------------------------------------- VGS calls

HI_S32 HI_MPI_VGS_BeginJob(VGS_HANDLE* handle) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!handle) return VgsDone(__func__, HI_ERR_VGS_NULL_PTR, -1);
    Jobs& j = J();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.open.size() >= 128) return VgsDone(__func__, HI_ERR_VGS_NOBUF, -1);
    VGS_HANDLE h = j.next++;
    if (j.next <= 0) j.next = 1;
    j.open[h];
    *handle = h;
    return VgsDone(__func__, HI_SUCCESS, h);
}

HI_S32 HI_MPI_VGS_AddScaleTask(VGS_HANDLE h, VGS_TASK_ATTR_S* task) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!task) return VgsDone(__func__, HI_ERR_VGS_NULL_PTR, h);
    if (!TaskFramesValid(*task, true)) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
    Jobs& j = J();
    std::lock_guard<std::mutex> lock(j.mutex);
    auto it = j.open.find(h);
    if (it == j.open.end()) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
    it->second.push_back(Task{true, *task, {}});
    return VgsDone(__func__, HI_SUCCESS, h);
}

HI_S32 HI_MPI_VGS_AddDrawLineTask(VGS_HANDLE h, VGS_TASK_ATTR_S* task, VGS_LINE_S lines[], HI_U32 count) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!task || !lines) return VgsDone(__func__, HI_ERR_VGS_NULL_PTR, h);
    if (count == 0 || count > VGS_MAX_LINES_PER_TASK) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
    if (!TaskFramesValid(*task, false)) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
    for (HI_U32 i = 0; i < count; ++i)
        if (lines[i].u32Thick == 0 || lines[i].u32Thick > 64) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
    Jobs& j = J();
    std::lock_guard<std::mutex> lock(j.mutex);
    auto it = j.open.find(h);
    if (it == j.open.end()) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
    it->second.push_back(Task{false, *task, std::vector<VGS_LINE_S>(lines, lines + count)});
    return VgsDone(__func__, HI_SUCCESS, h);
}

HI_S32 HI_MPI_VGS_EndJob(VGS_HANDLE h) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    std::vector<Task> tasks;
    {
        Jobs& j = J();
        std::lock_guard<std::mutex> lock(j.mutex);
        auto it = j.open.find(h);
        if (it == j.open.end()) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
        tasks.swap(it->second);
        j.open.erase(it);
    }
    if (tasks.empty()) return VgsDone(__func__, HI_ERR_VGS_NOT_PERM, h);
    HI_S32 rc = HI_SUCCESS;
    {
        std::lock_guard<std::mutex> pixels(mpp::EngineMemoryMutex());
        for (const Task& t : tasks) {
            HI_S32 r = RunTask(t);
            if (r != HI_SUCCESS) rc = r;
        }
    }
    return VgsDone(__func__, rc, h);
}

HI_S32 HI_MPI_VGS_CancelJob(VGS_HANDLE h) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Jobs& j = J();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (!j.open.erase(h)) return VgsDone(__func__, HI_ERR_VGS_ILLEGAL_PARAM, h);
    return VgsDone(__func__, HI_SUCCESS, h);
}

// ---------------------------------------------------------------- IVE calls

HI_S32 HI_MPI_IVE_DMA(IVE_HANDLE* handle, IVE_DATA_S* src, IVE_DST_DATA_S* dst, IVE_DMA_CTRL_S* ctrl, HI_BOOL instant) {
    (void)instant;
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!handle || !ctrl) return IveDone(__func__, HI_ERR_IVE_NULL_PTR, nullptr);
    if (ctrl->enMode == IVE_DMA_MODE_DIRECT_COPY) {
        if (!src || !dst) return IveDone(__func__, HI_ERR_IVE_NULL_PTR, nullptr);
        if (src->u16Width != dst->u16Width || src->u16Height != dst->u16Height || src->u16Width < IVE_DMA_MIN_WIDTH ||
            src->u16Width > IVE_MAX_WIDTH || src->u16Height < 1 || src->u16Height > IVE_MAX_HEIGHT)
            return IveDone(__func__, HI_ERR_IVE_ILLEGAL_PARAM, nullptr, "copy " + Size(src->u16Width, src->u16Height));
        Area s = Map(src->u32PhyAddr, src->u16Stride, src->u16Width, src->u16Height);
        Area d = Map(dst->u32PhyAddr, dst->u16Stride, dst->u16Width, dst->u16Height);
        if (!s.data || !d.data)
            return IveDone(__func__, HI_ERR_IVE_ILLEGAL_PARAM, nullptr, "copy outside memory");
        {
            // The display loop copies the same window or the same whole
            // picture again on every display frame, and a stream changes it
            // less often than that: rows that already match are only read.
            std::lock_guard<std::mutex> pixels(mpp::EngineMemoryMutex());
            const size_t bytes = static_cast<size_t>(s.width);
            for (int y = 0; y < s.height; ++y) {
                uint8_t* to = d.data + static_cast<size_t>(y) * d.stride;
                const uint8_t* from = s.data + static_cast<size_t>(y) * s.stride;
                if (std::memcmp(to, from, bytes) != 0) std::memmove(to, from, bytes);
            }
        }
        return IveDone(__func__, HI_SUCCESS, handle, "copy " + Size(s.width, s.height));
    }
    if (ctrl->enMode == IVE_DMA_MODE_SET_3BYTE || ctrl->enMode == IVE_DMA_MODE_SET_8BYTE) {
        IVE_DATA_S* area = (dst && dst->u32PhyAddr) ? dst : src;
        if (!area) return IveDone(__func__, HI_ERR_IVE_NULL_PTR, nullptr);
        if (area->u16Width < IVE_DMA_MIN_WIDTH || area->u16Width > IVE_MAX_WIDTH || area->u16Height < 1 ||
            area->u16Height > IVE_MAX_HEIGHT)
            return IveDone(__func__, HI_ERR_IVE_ILLEGAL_PARAM, nullptr, "set " + Size(area->u16Width, area->u16Height));
        Area d = Map(area->u32PhyAddr, area->u16Stride, area->u16Width, area->u16Height);
        if (!d.data) return IveDone(__func__, HI_ERR_IVE_ILLEGAL_PARAM, nullptr, "set outside memory");
        int period = ctrl->enMode == IVE_DMA_MODE_SET_3BYTE ? 3 : 8;
        uint8_t pattern[8];
        for (int i = 0; i < 8; ++i) pattern[i] = static_cast<uint8_t>(ctrl->u64Val >> (8 * i));
        {
            std::lock_guard<std::mutex> pixels(mpp::EngineMemoryMutex());
            for (int y = 0; y < d.height; ++y) {
                uint8_t* row = d.data + static_cast<size_t>(y) * d.stride;
                for (int x = 0; x < d.width; ++x) row[x] = pattern[x % period];
            }
        }
        return IveDone(__func__, HI_SUCCESS, handle, "set " + Size(d.width, d.height));
    }
    return IveDone(__func__, HI_ERR_IVE_NOT_SUPPORT, nullptr);
}

HI_S32 HI_MPI_IVE_Add(IVE_HANDLE* handle, IVE_SRC_IMAGE_S* s1, IVE_SRC_IMAGE_S* s2, IVE_DST_IMAGE_S* d,
                      IVE_ADD_CTRL_S* ctrl, HI_BOOL instant) {
    (void)instant;
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!handle || !ctrl) return IveDone(__func__, HI_ERR_IVE_NULL_PTR, nullptr);
    Area a1, a2, ad;
    HI_S32 rc = CheckTriple(s1, s2, d, IVE_ADD_MIN_SIZE, IVE_ADD_MIN_SIZE, &a1, &a2, &ad);
    if (rc != HI_SUCCESS) return IveDone(__func__, rc, nullptr, d ? Size(d->u16Width, d->u16Height) : "");
    uint32_t x = ctrl->u0q16X, yw = ctrl->u0q16Y;
    {
        std::lock_guard<std::mutex> pixels(mpp::EngineMemoryMutex());
        for (int y = 0; y < ad.height; ++y) {
            const uint8_t* r1 = a1.data + static_cast<size_t>(y) * a1.stride;
            const uint8_t* r2 = a2.data + static_cast<size_t>(y) * a2.stride;
            uint8_t* ro = ad.data + static_cast<size_t>(y) * ad.stride;
            for (int i = 0; i < ad.width; ++i) {
                uint32_t v = (x * r1[i] + yw * r2[i] + 32768) >> 16;
                ro[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
    }
    return IveDone(__func__, HI_SUCCESS, handle, Size(ad.width, ad.height));
}

namespace {

template <typename Op>
HI_S32 Logic(const char* call, IVE_HANDLE* handle, IVE_SRC_IMAGE_S* s1, IVE_SRC_IMAGE_S* s2, IVE_DST_IMAGE_S* d, Op op) {
    if (HI_S32 e = mpp::Injected(call)) return e;
    if (!handle) return IveDone(call, HI_ERR_IVE_NULL_PTR, nullptr);
    Area a1, a2, ad;
    HI_S32 rc = CheckTriple(s1, s2, d, IVE_LOGIC_MIN_WIDTH, 1, &a1, &a2, &ad);
    if (rc != HI_SUCCESS) return IveDone(call, rc, nullptr, d ? Size(d->u16Width, d->u16Height) : "");
    {
        std::lock_guard<std::mutex> pixels(mpp::EngineMemoryMutex());
        for (int y = 0; y < ad.height; ++y) {
            const uint8_t* r1 = a1.data + static_cast<size_t>(y) * a1.stride;
            const uint8_t* r2 = a2.data + static_cast<size_t>(y) * a2.stride;
            uint8_t* ro = ad.data + static_cast<size_t>(y) * ad.stride;
            for (int i = 0; i < ad.width; ++i) ro[i] = op(r1[i], r2[i]);
        }
    }
    return IveDone(call, HI_SUCCESS, handle, Size(ad.width, ad.height));
}

}  // namespace

HI_S32 HI_MPI_IVE_And(IVE_HANDLE* handle, IVE_SRC_IMAGE_S* s1, IVE_SRC_IMAGE_S* s2, IVE_DST_IMAGE_S* d, HI_BOOL instant) {
    (void)instant;
    return Logic(__func__, handle, s1, s2, d, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); });
}

HI_S32 HI_MPI_IVE_Or(IVE_HANDLE* handle, IVE_SRC_IMAGE_S* s1, IVE_SRC_IMAGE_S* s2, IVE_DST_IMAGE_S* d, HI_BOOL instant) {
    (void)instant;
    return Logic(__func__, handle, s1, s2, d, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); });
}

HI_S32 HI_MPI_IVE_Query(IVE_HANDLE handle, HI_BOOL* finish, HI_BOOL block) {
    (void)block;
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!finish) return IveDone(__func__, HI_ERR_IVE_NULL_PTR, nullptr);
    if (handle <= 0) return IveDone(__func__, HI_ERR_IVE_ILLEGAL_PARAM, nullptr);
    *finish = HI_TRUE;
    mpp::Trace(__func__, HI_SUCCESS, "task=" + std::to_string(handle));
    return HI_SUCCESS;
}
