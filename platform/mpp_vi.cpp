// Video capture of the software media platform. The input of a device is a
// generated test picture; every capture vertical sync produces one input
// frame, and each enabled channel crops, scales, mirrors or flips it into a
// picture from the pools (or shows its user picture) and hands it on.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "devices.h"
#include "frame_stamps.h"
#include "mpi_vi.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"
#include "mpp_memory.h"

namespace {

using platform::codec::OwnedPicture;
using platform::codec::SemiPlanar;
using platform::codec::TestPattern;

constexpr HI_U32 kMaxDepth = 8;

struct ViDevice {
    bool attrSet = false;
    bool enabled = false;
    VI_DEV_ATTR_S attr{};
    bool present = true;
    HI_U32 inputWidth = 0;  // 0: the device's active size
    HI_U32 inputHeight = 0;
    HI_U32 frames = 0;
};

struct ViChannel {
    bool attrSet = false;
    bool enabled = false;
    VI_CHN_ATTR_S attr{};
    VI_DEV dev = -1;  // -1 until bound; the default binding is chn / 4
    bool unbound = false;
    HI_U32 depth = 0;
    std::deque<VIDEO_FRAME_INFO_S> queue;
    std::vector<VIDEO_FRAME_INFO_S> lent;
    bool userPicSet = false;
    bool userPicOn = false;
    VI_USERPIC_ATTR_S userPic{};
    int rateAcc = 0;
    HI_U32 timeRef = 0;
    int fd = -1;
    // Bumped whenever what the channel draws, or whether it runs, changes. A
    // picture is drawn outside the lock; one drawn under an older number is
    // dropped rather than handed on after the caller changed the channel.
    HI_U64 generation = 0;
};

struct ViModule {
    std::mutex mu;
    // Held while a captured picture is rendered, outside `mu`. The calls
    // that stop a channel or take its user picture away wait on it, so that
    // when they return no capture still reads memory the caller may free
    // next (on the box the capture engine finishes its frame first).
    std::mutex renderMu;
    std::condition_variable cv;
    ViDevice dev[VIU_MAX_DEV_NUM];
    ViChannel chn[VIU_MAX_CHN_NUM];
    int listener = -1;
    // Whole input pictures of the devices, for channels that capture part
    // of one or scale it: kept from sync to sync (guarded by renderMu), as
    // taking and clearing a full-size picture at every sync costs more than
    // drawing it.
    std::map<VI_DEV, OwnedPicture> inputs;
};

void ResetChannel(ViChannel& c) {
    for (auto& f : c.queue) mpp::FrameRelease(f);
    for (auto& f : c.lent) mpp::FrameRelease(f);
    if (c.fd >= 0) close(c.fd);
    // The number keeps counting across a reset, so a picture started before it
    // can never match the fresh channel.
    HI_U64 generation = c.generation + 1;
    c = ViChannel{};
    c.generation = generation;
}

void Changed(ViChannel& c) { ++c.generation; }

ViModule& Module() {
    static ViModule* module = [] {
        auto* m = new ViModule;
        mpp::RegisterReset([m] {
            // A system exit frees the pools right after: no picture may be
            // half drawn into them when this returns.
            std::lock_guard<std::mutex> noRender(m->renderMu);
            m->inputs.clear();
            std::lock_guard<std::mutex> lock(m->mu);
            for (auto& d : m->dev) d = ViDevice{};
            for (auto& c : m->chn) ResetChannel(c);
            m->cv.notify_all();
        });
        return m;
    }();
    return *module;
}

bool ValidDev(VI_DEV dev) { return dev >= 0 && dev < VIU_MAX_DEV_NUM; }
bool ValidChn(VI_CHN chn) { return chn >= 0 && chn < VIU_MAX_CHN_NUM; }

VI_DEV DeviceOf(VI_CHN chn, const ViChannel& c) {
    if (c.unbound) return -1;
    if (c.dev >= 0) return c.dev;
    return chn / (VIU_MAX_CHN_NUM / VIU_MAX_DEV_NUM);
}

void InputSize(const ViDevice& d, int* w, int* h) {
    HI_U32 aw = d.attr.stSynCfg.stTimingBlank.u32HsyncAct;
    HI_U32 ah = d.attr.stSynCfg.stTimingBlank.u32VsyncVact;
    *w = static_cast<int>(d.inputWidth ? d.inputWidth : (aw ? aw : 1920));
    *h = static_cast<int>(d.inputHeight ? d.inputHeight : (ah ? ah : 1080));
    *w = std::clamp(*w & ~1, 16, 8192);
    *h = std::clamp(*h & ~1, 16, 8192);
}

struct Job {
    VI_CHN chn;
    VI_DEV dev;
    VI_CHN_ATTR_S attr;
    bool userPic;
    VI_USERPIC_ATTR_S pic;
    HI_U32 frameNumber;
    int inW, inH;
    HI_U32 timeRef;
    HI_U64 generation;
    bool queued;  // kept for HI_MPI_VI_GetFrame
};

SemiPlanar ViewOf(const VIDEO_FRAME_INFO_S& f, uint8_t* planes[3]) {
    SemiPlanar p;
    p.y = planes[0];
    p.vu = planes[1];
    p.yStride = static_cast<int>(f.stVFrame.u32Stride[0]);
    p.vuStride = static_cast<int>(f.stVFrame.u32Stride[1]);
    p.width = static_cast<int>(f.stVFrame.u32Width);
    p.height = static_cast<int>(f.stVFrame.u32Height);
    if (f.stVFrame.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_422) p.vuStride *= 2;
    return p;
}

// A 4:2:2 picture was drawn through its 4:2:0 view (every other chroma
// row); the rows in between get the same chroma.
void FillOddChromaRows(const VIDEO_FRAME_INFO_S& f, uint8_t* vu) {
    if (f.stVFrame.enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422) return;
    HI_U32 stride = f.stVFrame.u32Stride[1];
    for (HI_U32 r = 0; r + 1 < f.stVFrame.u32Height; r += 2) {
        std::copy(vu + r * stride, vu + r * stride + f.stVFrame.u32Width, vu + (r + 1) * stride);
    }
}

void FillColour(const SemiPlanar& p, HI_U32 rgb) {
    int r = (rgb >> 16) & 0xFF;
    int g = (rgb >> 8) & 0xFF;
    int b = rgb & 0xFF;
    int y = (77 * r + 150 * g + 29 * b + 128) / 256;
    int u = std::clamp((131 * b - 78 * g - 44 * r + 128) / 256 + 128, 0, 255);
    int v = std::clamp((131 * r - 110 * g - 21 * b + 128) / 256 + 128, 0, 255);
    platform::codec::FillPicture(p, static_cast<uint8_t>(y), static_cast<uint8_t>(u), static_cast<uint8_t>(v));
}

// The devices' whole input pictures and which of them hold this sync's
// picture already.
struct Inputs {
    std::map<VI_DEV, OwnedPicture>& pictures;
    std::set<VI_DEV> drawn;
};

// Fills the channel's picture for one input frame.
bool Render(const Job& job, Inputs& inputs, const SemiPlanar& out) {
    if (job.userPic) {
        if (job.pic.enUsrPicMode == VI_USERPIC_MODE_BGC) {
            FillColour(out, job.pic.unUsrPic.stUsrPicBg.u32BgColor);
            return true;
        }
        const VIDEO_FRAME_INFO_S& src = job.pic.unUsrPic.stUsrPicFrm;
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        if (!mpp::FramePlanes(src.stVFrame, planes) || !planes[0] || !planes[1]) {
            FillColour(out, 0);
            return true;
        }
        return platform::codec::ScalePicture(ViewOf(src, planes), out);
    }
    RECT_S crop = job.attr.stCapRect;
    int cx = std::clamp(crop.s32X, 0, job.inW - 2) & ~1;
    int cy = std::clamp(crop.s32Y, 0, job.inH - 2) & ~1;
    int cw = crop.u32Width ? static_cast<int>(crop.u32Width) : job.inW;
    int ch = crop.u32Height ? static_cast<int>(crop.u32Height) : job.inH;
    cw = std::min(cw, job.inW - cx) & ~1;
    ch = std::min(ch, job.inH - cy) & ~1;
    if (cx == 0 && cy == 0 && cw == job.inW && ch == job.inH && out.width == cw && out.height == ch) {
        TestPattern().Draw(out, job.frameNumber);
    } else {
        OwnedPicture& input = inputs.pictures[job.dev];
        if (inputs.drawn.insert(job.dev).second) {
            input.Resize(job.inW, job.inH);
            TestPattern().Draw(input.View(), job.frameNumber);
        }
        SemiPlanar src = input.View();
        src.y += static_cast<size_t>(cy) * src.yStride + cx;
        src.vu += static_cast<size_t>(cy / 2) * src.vuStride + cx;
        src.width = cw;
        src.height = ch;
        if (!platform::codec::ScalePicture(src, out)) return false;
    }
    platform::codec::MirrorFlipPicture(out, job.attr.bMirror == HI_TRUE, job.attr.bFlip == HI_TRUE);
    return true;
}

// True when the channel changed since the job took its settings.
bool Stale(ViModule& m, const Job& job) {
    std::lock_guard<std::mutex> lock(m.mu);
    return m.chn[job.chn].generation != job.generation;
}

void OnCaptureSync(const platform::VsyncRecord&) {
    ViModule& m = Module();
    std::vector<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(m.mu);
        for (VI_DEV d = 0; d < VIU_MAX_DEV_NUM; ++d) {
            if (m.dev[d].enabled) ++m.dev[d].frames;
        }
        for (VI_CHN c = 0; c < VIU_MAX_CHN_NUM; ++c) {
            ViChannel& ch = m.chn[c];
            if (!ch.enabled || !ch.attrSet) continue;
            VI_DEV d = DeviceOf(c, ch);
            if (!ValidDev(d) || !m.dev[d].enabled) continue;
            bool user = ch.userPicOn && ch.userPicSet;
            if (!user && !m.dev[d].present) continue;
            int src = ch.attr.s32SrcFrameRate;
            int dst = ch.attr.s32DstFrameRate;
            if (src > 0 && dst > 0 && dst < src) {
                ch.rateAcc += dst;
                if (ch.rateAcc < src) continue;
                ch.rateAcc -= src;
            }
            Job job{c, d, ch.attr, user, ch.userPic, m.dev[d].frames, 0, 0, ch.timeRef += 2, ch.generation, ch.depth > 0};
            InputSize(m.dev[d], &job.inW, &job.inH);
            jobs.push_back(job);
        }
    }
    // A picture that no reader and nothing bound would take is not drawn.
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [&](const Job& job) {
                                  if (job.queued) return false;
                                  if (mpp::Wanted(MPP_CHN_S{HI_ID_VIU, job.dev, job.chn})) return false;
                                  return job.dev == 0 || !mpp::Wanted(MPP_CHN_S{HI_ID_VIU, 0, job.chn});
                              }),
               jobs.end());
    Inputs inputs{m.inputs, {}};  // full input pictures, drawn once per device and sync
    for (const Job& job : jobs) {
        HI_U32 w = job.attr.stDestSize.u32Width ? job.attr.stDestSize.u32Width : static_cast<HI_U32>(job.inW);
        HI_U32 h = job.attr.stDestSize.u32Height ? job.attr.stDestSize.u32Height : static_cast<HI_U32>(job.inH);
        PIXEL_FORMAT_E fmt = job.attr.enPixFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_422 ? PIXEL_FORMAT_YUV_SEMIPLANAR_422
                                                                                      : PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        VIDEO_FRAME_INFO_S f{};
        if (mpp::AllocFrameForModule(VB_UID_VIU, w & ~1u, h & ~1u, fmt, &f) == VB_INVALID_HANDLE) continue;
        bool rendered;
        {
            // Every write into the picture, and nothing that waits:
            // delivering the picture may wait for its receivers. A channel
            // stopped or reset since the job was taken draws nothing, as its
            // pools may be on their way out.
            std::lock_guard<std::mutex> rendering(m.renderMu);
            uint8_t* planes[3] = {nullptr, nullptr, nullptr};
            rendered = !Stale(m, job) && mpp::FramePlanes(f.stVFrame, planes) && planes[0] && planes[1] &&
                       Render(job, inputs, ViewOf(f, planes));
            if (rendered) FillOddChromaRows(f, planes[1]);
        }
        if (!rendered) {
            mpp::FrameRelease(f);
            continue;
        }
        f.stVFrame.u32Field = VIDEO_FIELD_FRAME;
        f.stVFrame.u64pts = mpp::CurrentPts();
        f.stVFrame.u32TimeRef = job.timeRef;
        if (Stale(m, job)) {
            mpp::FrameRelease(f);
            continue;
        }
        MPP_CHN_S src{HI_ID_VIU, job.dev, job.chn};
        mpp::DeliverFrame(src, f);
        if (job.dev != 0) {
            // Binds made with device 0 name the channel alone.
            MPP_CHN_S any{HI_ID_VIU, 0, job.chn};
            mpp::DeliverFrame(any, f);
        }
        {
            std::lock_guard<std::mutex> lock(m.mu);
            ViChannel& ch = m.chn[job.chn];
            if (ch.enabled && ch.depth > 0 && ch.generation == job.generation) {
                platform::StampCapturedFrame(f.stVFrame.u32PhyAddr[0]);
                mpp::FrameAddRef(f);
                ch.queue.push_back(f);
                while (ch.queue.size() > ch.depth) {
                    mpp::FrameRelease(ch.queue.front());
                    ch.queue.pop_front();
                }
                mpp::SignalEventFd(ch.fd);
                m.cv.notify_all();
            }
        }
        mpp::FrameRelease(f);
    }
}

void EnsureListener(ViModule& m) {
    if (m.listener >= 0) return;
    m.listener = platform::AddVsyncListener(platform::VsyncLine::kCapture, OnCaptureSync);
}

// The frame of a journalled call: a staged error, then `numberError` (the
// device or channel number) and `argError` (the caller's argument checks),
// each 0 when it passes; then `body(module, detail)` under the module's
// lock. The result is journalled with `detail`, which a successful body may
// extend.
template <typename Body>
HI_S32 Journalled(const char* call, std::string detail, HI_S32 numberError, HI_S32 argError, Body body) {
    if (HI_S32 e = mpp::TakeInjectedError(call)) return mpp::Finish(call, e, detail);
    if (numberError) return mpp::Finish(call, numberError, detail);
    if (argError) return mpp::Finish(call, argError, detail);
    ViModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    HI_S32 result = body(m, detail);
    return mpp::Finish(call, result, detail);
}

template <typename Body>
HI_S32 OnDev(const char* call, VI_DEV dev, HI_S32 argError, Body body) {
    return Journalled(call, "dev=" + std::to_string(dev), ValidDev(dev) ? 0 : HI_ERR_VI_INVALID_DEVID, argError, body);
}

template <typename Body>
HI_S32 OnChn(const char* call, VI_CHN chn, HI_S32 argError, Body body) {
    return Journalled(call, "chn=" + std::to_string(chn), ValidChn(chn) ? 0 : HI_ERR_VI_INVALID_CHNID, argError, body);
}

HI_S32 Given(const void* p) { return p ? 0 : HI_ERR_VI_NULL_PTR; }

HI_S32 CheckDevAttr(const VI_DEV_ATTR_S* a) {
    if (!a) return HI_ERR_VI_NULL_PTR;
    if (a->enIntfMode >= VI_MODE_BUTT || a->enWorkMode >= VI_WORK_MODE_BUTT) return HI_ERR_VI_ILLEGAL_PARAM;
    return 0;
}

HI_S32 CheckChnAttr(const VI_CHN_ATTR_S* attr) {
    if (!attr) return HI_ERR_VI_NULL_PTR;
    const VI_CHN_ATTR_S& a = *attr;
    if (a.stCapRect.s32X < 0 || a.stCapRect.s32Y < 0 || a.stCapRect.u32Width > 8192 || a.stCapRect.u32Height > 8192 ||
        a.stDestSize.u32Width > 8192 || a.stDestSize.u32Height > 8192 ||
        (a.stDestSize.u32Width > 0 && a.stDestSize.u32Width < 16) ||
        (a.stDestSize.u32Height > 0 && a.stDestSize.u32Height < 16) ||
        (a.enPixFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && a.enPixFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422)) {
        return HI_ERR_VI_ILLEGAL_PARAM;
    }
    return 0;
}

HI_S32 CheckUserPic(const VI_USERPIC_ATTR_S* pic) {
    if (!pic) return HI_ERR_VI_NULL_PTR;
    if (pic->enUsrPicMode != VI_USERPIC_MODE_PIC && pic->enUsrPicMode != VI_USERPIC_MODE_BGC) {
        return HI_ERR_VI_ILLEGAL_PARAM;
    }
    if (pic->enUsrPicMode == VI_USERPIC_MODE_PIC) {
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        if (!mpp::FramePlanes(pic->unUsrPic.stUsrPicFrm.stVFrame, planes) || !planes[0] || !planes[1]) {
            return HI_ERR_VI_ILLEGAL_PARAM;
        }
    }
    return 0;
}

}  // namespace

HI_S32 HI_MPI_VI_SetDevAttr(VI_DEV ViDev, const VI_DEV_ATTR_S* pstDevAttr) {
    return OnDev("HI_MPI_VI_SetDevAttr", ViDev, CheckDevAttr(pstDevAttr), [&](ViModule& m, std::string& d) -> HI_S32 {
        if (m.dev[ViDev].enabled) return HI_ERR_VI_FAILED_NOTDISABLE;
        m.dev[ViDev].attr = *pstDevAttr;
        m.dev[ViDev].attrSet = true;
        d += " act=" + std::to_string(pstDevAttr->stSynCfg.stTimingBlank.u32HsyncAct) + "x" +
             std::to_string(pstDevAttr->stSynCfg.stTimingBlank.u32VsyncVact);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_GetDevAttr(VI_DEV ViDev, VI_DEV_ATTR_S* pstDevAttr) {
    return OnDev("HI_MPI_VI_GetDevAttr", ViDev, Given(pstDevAttr), [&](ViModule& m, std::string&) -> HI_S32 {
        if (!m.dev[ViDev].attrSet) return HI_ERR_VI_NOT_CONFIG;
        *pstDevAttr = m.dev[ViDev].attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_EnableDev(VI_DEV ViDev) {
    return OnDev("HI_MPI_VI_EnableDev", ViDev, 0, [&](ViModule& m, std::string&) -> HI_S32 {
        if (!m.dev[ViDev].attrSet) return HI_ERR_VI_NOT_CONFIG;
        m.dev[ViDev].enabled = true;
        EnsureListener(m);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_DisableDev(VI_DEV ViDev) {
    std::lock_guard<std::mutex> noRender(Module().renderMu);
    return OnDev("HI_MPI_VI_DisableDev", ViDev, 0, [&](ViModule& m, std::string&) -> HI_S32 {
        for (VI_CHN c = 0; c < VIU_MAX_CHN_NUM; ++c) {
            if (m.chn[c].enabled && DeviceOf(c, m.chn[c]) == ViDev) return HI_ERR_VI_FAILED_NOTDISABLE;
        }
        m.dev[ViDev].enabled = false;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_SetChnAttr(VI_CHN ViChn, const VI_CHN_ATTR_S* pstAttr) {
    return OnChn("HI_MPI_VI_SetChnAttr", ViChn, CheckChnAttr(pstAttr), [&](ViModule& m, std::string& d) -> HI_S32 {
        const VI_CHN_ATTR_S& a = *pstAttr;
        m.chn[ViChn].attr = a;
        m.chn[ViChn].attrSet = true;
        m.chn[ViChn].rateAcc = 0;
        Changed(m.chn[ViChn]);
        d += " cap=" + std::to_string(a.stCapRect.s32X) + "," + std::to_string(a.stCapRect.s32Y) + "," +
             std::to_string(a.stCapRect.u32Width) + "x" + std::to_string(a.stCapRect.u32Height) + " dest=" +
             std::to_string(a.stDestSize.u32Width) + "x" + std::to_string(a.stDestSize.u32Height);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_GetChnAttr(VI_CHN ViChn, VI_CHN_ATTR_S* pstAttr) {
    return OnChn("HI_MPI_VI_GetChnAttr", ViChn, Given(pstAttr), [&](ViModule& m, std::string&) -> HI_S32 {
        if (!m.chn[ViChn].attrSet) return HI_ERR_VI_NOT_CONFIG;
        *pstAttr = m.chn[ViChn].attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_EnableChn(VI_CHN ViChn) {
    return OnChn("HI_MPI_VI_EnableChn", ViChn, 0, [&](ViModule& m, std::string&) -> HI_S32 {
        ViChannel& c = m.chn[ViChn];
        if (!c.attrSet) return HI_ERR_VI_NOT_CONFIG;
        VI_DEV dev = DeviceOf(ViChn, c);
        if (!ValidDev(dev)) return HI_ERR_VI_FAILED_NOTBIND;
        if (!m.dev[dev].enabled) return HI_ERR_VI_FAILED_NOTENABLE;
        c.enabled = true;
        Changed(c);
        if (c.fd < 0) c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        EnsureListener(m);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_DisableChn(VI_CHN ViChn) {
    std::lock_guard<std::mutex> noRender(Module().renderMu);
    return OnChn("HI_MPI_VI_DisableChn", ViChn, 0, [&](ViModule& m, std::string&) -> HI_S32 {
        ViChannel& c = m.chn[ViChn];
        c.enabled = false;
        Changed(c);
        for (auto& f : c.queue) mpp::FrameRelease(f);
        c.queue.clear();
        m.cv.notify_all();
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_BindChn(VI_CHN ViChn, const VI_CHN_BIND_ATTR_S* pstChnBindAttr) {
    HI_S32 argError = Given(pstChnBindAttr);
    if (!argError && !ValidDev(pstChnBindAttr->ViDev)) argError = HI_ERR_VI_INVALID_DEVID;
    return OnChn("HI_MPI_VI_BindChn", ViChn, argError, [&](ViModule& m, std::string& d) -> HI_S32 {
        ViChannel& c = m.chn[ViChn];
        if (c.enabled) return HI_ERR_VI_FAILED_NOTDISABLE;
        c.dev = pstChnBindAttr->ViDev;
        c.unbound = false;
        Changed(c);
        d += " dev=" + std::to_string(pstChnBindAttr->ViDev);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_UnBindChn(VI_CHN ViChn) {
    return OnChn("HI_MPI_VI_UnBindChn", ViChn, 0, [&](ViModule& m, std::string&) -> HI_S32 {
        ViChannel& c = m.chn[ViChn];
        if (c.enabled) return HI_ERR_VI_FAILED_NOTDISABLE;
        c.dev = -1;
        c.unbound = true;
        Changed(c);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_GetChnBind(VI_CHN ViChn, VI_CHN_BIND_ATTR_S* pstChnBindAttr) {
    return OnChn("HI_MPI_VI_GetChnBind", ViChn, Given(pstChnBindAttr), [&](ViModule& m, std::string&) -> HI_S32 {
        VI_DEV dev = DeviceOf(ViChn, m.chn[ViChn]);
        if (!ValidDev(dev)) return HI_ERR_VI_FAILED_NOTBIND;
        pstChnBindAttr->ViDev = dev;
        pstChnBindAttr->ViWay = 0;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_GetFrame(VI_CHN ViChn, VIDEO_FRAME_INFO_S* pstFrameInfo, HI_S32 s32MilliSec) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VI_GetFrame")) return e;
    if (!ValidChn(ViChn)) return HI_ERR_VI_INVALID_CHNID;
    if (!pstFrameInfo) return HI_ERR_VI_NULL_PTR;
    ViModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    ViChannel& c = m.chn[ViChn];
    if (!c.enabled) return HI_ERR_VI_FAILED_NOTENABLE;
    auto ready = [&] { return !c.queue.empty() || !c.enabled; };
    if (s32MilliSec < 0) {
        m.cv.wait(lock, ready);
    } else if (s32MilliSec > 0) {
        m.cv.wait_for(lock, std::chrono::milliseconds(s32MilliSec), ready);
    }
    if (c.queue.empty()) return HI_ERR_VI_BUF_EMPTY;
    *pstFrameInfo = c.queue.front();
    c.lent.push_back(c.queue.front());
    c.queue.pop_front();
    if (c.queue.empty()) mpp::DrainEventFd(c.fd);
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_ReleaseFrame(VI_CHN ViChn, VIDEO_FRAME_INFO_S* pstFrameInfo) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VI_ReleaseFrame")) return e;
    if (!ValidChn(ViChn)) return HI_ERR_VI_INVALID_CHNID;
    if (!pstFrameInfo) return HI_ERR_VI_NULL_PTR;
    ViModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    ViChannel& c = m.chn[ViChn];
    for (auto it = c.lent.begin(); it != c.lent.end(); ++it) {
        if (it->stVFrame.u32PhyAddr[0] == pstFrameInfo->stVFrame.u32PhyAddr[0]) {
            mpp::FrameRelease(*it);
            c.lent.erase(it);
            return HI_SUCCESS;
        }
    }
    return HI_ERR_VI_ILLEGAL_PARAM;
}

HI_S32 HI_MPI_VI_SetFrameDepth(VI_CHN ViChn, HI_U32 u32Depth) {
    HI_S32 argError = u32Depth > kMaxDepth ? HI_ERR_VI_ILLEGAL_PARAM : 0;
    return OnChn("HI_MPI_VI_SetFrameDepth", ViChn, argError, [&](ViModule& m, std::string& d) -> HI_S32 {
        ViChannel& c = m.chn[ViChn];
        c.depth = u32Depth;
        while (c.queue.size() > c.depth) {
            mpp::FrameRelease(c.queue.front());
            c.queue.pop_front();
        }
        d += " depth=" + std::to_string(u32Depth);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_GetFrameDepth(VI_CHN ViChn, HI_U32* pu32Depth) {
    if (!ValidChn(ViChn)) return HI_ERR_VI_INVALID_CHNID;
    if (!pu32Depth) return HI_ERR_VI_NULL_PTR;
    ViModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    *pu32Depth = m.chn[ViChn].depth;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VI_GetFd(VI_CHN ViChn) {
    if (!ValidChn(ViChn)) return HI_ERR_VI_INVALID_CHNID;
    ViModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    ViChannel& c = m.chn[ViChn];
    if (c.fd < 0) c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return c.fd;
}

HI_S32 HI_MPI_VI_SetUserPic(VI_CHN ViChn, VI_USERPIC_ATTR_S* pstUsrPic) {
    std::lock_guard<std::mutex> noRender(Module().renderMu);
    return OnChn("HI_MPI_VI_SetUserPic", ViChn, CheckUserPic(pstUsrPic), [&](ViModule& m, std::string& d) -> HI_S32 {
        // A public picture stands for every channel.
        VI_CHN first = pstUsrPic->bPub ? 0 : ViChn;
        VI_CHN last = pstUsrPic->bPub ? VIU_MAX_CHN_NUM - 1 : ViChn;
        for (VI_CHN c = first; c <= last; ++c) {
            m.chn[c].userPic = *pstUsrPic;
            m.chn[c].userPicSet = true;
            Changed(m.chn[c]);
        }
        d += pstUsrPic->enUsrPicMode == VI_USERPIC_MODE_BGC ? " bgc" : " pic";
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_EnableUserPic(VI_CHN ViChn) {
    return OnChn("HI_MPI_VI_EnableUserPic", ViChn, 0, [&](ViModule& m, std::string&) -> HI_S32 {
        if (!m.chn[ViChn].userPicSet) return HI_ERR_VI_NOT_CONFIG;
        m.chn[ViChn].userPicOn = true;
        Changed(m.chn[ViChn]);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VI_DisableUserPic(VI_CHN ViChn) {
    std::lock_guard<std::mutex> noRender(Module().renderMu);
    return OnChn("HI_MPI_VI_DisableUserPic", ViChn, 0, [&](ViModule& m, std::string&) -> HI_S32 {
        m.chn[ViChn].userPicOn = false;
        Changed(m.chn[ViChn]);
        return HI_SUCCESS;
    });
}

namespace platform {

void SetViInput(VI_DEV dev, bool present, HI_U32 width, HI_U32 height) {
    if (!ValidDev(dev)) return;
    ViModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    m.dev[dev].present = present;
    m.dev[dev].inputWidth = width;
    m.dev[dev].inputHeight = height;
    for (VI_CHN c = 0; c < VIU_MAX_CHN_NUM; ++c) {
        if (DeviceOf(c, m.chn[c]) == dev) Changed(m.chn[c]);
    }
}

HI_U32 ViInputFrames(VI_DEV dev) {
    if (!ValidDev(dev)) return 0;
    ViModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    return m.dev[dev].frames;
}

}  // namespace platform
