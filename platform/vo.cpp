// Display devices, layers, channels and write-back of the software platform.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "box_root.h"
#include "devices.h"
#include "monitor.h"
#include "mpi_vo.h"
#include "mpp_core.h"
#include "mpp_memory.h"
#include "mpp_modules.h"
#include "mpp_pixels.h"

namespace {

constexpr int kDevices = VO_MAX_DEV_NUM;
constexpr int kLayers = VO_MAX_LAYER_NUM;
constexpr int kGraphicLayers = VO_MAX_GRAPHICS_LAYER_NUM;

struct Chn {
    bool enabled = false;
    bool hasAttr = false;
    VO_CHN_ATTR_S attr{};
    bool hasFrame = false;
    VIDEO_FRAME_INFO_S frame{};  // one block reference held while shown
};

struct Layer {
    bool enabled = false;
    bool hasAttr = false;
    int dev = -1;
    VO_VIDEO_LAYER_ATTR_S attr{};
    VO_CSC_S csc{VO_CSC_MATRIX_IDENTITY, 50, 50, 50, 50};
    std::map<VO_CHN, Chn> chns;
};

struct Dev {
    bool enabled = false;
    bool hasAttr = false;
    VO_PUB_ATTR_S attr{};
    HI_U32 userRate = 0;
    VO_HDMI_PARAM_S hdmi{{VO_CSC_MATRIX_IDENTITY, 50, 50, 50, 50}};
    int monitorListener = -1;
    // Composition canvas, kept from frame to frame: mapping fresh memory for
    // every written-back frame cost more than the composition itself.
    HI_U32 canvasPhys = 0;
    uint8_t* canvasVirt = nullptr;
    HI_U32 canvasW = 0, canvasH = 0;
};

struct Wbc {
    bool enabled = false;
    bool hasSource = false;
    VO_WBC_SOURCE_S source{};
    bool hasAttr = false;
    VO_WBC_ATTR_S attr{};
    VO_WBC_MODE_E mode = VO_WBC_MODE_NOMAL;
    HI_U32 depth = 0;
    std::vector<VIDEO_FRAME_INFO_S> out;  // frames handed out, not yet released
    VB_BLK last = VB_INVALID_HANDLE;      // written again once given back
};

struct Vo {
    std::mutex mutex;
    Dev dev[kDevices];
    Layer layer[kLayers];
    int graphicDev[kGraphicLayers] = {-1, -1, -1, -1, -1};
    Wbc wbc[VO_MAX_WBC_NUM];
};

Vo& TheVo() {
    static Vo* vo = new Vo;
    return *vo;
}

HI_S32 Done(const char* call, HI_S32 rc, int a, int b = -1) {
    char detail[48];
    if (b >= 0)
        std::snprintf(detail, sizeof detail, "%d,%d", a, b);
    else
        std::snprintf(detail, sizeof detail, "%d", a);
    mpp::Trace(call, rc, detail);
    return rc;
}

bool DevValid(VO_DEV d) { return d >= 0 && d < kDevices; }
bool LayerValid(VO_LAYER l) { return l >= 0 && l < kLayers; }
bool ChnValid(VO_CHN c) { return c >= 0 && c < VO_MAX_CHN_NUM; }

// Video layer 0 and 1 belong to devices 0 and 1, layer 3 to device 2; the
// picture-in-picture layer 2 follows its binding.
int FixedDevOfLayer(VO_LAYER l) {
    switch (l) {
        case 0: return 0;
        case 1: return 1;
        case 3: return 2;
        default: return -1;
    }
}

HI_U32 DevRateLocked(const Vo& vo, VO_DEV d) {
    const Dev& dev = vo.dev[d];
    HI_U32 w, h, rate;
    if (dev.attr.enIntfSync != VO_OUTPUT_USER && mpp::IntfSyncSize(dev.attr.enIntfSync, &w, &h, &rate)) return rate;
    if (dev.userRate) return dev.userRate;
    for (int l = 0; l < kLayers; ++l) {
        int owner = vo.layer[l].dev >= 0 ? vo.layer[l].dev : FixedDevOfLayer(l);
        if (owner == d && vo.layer[l].hasAttr && vo.layer[l].attr.u32DispFrmRt) return vo.layer[l].attr.u32DispFrmRt;
    }
    return 60;
}

bool DevSizeLocked(const Vo& vo, VO_DEV d, HI_U32* w, HI_U32* h) {
    const Dev& dev = vo.dev[d];
    HI_U32 rate;
    if (dev.attr.enIntfSync == VO_OUTPUT_USER) {
        *w = dev.attr.stSyncInfo.u16Hact;
        *h = dev.attr.stSyncInfo.u16Vact;
        return *w > 0 && *h > 0;
    }
    return mpp::IntfSyncSize(dev.attr.enIntfSync, w, h, &rate);
}

void SetChnFrame(Chn& c, const VIDEO_FRAME_INFO_S* frame) {
    if (frame) mpp::FrameAddRef(*frame);
    if (c.hasFrame) mpp::FrameRelease(c.frame);
    c.hasFrame = frame != nullptr;
    if (frame) c.frame = *frame;
}

struct Placed {
    const VIDEO_FRAME_S* frame;
    RECT_S rect;  // on a canvas of the device's size
};

// What device `d` shows, bottom first: the device's own layer, then the
// picture-in-picture layer above it; in a layer, by channel priority.
std::vector<Placed> VisibleLocked(Vo& vo, VO_DEV d) {
    std::vector<Placed> shown;
    for (int l : {0, 1, 3, 4, 2}) {
        Layer& L = vo.layer[l];
        int owner = L.dev >= 0 ? L.dev : FixedDevOfLayer(l);
        if (owner != d || !L.enabled || !L.hasAttr) continue;
        std::vector<Chn*> chns;
        for (auto& c : L.chns)
            if (c.second.enabled && c.second.hasAttr && c.second.hasFrame) chns.push_back(&c.second);
        std::stable_sort(chns.begin(), chns.end(),
                         [](const Chn* a, const Chn* b) { return a->attr.u32Priority < b->attr.u32Priority; });
        const RECT_S& disp = L.attr.stDispRect;
        HI_U32 iw = L.attr.stImageSize.u32Width ? L.attr.stImageSize.u32Width : disp.u32Width;
        HI_U32 ih = L.attr.stImageSize.u32Height ? L.attr.stImageSize.u32Height : disp.u32Height;
        if (iw == 0 || ih == 0) continue;
        for (Chn* c : chns) {
            const RECT_S& r = c->attr.stRect;
            RECT_S out{static_cast<HI_S32>(disp.s32X + static_cast<int64_t>(r.s32X) * disp.u32Width / iw),
                       static_cast<HI_S32>(disp.s32Y + static_cast<int64_t>(r.s32Y) * disp.u32Height / ih),
                       static_cast<HI_U32>(static_cast<uint64_t>(r.u32Width) * disp.u32Width / iw),
                       static_cast<HI_U32>(static_cast<uint64_t>(r.u32Height) * disp.u32Height / ih)};
            shown.push_back({&c->frame.stVFrame, out});
        }
    }
    return shown;
}

// True when `p` paints every pixel of a w x h canvas, so the background
// under it never shows. Windows are painted in whole pixel pairs: an odd
// canvas keeps a last column or row that only the background paints.
bool CoversCanvas(const Placed& p, HI_U32 w, HI_U32 h) {
    const VIDEO_FRAME_S& f = *p.frame;
    uint8_t* planes[3];
    if (w % 2 || h % 2) return false;
    if (f.u32Width < 2 || f.u32Height < 2 || !mpp::FramePlanes(f, planes)) return false;
    return p.rect.s32X <= 0 && p.rect.s32Y <= 0 && p.rect.s32X + static_cast<int64_t>(p.rect.u32Width) >= w &&
           p.rect.s32Y + static_cast<int64_t>(p.rect.u32Height) >= h;
}

// Composes device `d` into `canvas` (4:2:0). A canvas smaller or larger than
// the device gets the picture scaled to its size, window by window, which
// spares a second pass over a full-size picture.
void ComposeLocked(Vo& vo, VO_DEV d, const VIDEO_FRAME_S& canvas) {
    uint8_t* planes[3];
    if (!mpp::FramePlanes(canvas, planes)) return;
    HI_U32 dw, dh;
    if (!DevSizeLocked(vo, d, &dw, &dh)) return;
    const HI_U32 cw = canvas.u32Width, ch = canvas.u32Height;
    std::vector<Placed> shown = VisibleLocked(vo, d);
    for (Placed& p : shown) {
        if (cw == dw && ch == dh) continue;
        int64_t x0 = static_cast<int64_t>(p.rect.s32X) * cw / dw, y0 = static_cast<int64_t>(p.rect.s32Y) * ch / dh;
        int64_t x1 = (static_cast<int64_t>(p.rect.s32X) + p.rect.u32Width) * cw / dw;
        int64_t y1 = (static_cast<int64_t>(p.rect.s32Y) + p.rect.u32Height) * ch / dh;
        p.rect = RECT_S{static_cast<HI_S32>(x0), static_cast<HI_S32>(y0), static_cast<HI_U32>(x1 - x0),
                        static_cast<HI_U32>(y1 - y0)};
    }
    std::lock_guard<std::mutex> pixels(mpp::EngineMemoryMutex());
    // The background is painted only where it can show.
    bool covered = false;
    for (const Placed& p : shown) covered = covered || CoversCanvas(p, cw, ch);
    if (!covered) {
        mpp::Yuv bg = mpp::RgbWordToYuv(vo.dev[d].attr.u32BgColor);
        mpp::FillPlane8({planes[0], static_cast<int>(canvas.u32Stride[0]), static_cast<int>(cw), static_cast<int>(ch)},
                        bg.y);
        mpp::FillPlane16(
            {planes[1], static_cast<int>(canvas.u32Stride[1]), static_cast<int>(cw / 2), static_cast<int>(ch / 2)},
            bg.v, bg.u);
    }
    for (const Placed& p : shown)
        mpp::ScaleInto(*p.frame, RECT_S{0, 0, p.frame->u32Width, p.frame->u32Height}, canvas, p.rect);
    for (int g = 0; g < kGraphicLayers; ++g)
        if (vo.graphicDev[g] == d) mpp::BlendFramebuffer(g, canvas, dw, dh);
}

void FreeCanvasLocked(Dev& dev) {
    if (dev.canvasVirt) mpp::FreeScratch(dev.canvasPhys);
    dev.canvasPhys = 0;
    dev.canvasVirt = nullptr;
    dev.canvasW = dev.canvasH = 0;
}

// The device's canvas at its current size, or false when memory ran out.
bool CanvasLocked(Vo& vo, VO_DEV d, VIDEO_FRAME_INFO_S* canvas) {
    HI_U32 w, h;
    if (!DevSizeLocked(vo, d, &w, &h)) return false;
    Dev& dev = vo.dev[d];
    if (!dev.canvasVirt || dev.canvasW != w || dev.canvasH != h) {
        FreeCanvasLocked(dev);
        if (!mpp::AllocScratch(mpp::FrameBytes(w, h, PIXEL_FORMAT_YUV_SEMIPLANAR_420), &dev.canvasPhys, &dev.canvasVirt))
            return false;
        dev.canvasW = w;
        dev.canvasH = h;
    }
    mpp::DescribeFrame(dev.canvasPhys, dev.canvasVirt, w, h, PIXEL_FORMAT_YUV_SEMIPLANAR_420, VB_INVALID_POOLID, canvas);
    return true;
}

bool CaptureLocked(Vo& vo, VO_DEV d, platform::Screen* screen) {
    if (!vo.dev[d].enabled) return false;
    VIDEO_FRAME_INFO_S canvas;
    if (!CanvasLocked(vo, d, &canvas)) return false;
    ComposeLocked(vo, d, canvas.stVFrame);
    const HI_U32 w = canvas.stVFrame.u32Width, h = canvas.stVFrame.u32Height;
    const uint8_t* virt = static_cast<uint8_t*>(canvas.stVFrame.pVirAddr[0]);
    screen->width = static_cast<int>(w);
    screen->height = static_cast<int>(h);
    screen->luma.resize(static_cast<size_t>(w) * h);
    screen->chroma.resize(static_cast<size_t>(w) * (h / 2));
    HI_U32 stride = canvas.stVFrame.u32Stride[0];
    for (HI_U32 y = 0; y < h; ++y) std::memcpy(&screen->luma[y * w], virt + y * stride, w);
    for (HI_U32 y = 0; y < h / 2; ++y)
        std::memcpy(&screen->chroma[y * w], static_cast<uint8_t*>(canvas.stVFrame.pVirAddr[1]) + y * stride, w);
    return true;
}

void MonitorRequestCheck(VO_DEV d) {
    std::string request = box::HostPath("/.box/monitor" + std::to_string(d) + ".request");
    if (access(request.c_str(), F_OK) != 0) return;
    platform::WriteScreenImage(d, "/.box/monitor" + std::to_string(d) + ".png");
    unlink(request.c_str());
}

void ResetAll() {
    Vo& vo = TheVo();
    std::vector<int> listeners;
    {
        std::lock_guard<std::mutex> lock(vo.mutex);
        for (auto& l : vo.layer) {
            for (auto& c : l.chns) SetChnFrame(c.second, nullptr);
            l = Layer();
        }
        for (auto& d : vo.dev) {
            if (d.monitorListener >= 0) listeners.push_back(d.monitorListener);
            FreeCanvasLocked(d);
            d = Dev();
        }
        for (auto& w : vo.wbc) {
            for (auto& f : w.out) mpp::FrameRelease(f);
            w = Wbc();
        }
        for (auto& g : vo.graphicDev) g = -1;
    }
    for (int id : listeners) platform::RemoveVsyncListener(id);
}

HI_S32 Sink(const MPP_CHN_S& dest, const VIDEO_FRAME_INFO_S& frame) {
    Vo& vo = TheVo();
    std::lock_guard<std::mutex> lock(vo.mutex);
    if (!LayerValid(dest.s32DevId) || !ChnValid(dest.s32ChnId)) return HI_ERR_VO_INVALID_CHNID;
    Chn& c = vo.layer[dest.s32DevId].chns[dest.s32ChnId];
    if (!c.enabled) return HI_ERR_VO_NOT_PERM;
    SetChnFrame(c, &frame);
    return HI_SUCCESS;
}

struct Registration {
    Registration() {
        mpp::RegisterSink(HI_ID_VOU, Sink);
        mpp::RegisterDemand(HI_ID_VOU, [](const MPP_CHN_S& dest) {
            if (!LayerValid(dest.s32DevId) || !ChnValid(dest.s32ChnId)) return false;
            Vo& vo = TheVo();
            std::lock_guard<std::mutex> lock(vo.mutex);
            auto it = vo.layer[dest.s32DevId].chns.find(dest.s32ChnId);
            return it != vo.layer[dest.s32DevId].chns.end() && it->second.enabled;
        });
        mpp::RegisterReset(ResetAll);
    }
} registration;

}  // namespace

namespace mpp {

bool IntfSyncSize(int sync, HI_U32* width, HI_U32* height, HI_U32* rate) {
    struct Row {
        int sync;
        HI_U32 w, h, rate;
    };
    static const Row kRows[] = {
        {0, 720, 576, 25},     {1, 720, 480, 30},     {4, 1920, 1080, 24},   {5, 1920, 1080, 25},
        {6, 1920, 1080, 30},   {7, 1280, 720, 50},    {8, 1280, 720, 60},    {9, 1920, 1080, 25},
        {10, 1920, 1080, 30},  {11, 1920, 1080, 50},  {12, 1920, 1080, 60},  {13, 720, 576, 50},
        {14, 720, 480, 60},    {15, 640, 480, 60},    {16, 800, 600, 60},    {17, 1024, 768, 60},
        {18, 1280, 1024, 60},  {19, 1366, 768, 60},   {20, 1440, 900, 60},   {21, 1280, 800, 60},
        {22, 1680, 1050, 60},  {23, 1920, 2160, 30},  {24, 1600, 1200, 60},  {25, 1920, 1200, 60},
        {26, 2560, 1440, 30},  {27, 2560, 1440, 60},  {28, 2560, 1600, 60},  {29, 3840, 2160, 25},
        {30, 3840, 2160, 30},  {31, 3840, 2160, 50},  {32, 3840, 2160, 60},
    };
    for (const Row& r : kRows) {
        if (r.sync == sync) {
            *width = r.w;
            *height = r.h;
            *rate = r.rate;
            return true;
        }
    }
    return false;
}

}  // namespace mpp

namespace platform {

bool CaptureScreen(int dev, Screen* screen) {
    if (!DevValid(dev) || !screen) return false;
    Vo& vo = TheVo();
    std::lock_guard<std::mutex> lock(vo.mutex);
    return CaptureLocked(vo, dev, screen);
}

int WriteScreenImage(int dev, const std::string& boxPath) {
    Screen screen;
    if (!CaptureScreen(dev, &screen)) return -1;
    return WriteScreenFile(screen, boxPath);
}

}  // namespace platform

namespace {

// A call on device or layer `n` (checked by `valid`): the caller's argument
// checks (`argError`, 0 when they pass) come next, then `body(vo)` under
// the lock; the result is journalled with the number.
template <typename Body>
HI_S32 OnNumber(const char* call, int n, bool valid, HI_S32 argError, Body body) {
    if (!valid) return Done(call, HI_ERR_VO_INVALID_DEVID, n);
    if (argError) return Done(call, argError, n);
    Vo& vo = TheVo();
    std::lock_guard<std::mutex> lock(vo.mutex);
    return Done(call, body(vo), n);
}

HI_S32 Given(const void* p) { return p ? 0 : HI_ERR_VO_NULL_PTR; }

HI_S32 CheckCsc(const VO_CSC_S* c) {
    if (!c) return HI_ERR_VO_NULL_PTR;
    if (c->u32Luma > 100 || c->u32Contrast > 100 || c->u32Hue > 100 || c->u32Satuature > 100) {
        return HI_ERR_VO_ILLEGAL_PARAM;
    }
    return 0;
}

HI_S32 CheckPubAttr(const VO_PUB_ATTR_S* attr) {
    if (!attr) return HI_ERR_VO_NULL_PTR;
    HI_U32 w, h, r;
    if (attr->enIntfSync != VO_OUTPUT_USER && !mpp::IntfSyncSize(attr->enIntfSync, &w, &h, &r)) {
        return HI_ERR_VO_ILLEGAL_PARAM;
    }
    if (attr->enIntfSync == VO_OUTPUT_USER && (attr->stSyncInfo.u16Hact < 2 || attr->stSyncInfo.u16Vact < 2)) {
        return HI_ERR_VO_ILLEGAL_PARAM;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- devices

HI_S32 HI_MPI_VO_Enable(VO_DEV d) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!DevValid(d)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, d);
    Vo& vo = TheVo();
    HI_U32 rate;
    {
        std::lock_guard<std::mutex> lock(vo.mutex);
        Dev& dev = vo.dev[d];
        if (!dev.hasAttr) return Done(__func__, HI_ERR_VO_NOT_CONFIG, d);
        if (dev.enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, d);
        dev.enabled = true;
        rate = DevRateLocked(vo, d);
    }
    // Device 0 drives the display interrupt devices.
    if (d == 0) platform::SetVsyncRate(platform::VsyncLine::kDisplay, rate);
    int id = platform::AddVsyncListener(platform::VsyncLine::kDisplay, [d](const platform::VsyncRecord&) {
        MonitorRequestCheck(d);
    });
    {
        std::lock_guard<std::mutex> lock(vo.mutex);
        vo.dev[d].monitorListener = id;
    }
    return Done(__func__, HI_SUCCESS, d);
}

HI_S32 HI_MPI_VO_Disable(VO_DEV d) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!DevValid(d)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, d);
    Vo& vo = TheVo();
    int listener;
    {
        std::lock_guard<std::mutex> lock(vo.mutex);
        Dev& dev = vo.dev[d];
        for (int l = 0; l < kLayers; ++l) {
            int owner = vo.layer[l].dev >= 0 ? vo.layer[l].dev : FixedDevOfLayer(l);
            if (owner == d && vo.layer[l].enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, d);  // layer still on
        }
        dev.enabled = false;
        listener = dev.monitorListener;
        dev.monitorListener = -1;
    }
    if (listener >= 0) platform::RemoveVsyncListener(listener);
    return Done(__func__, HI_SUCCESS, d);
}

HI_S32 HI_MPI_VO_SetPubAttr(VO_DEV d, const VO_PUB_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnNumber(__func__, d, DevValid(d), CheckPubAttr(attr), [&](Vo& vo) -> HI_S32 {
        if (vo.dev[d].enabled) return HI_ERR_VO_NOT_PERM;
        vo.dev[d].attr = *attr;
        vo.dev[d].hasAttr = true;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_GetPubAttr(VO_DEV d, VO_PUB_ATTR_S* attr) {
    return OnNumber(__func__, d, DevValid(d), Given(attr), [&](Vo& vo) -> HI_S32 {
        if (!vo.dev[d].hasAttr) return HI_ERR_VO_NOT_CONFIG;
        *attr = vo.dev[d].attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_SetDevFrameRate(VO_DEV d, HI_U32 rate) {
    if (!DevValid(d)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, d);
    if (rate == 0 || rate > 240) return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, d);
    Vo& vo = TheVo();
    HI_U32 now = 0;
    {
        std::lock_guard<std::mutex> lock(vo.mutex);
        vo.dev[d].userRate = rate;
        if (d == 0 && vo.dev[0].enabled) now = DevRateLocked(vo, 0);
    }
    if (now) platform::SetVsyncRate(platform::VsyncLine::kDisplay, now);
    return Done(__func__, HI_SUCCESS, d);
}

HI_S32 HI_MPI_VO_GetDevFrameRate(VO_DEV d, HI_U32* rate) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnNumber(__func__, d, DevValid(d), Given(rate), [&](Vo& vo) -> HI_S32 {
        if (!vo.dev[d].enabled) return HI_ERR_VO_NOT_PERM;
        *rate = DevRateLocked(vo, d);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_SetHdmiParam(VO_DEV d, const VO_HDMI_PARAM_S* param) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    HI_S32 argError = param ? CheckCsc(&param->stHdmiCSC) : HI_ERR_VO_NULL_PTR;
    return OnNumber(__func__, d, DevValid(d), argError, [&](Vo& vo) -> HI_S32 {
        vo.dev[d].hdmi = *param;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_GetHdmiParam(VO_DEV d, VO_HDMI_PARAM_S* param) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnNumber(__func__, d, DevValid(d), Given(param), [&](Vo& vo) -> HI_S32 {
        *param = vo.dev[d].hdmi;
        return HI_SUCCESS;
    });
}

// ---------------------------------------------------------------- layers

HI_S32 HI_MPI_VO_EnableVideoLayer(VO_LAYER l) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnNumber(__func__, l, LayerValid(l), 0, [&](Vo& vo) -> HI_S32 {
        Layer& L = vo.layer[l];
        int owner = L.dev >= 0 ? L.dev : FixedDevOfLayer(l);
        if (owner < 0 || !vo.dev[owner].enabled) return HI_ERR_VO_NOT_PERM;
        if (!L.hasAttr) return HI_ERR_VO_NOT_CONFIG;
        L.enabled = true;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_DisableVideoLayer(VO_LAYER l) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnNumber(__func__, l, LayerValid(l), 0, [&](Vo& vo) -> HI_S32 {
        Layer& L = vo.layer[l];
        for (auto& c : L.chns) {
            SetChnFrame(c.second, nullptr);
            c.second.enabled = false;
        }
        L.enabled = false;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_SetVideoLayerAttr(VO_LAYER l, const VO_VIDEO_LAYER_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!LayerValid(l)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, l);
    if (!attr) return Done(__func__, HI_ERR_VO_NULL_PTR, l);
    if (attr->stDispRect.u32Width < 2 || attr->stDispRect.u32Height < 2 ||
        (attr->enPixFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && attr->enPixFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422))
        return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, l);
    Vo& vo = TheVo();
    HI_U32 rate = 0;
    {
        std::lock_guard<std::mutex> lock(vo.mutex);
        vo.layer[l].attr = *attr;
        vo.layer[l].hasAttr = true;
        int owner = vo.layer[l].dev >= 0 ? vo.layer[l].dev : FixedDevOfLayer(l);
        if (owner == 0 && vo.dev[0].enabled) rate = DevRateLocked(vo, 0);
    }
    // A user timing runs at its layer's rate, known only now.
    if (rate) platform::SetVsyncRate(platform::VsyncLine::kDisplay, rate);
    return Done(__func__, HI_SUCCESS, l);
}

HI_S32 HI_MPI_VO_GetVideoLayerAttr(VO_LAYER l, VO_VIDEO_LAYER_ATTR_S* attr) {
    return OnNumber(__func__, l, LayerValid(l), Given(attr), [&](Vo& vo) -> HI_S32 {
        if (!vo.layer[l].hasAttr) return HI_ERR_VO_NOT_CONFIG;
        *attr = vo.layer[l].attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_BindVideoLayer(VO_LAYER l, VO_DEV d) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!LayerValid(l) || !DevValid(d)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, l, d);
    if (FixedDevOfLayer(l) >= 0) return Done(__func__, HI_ERR_VO_NOT_SUPPORT, l, d);
    Vo& vo = TheVo();
    std::lock_guard<std::mutex> lock(vo.mutex);
    if (vo.layer[l].enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, l, d);
    vo.layer[l].dev = d;
    return Done(__func__, HI_SUCCESS, l, d);
}

HI_S32 HI_MPI_VO_UnBindVideoLayer(VO_LAYER l, VO_DEV d) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!LayerValid(l) || !DevValid(d)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, l, d);
    Vo& vo = TheVo();
    std::lock_guard<std::mutex> lock(vo.mutex);
    if (vo.layer[l].dev != d) return Done(__func__, HI_ERR_VO_NOT_PERM, l, d);
    if (vo.layer[l].enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, l, d);
    vo.layer[l].dev = -1;
    return Done(__func__, HI_SUCCESS, l, d);
}

HI_S32 HI_MPI_VO_SetVideoLayerCSC(VO_LAYER l, const VO_CSC_S* csc) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnNumber(__func__, l, LayerValid(l), CheckCsc(csc), [&](Vo& vo) -> HI_S32 {
        vo.layer[l].csc = *csc;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VO_GetVideoLayerCSC(VO_LAYER l, VO_CSC_S* csc) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    return OnNumber(__func__, l, LayerValid(l), Given(csc), [&](Vo& vo) -> HI_S32 {
        *csc = vo.layer[l].csc;
        return HI_SUCCESS;
    });
}

// ---------------------------------------------------------------- channels

#define VO_CHN_OR_FAIL(l, c)                                                          \
    if (!LayerValid(l)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, l, c);         \
    if (!ChnValid(c)) return Done(__func__, HI_ERR_VO_INVALID_CHNID, l, c);           \
    Vo& vo = TheVo();                                                                 \
    std::lock_guard<std::mutex> lock(vo.mutex);                                       \
    Chn& ch = vo.layer[l].chns[c]

HI_S32 HI_MPI_VO_EnableChn(VO_LAYER l, VO_CHN c) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    VO_CHN_OR_FAIL(l, c);
    if (!vo.layer[l].enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, l, c);
    if (!ch.hasAttr) return Done(__func__, HI_ERR_VO_NOT_CONFIG, l, c);
    ch.enabled = true;
    return Done(__func__, HI_SUCCESS, l, c);
}

HI_S32 HI_MPI_VO_DisableChn(VO_LAYER l, VO_CHN c) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    VO_CHN_OR_FAIL(l, c);
    ch.enabled = false;
    SetChnFrame(ch, nullptr);
    return Done(__func__, HI_SUCCESS, l, c);
}

HI_S32 HI_MPI_VO_SetChnAttr(VO_LAYER l, VO_CHN c, const VO_CHN_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!attr) return Done(__func__, HI_ERR_VO_NULL_PTR, l, c);
    VO_CHN_OR_FAIL(l, c);
    if (attr->stRect.u32Width < 2 || attr->stRect.u32Height < 2 || attr->stRect.s32X < 0 || attr->stRect.s32Y < 0)
        return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, l, c);
    if (vo.layer[l].hasAttr) {
        const SIZE_S& img = vo.layer[l].attr.stImageSize;
        if (img.u32Width && (static_cast<uint64_t>(attr->stRect.s32X) + attr->stRect.u32Width > img.u32Width ||
                             static_cast<uint64_t>(attr->stRect.s32Y) + attr->stRect.u32Height > img.u32Height))
            return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, l, c);
    }
    ch.attr = *attr;
    ch.hasAttr = true;
    return Done(__func__, HI_SUCCESS, l, c);
}

HI_S32 HI_MPI_VO_GetChnAttr(VO_LAYER l, VO_CHN c, VO_CHN_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!attr) return Done(__func__, HI_ERR_VO_NULL_PTR, l, c);
    VO_CHN_OR_FAIL(l, c);
    if (!ch.hasAttr) return Done(__func__, HI_ERR_VO_NOT_CONFIG, l, c);
    *attr = ch.attr;
    return Done(__func__, HI_SUCCESS, l, c);
}

HI_S32 HI_MPI_VO_SendFrame(VO_LAYER l, VO_CHN c, VIDEO_FRAME_INFO_S* frame, HI_S32 ms) {
    (void)ms;
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!frame) return Done(__func__, HI_ERR_VO_NULL_PTR, l, c);
    uint8_t* planes[3];
    if (!mpp::FramePlanes(frame->stVFrame, planes)) return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, l, c);
    VO_CHN_OR_FAIL(l, c);
    if (!ch.enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, l, c);
    SetChnFrame(ch, frame);
    return Done(__func__, HI_SUCCESS, l, c);
}

HI_S32 HI_MPI_VO_ClearChnBuffer(VO_LAYER l, VO_CHN c, HI_BOOL clearAll) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    VO_CHN_OR_FAIL(l, c);
    if (clearAll) SetChnFrame(ch, nullptr);  // otherwise the last frame stays up
    return Done(__func__, HI_SUCCESS, l, c);
}

HI_S32 HI_MPI_VO_RefreshChn(VO_LAYER l, VO_CHN c) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    VO_CHN_OR_FAIL(l, c);
    if (!ch.enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, l, c);
    return Done(__func__, HI_SUCCESS, l, c);
}

HI_S32 HI_MPI_VO_BindGraphicLayer(GRAPHIC_LAYER g, VO_DEV d) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (g < 0 || g >= kGraphicLayers || !DevValid(d)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, g, d);
    Vo& vo = TheVo();
    std::lock_guard<std::mutex> lock(vo.mutex);
    if (vo.graphicDev[g] >= 0 && vo.graphicDev[g] != d) return Done(__func__, HI_ERR_VO_NOT_PERM, g, d);
    vo.graphicDev[g] = d;
    return Done(__func__, HI_SUCCESS, g, d);
}

HI_S32 HI_MPI_VO_UnBindGraphicLayer(GRAPHIC_LAYER g, VO_DEV d) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (g < 0 || g >= kGraphicLayers || !DevValid(d)) return Done(__func__, HI_ERR_VO_INVALID_DEVID, g, d);
    Vo& vo = TheVo();
    std::lock_guard<std::mutex> lock(vo.mutex);
    // Unbinding a layer that is not bound succeeds, as start-up does it first.
    if (vo.graphicDev[g] == d) vo.graphicDev[g] = -1;
    return Done(__func__, HI_SUCCESS, g, d);
}

// ---------------------------------------------------------------- write-back

#define WBC_OR_FAIL(w)                                                           \
    if ((w) < 0 || (w) >= VO_MAX_WBC_NUM) return Done(__func__, HI_ERR_VO_INVALID_DEVID, w); \
    Vo& vo = TheVo();                                                            \
    std::lock_guard<std::mutex> lock(vo.mutex);                                  \
    Wbc& wb = vo.wbc[w]

HI_S32 HI_MPI_VO_SetWbcSource(VO_WBC w, const VO_WBC_SOURCE_S* src) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!src) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    if (src->enSourceType != VO_WBC_SOURCE_DEV || !DevValid(static_cast<int>(src->u32SourceId)))
        return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, w);
    wb.source = *src;
    wb.hasSource = true;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_GetWbcSource(VO_WBC w, VO_WBC_SOURCE_S* src) {
    if (!src) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    if (!wb.hasSource) return Done(__func__, HI_ERR_VO_NOT_CONFIG, w);
    *src = wb.source;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_SetWbcAttr(VO_WBC w, const VO_WBC_ATTR_S* attr) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!attr) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    if (attr->stTargetSize.u32Width < 32 || attr->stTargetSize.u32Height < 32 ||
        attr->stTargetSize.u32Width > 4096 || attr->stTargetSize.u32Height > 4096 ||
        (attr->enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && attr->enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422))
        return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, w);
    wb.attr = *attr;
    wb.hasAttr = true;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_GetWbcAttr(VO_WBC w, VO_WBC_ATTR_S* attr) {
    if (!attr) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    if (!wb.hasAttr) return Done(__func__, HI_ERR_VO_NOT_CONFIG, w);
    *attr = wb.attr;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_SetWbcMode(VO_WBC w, VO_WBC_MODE_E mode) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    WBC_OR_FAIL(w);
    if (mode < VO_WBC_MODE_NOMAL || mode >= VO_WBC_MODE_BUTT) return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, w);
    wb.mode = mode;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_GetWbcMode(VO_WBC w, VO_WBC_MODE_E* mode) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!mode) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    *mode = wb.mode;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_SetWbcDepth(VO_WBC w, HI_U32 depth) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    WBC_OR_FAIL(w);
    if (depth > 8) return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, w);
    wb.depth = depth;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_GetWbcDepth(VO_WBC w, HI_U32* depth) {
    if (!depth) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    *depth = wb.depth;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_EnableWbc(VO_WBC w) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    WBC_OR_FAIL(w);
    if (!wb.hasSource || !wb.hasAttr) return Done(__func__, HI_ERR_VO_NOT_CONFIG, w);
    wb.enabled = true;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_DisableWbc(VO_WBC w) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    WBC_OR_FAIL(w);
    wb.enabled = false;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_GetWbcFrame(VO_WBC w, VIDEO_FRAME_INFO_S* frame, HI_S32 ms) {
    (void)ms;
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!frame) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    if (!wb.enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, w);
    VO_DEV d = static_cast<VO_DEV>(wb.source.u32SourceId);
    if (!vo.dev[d].enabled) return Done(__func__, HI_ERR_VO_NOT_PERM, w);
    if (wb.out.size() >= std::max<HI_U32>(wb.depth, 1)) return Done(__func__, HI_ERR_VO_BUF_EMPTY, w);
    HI_U32 dw, dh;
    if (!DevSizeLocked(vo, d, &dw, &dh)) return Done(__func__, HI_ERR_VO_NOT_CONFIG, w);
    HI_U32 tw = wb.attr.stTargetSize.u32Width, th = wb.attr.stTargetSize.u32Height;
    VIDEO_FRAME_INFO_S out;
    wb.last = mpp::AllocFrameAgain(wb.last, VB_UID_VOU, tw, th, wb.attr.enPixelFormat, &out);
    if (wb.last == VB_INVALID_HANDLE) return Done(__func__, HI_ERR_VO_NOBUF, w);
    if (wb.attr.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_420) {
        // Composed straight at the target size: one pass over the pictures.
        ComposeLocked(vo, d, out.stVFrame);
    } else {
        VIDEO_FRAME_INFO_S canvas;
        if (!CanvasLocked(vo, d, &canvas)) {
            mpp::FrameRelease(out);
            return Done(__func__, HI_ERR_VO_NOMEM, w);
        }
        ComposeLocked(vo, d, canvas.stVFrame);
        mpp::ScaleInto(canvas.stVFrame, RECT_S{0, 0, dw, dh}, out.stVFrame, RECT_S{0, 0, tw, th});
    }
    out.stVFrame.u64pts = mpp::CurrentPts();
    out.stVFrame.u32TimeRef = static_cast<HI_U32>(platform::VsyncCount(platform::VsyncLine::kDisplay) * 2);
    wb.out.push_back(out);
    *frame = out;
    return Done(__func__, HI_SUCCESS, w);
}

HI_S32 HI_MPI_VO_ReleaseWbcFrame(VO_WBC w, VIDEO_FRAME_INFO_S* frame) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!frame) return Done(__func__, HI_ERR_VO_NULL_PTR, w);
    WBC_OR_FAIL(w);
    for (auto it = wb.out.begin(); it != wb.out.end(); ++it) {
        if (it->stVFrame.u32PhyAddr[0] == frame->stVFrame.u32PhyAddr[0]) {
            mpp::FrameRelease(*it);
            wb.out.erase(it);
            return Done(__func__, HI_SUCCESS, w);
        }
    }
    return Done(__func__, HI_ERR_VO_ILLEGAL_PARAM, w);
}
