// Audio input and output of the software media platform. Every enabled
// device runs a thread paced in real time by its frame period: an input
// device captures one tone frame per channel and period (handing it to
// bound outputs and to GetFrame), an output device plays one frame's worth
// of each channel's queue per period.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "mpi_ai.h"
#include "mpi_ao.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"

namespace {

using platform::codec::Resampler;
using platform::codec::ToneGenerator;
using Clock = std::chrono::steady_clock;

constexpr HI_U32 kMaxUserDepth = 30;
constexpr size_t kPlayedKept = 10 * 48000;  // samples of history per output channel
constexpr HI_U32 kMaxFrameBytes = 64 * 1024;

struct AiFrame {
    std::vector<HI_S16> data;
    AUDIO_FRAME_S frame{};
};

struct AiChannel {
    bool enabled = false;
    AI_CHN_PARAM_S param{};
    std::deque<std::unique_ptr<AiFrame>> queue;
    std::list<std::unique_ptr<AiFrame>> lent;
    double frequency = 1000.0;
    int amplitude = 8000;
    std::unique_ptr<ToneGenerator> tone;
    bool resample = false;
    Resampler resampler;
    HI_U32 seq = 0;
    int fd = -1;
};

struct AoChannel {
    bool enabled = false;
    bool paused = false;
    std::deque<HI_S16> fifo;
    bool resample = false;
    Resampler resampler;
    std::deque<HI_S16> played;
    HI_U64 playedCount = 0;
    int fd = -1;
};

struct AudioDevice {
    bool attrSet = false;
    bool enabled = false;
    AIO_ATTR_S attr{};
    bool run = false;
    std::thread thread;
    // What the device's own thread sleeps on between frames: only a stop
    // wakes it early. The module's condition is for callers waiting on
    // frames and room; sharing it woke each device thread at every frame
    // of the other side.
    std::condition_variable pace;
};

struct AiDevice : AudioDevice {
    AiChannel chn[AIO_MAX_CHN_NUM];
};

struct AoDevice : AudioDevice {
    AoChannel chn[AIO_MAX_CHN_NUM];
    HI_S32 volumeDb = 0;
    bool mute = false;
    AUDIO_FADE_S fade{};
};

struct AudioModule {
    std::mutex mu;
    std::condition_variable cv;
    AiDevice ai[AIO_MAX_NUM];
    AoDevice ao[AIO_MAX_NUM];
};

AudioModule& Module();

bool ValidDev(AUDIO_DEV dev) { return dev >= 0 && dev < AIO_MAX_NUM; }
bool ValidChn(HI_S32 chn) { return chn >= 0 && chn < AIO_MAX_CHN_NUM; }

std::string DevChn(AUDIO_DEV dev, HI_S32 chn) {
    return "dev=" + std::to_string(dev) + " chn=" + std::to_string(chn);
}

Clock::duration FramePeriod(const AIO_ATTR_S& a) {
    double seconds = static_cast<double>(std::max<HI_U32>(a.u32PtNumPerFrm, 1)) / std::max<int>(a.enSamplerate, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Queues samples on an output channel; the module lock is held. False when
// they do not fit.
bool AoQueueLocked(AoDevice& d, AoChannel& c, const HI_S16* samples, size_t n) {
    const HI_S16* src = samples;
    std::vector<HI_S16> converted;
    if (c.resample) {
        c.resampler.Process(samples, n, &converted);
        src = converted.data();
        n = converted.size();
    }
    size_t capacity = static_cast<size_t>(d.attr.u32FrmNum) * d.attr.u32PtNumPerFrm;
    if (c.fifo.size() + n > capacity) return false;
    c.fifo.insert(c.fifo.end(), src, src + n);
    return true;
}

void AiThread(AUDIO_DEV dev) {
    AudioModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AiDevice& d = m.ai[dev];
    Clock::time_point next = Clock::now();
    while (d.run) {
        next += FramePeriod(d.attr);
        d.pace.wait_until(lock, next, [&] { return !d.run; });
        if (!d.run) break;
        HI_U32 pt = d.attr.u32PtNumPerFrm;
        for (AI_CHN c = 0; c < AIO_MAX_CHN_NUM; ++c) {
            AiChannel& ch = d.chn[c];
            if (!ch.enabled) continue;
            if (!ch.tone) ch.tone = std::make_unique<ToneGenerator>(d.attr.enSamplerate, ch.frequency, ch.amplitude);
            auto f = std::make_unique<AiFrame>();
            std::vector<HI_S16> raw(pt);
            ch.tone->Fill(raw.data(), raw.size());
            if (ch.resample) {
                ch.resampler.Process(raw.data(), raw.size(), &f->data);
            } else {
                f->data = std::move(raw);
            }
            // Outputs bound to this input play it as it is captured.
            for (const MPP_CHN_S& dest : mpp::BoundDestinations(MPP_CHN_S{HI_ID_AI, dev, c})) {
                if (dest.enModId != HI_ID_AO || !ValidDev(dest.s32DevId) || !ValidChn(dest.s32ChnId)) continue;
                AoDevice& od = m.ao[dest.s32DevId];
                AoChannel& oc = od.chn[dest.s32ChnId];
                if (od.enabled && oc.enabled) AoQueueLocked(od, oc, f->data.data(), f->data.size());
            }
            if (ch.param.u32UsrFrmDepth == 0) continue;
            AUDIO_FRAME_S& fr = f->frame;
            fr.enBitwidth = AUDIO_BIT_WIDTH_16;
            fr.enSoundmode = AUDIO_SOUND_MODE_MONO;
            fr.pVirAddr[0] = f->data.data();
            fr.u64TimeStamp = mpp::CurrentPts();
            fr.u32Seq = ch.seq++;
            fr.u32Len = static_cast<HI_U32>(f->data.size() * sizeof(HI_S16));
            ch.queue.push_back(std::move(f));
            while (ch.queue.size() > ch.param.u32UsrFrmDepth) ch.queue.pop_front();
            mpp::SignalEventFd(ch.fd);
        }
        m.cv.notify_all();
    }
}

void AoThread(AUDIO_DEV dev) {
    AudioModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AoDevice& d = m.ao[dev];
    Clock::time_point next = Clock::now();
    while (d.run) {
        next += FramePeriod(d.attr);
        d.pace.wait_until(lock, next, [&] { return !d.run; });
        if (!d.run) break;
        double gain = d.mute ? 0.0 : std::pow(10.0, d.volumeDb / 20.0);
        size_t pt = d.attr.u32PtNumPerFrm;
        for (auto& ch : d.chn) {
            if (!ch.enabled || ch.paused) continue;
            size_t n = std::min(pt, ch.fifo.size());
            for (size_t i = 0; i < n; ++i) {
                double v = ch.fifo.front() * gain;
                ch.fifo.pop_front();
                ch.played.push_back(static_cast<HI_S16>(std::lround(std::clamp(v, -32768.0, 32767.0))));
            }
            ch.playedCount += n;
            while (ch.played.size() > kPlayedKept) ch.played.pop_front();
        }
        m.cv.notify_all();
    }
}

void StopThread(AudioDevice& d, std::unique_lock<std::mutex>& lock, AudioModule& m) {
    d.run = false;
    d.pace.notify_all();
    m.cv.notify_all();
    if (d.thread.joinable()) {
        std::thread t = std::move(d.thread);
        lock.unlock();
        t.join();
        lock.lock();
    }
}

// The input and output sides share the life cycle of their devices and
// channels; they differ in their module (so their error codes), their
// device table and the thread that runs an enabled device.
template <typename Device>
struct Side;

template <>
struct Side<AiDevice> {
    static constexpr MOD_ID_E kModule = HI_ID_AI;
    static constexpr const char* kResampleLabel = " out=";
    static auto& Table(AudioModule& m) { return m.ai; }
    static void Run(AUDIO_DEV dev) { AiThread(dev); }
};

template <>
struct Side<AoDevice> {
    static constexpr MOD_ID_E kModule = HI_ID_AO;
    static constexpr const char* kResampleLabel = " in=";
    static auto& Table(AudioModule& m) { return m.ao; }
    static void Run(AUDIO_DEV dev) { AoThread(dev); }
};

template <typename Device>
constexpr HI_S32 Err(EN_ERR_CODE_E code) {
    return mpp::ModErr(Side<Device>::kModule, code);
}

// What a side keeps beyond devices and channels, back to its defaults.
void ResetLevels(AiDevice&) {}
void ResetLevels(AoDevice& d) {
    d.volumeDb = 0;
    d.mute = false;
}

template <typename Device>
void ResetSide(AudioModule& m, std::unique_lock<std::mutex>& lock) {
    for (Device& d : Side<Device>::Table(m)) {
        StopThread(d, lock, m);
        for (auto& c : d.chn) {
            if (c.fd >= 0) close(c.fd);
            c = std::remove_reference_t<decltype(c)>{};
        }
        d.enabled = false;
        d.attrSet = false;
        ResetLevels(d);
    }
}

void ResetAll(AudioModule& m) {
    std::unique_lock<std::mutex> lock(m.mu);
    ResetSide<AiDevice>(m, lock);
    ResetSide<AoDevice>(m, lock);
}

AudioModule& Module() {
    static AudioModule* module = [] {
        auto* m = new AudioModule;
        mpp::RegisterReset([m] { ResetAll(*m); });
        return m;
    }();
    return *module;
}

HI_S32 CheckAttr(const AIO_ATTR_S* a) {
    switch (a->enSamplerate) {
        case AUDIO_SAMPLE_RATE_8000:
        case AUDIO_SAMPLE_RATE_11025:
        case AUDIO_SAMPLE_RATE_12000:
        case AUDIO_SAMPLE_RATE_16000:
        case AUDIO_SAMPLE_RATE_22050:
        case AUDIO_SAMPLE_RATE_24000:
        case AUDIO_SAMPLE_RATE_32000:
        case AUDIO_SAMPLE_RATE_44100:
        case AUDIO_SAMPLE_RATE_48000:
            break;
        default:
            return -1;
    }
    if (a->enBitwidth != AUDIO_BIT_WIDTH_16) return -1;
    if (a->u32PtNumPerFrm < 80 || a->u32PtNumPerFrm > 2048) return -1;
    if (a->u32FrmNum < 2 || a->u32FrmNum > 512) return -1;
    if (a->u32ChnCnt < 1 || a->u32ChnCnt > AIO_MAX_CHN_NUM) return -1;
    if (a->enWorkmode >= AIO_MODE_BUTT) return -1;
    return 0;
}


template <typename Device>
HI_S32 CheckDev(AUDIO_DEV dev) {
    return ValidDev(dev) ? 0 : Err<Device>(EN_ERR_INVALID_DEVID);
}

template <typename Device>
HI_S32 CheckDevChn(AUDIO_DEV dev, HI_S32 chn) {
    if (!ValidDev(dev)) return Err<Device>(EN_ERR_INVALID_DEVID);
    if (!ValidChn(chn)) return Err<Device>(EN_ERR_INVALID_CHNID);
    return 0;
}

// The checks a call makes before it looks at its arguments: a staged
// error first, then the device (and channel) numbers. 0 when all pass.
template <typename Device>
HI_S32 CheckCall(const char* call, AUDIO_DEV dev) {
    if (HI_S32 e = mpp::TakeInjectedError(call)) return e;
    return CheckDev<Device>(dev);
}

template <typename Device>
HI_S32 CheckCall(const char* call, AUDIO_DEV dev, HI_S32 chn) {
    if (HI_S32 e = mpp::TakeInjectedError(call)) return e;
    return CheckDevChn<Device>(dev, chn);
}

std::string DevDetail(AUDIO_DEV dev) { return "dev=" + std::to_string(dev); }

template <typename Device>
HI_S32 SetPubAttr(const char* call, AUDIO_DEV devId, const AIO_ATTR_S* attr) {
    std::string d = DevDetail(devId);
    if (HI_S32 e = CheckCall<Device>(call, devId)) return mpp::Finish(call, e, d);
    if (!attr) return mpp::Finish(call, Err<Device>(EN_ERR_NULL_PTR), d);
    if (CheckAttr(attr) != 0) return mpp::Finish(call, Err<Device>(EN_ERR_ILLEGAL_PARAM), d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Device& dev = Side<Device>::Table(m)[devId];
    if (dev.enabled) return mpp::Finish(call, Err<Device>(EN_ERR_NOT_PERM), d);
    dev.attr = *attr;
    dev.attrSet = true;
    return mpp::Finish(call, HI_SUCCESS,
                       d + " rate=" + std::to_string(attr->enSamplerate) + " mode=" + std::to_string(attr->enWorkmode));
}

template <typename Device>
HI_S32 GetPubAttr(AUDIO_DEV devId, AIO_ATTR_S* attr) {
    if (HI_S32 e = CheckDev<Device>(devId)) return e;
    if (!attr) return Err<Device>(EN_ERR_NULL_PTR);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Device& dev = Side<Device>::Table(m)[devId];
    if (!dev.attrSet) return Err<Device>(EN_ERR_NOT_CONFIG);
    *attr = dev.attr;
    return HI_SUCCESS;
}

template <typename Device>
HI_S32 EnableDev(const char* call, AUDIO_DEV devId) {
    std::string d = DevDetail(devId);
    if (HI_S32 e = CheckCall<Device>(call, devId)) return mpp::Finish(call, e, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Device& dev = Side<Device>::Table(m)[devId];
    if (!dev.attrSet) return mpp::Finish(call, Err<Device>(EN_ERR_NOT_CONFIG), d);
    if (!dev.enabled) {
        dev.enabled = true;
        dev.run = true;
        dev.thread = std::thread(Side<Device>::Run, devId);
    }
    return mpp::Finish(call, HI_SUCCESS, d);
}

template <typename Device>
HI_S32 DisableDev(const char* call, AUDIO_DEV devId) {
    std::string d = DevDetail(devId);
    if (HI_S32 e = CheckCall<Device>(call, devId)) return mpp::Finish(call, e, d);
    AudioModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    Device& dev = Side<Device>::Table(m)[devId];
    for (auto& c : dev.chn) {
        if (c.enabled) return mpp::Finish(call, Err<Device>(EN_ERR_NOT_PERM), d);
    }
    StopThread(dev, lock, m);
    dev.enabled = false;
    return mpp::Finish(call, HI_SUCCESS, d);
}

// What a channel starts afresh with when it is enabled, and drops when it
// is disabled.
void StartChannel(AiChannel& c) { c.tone.reset(); }
void StartChannel(AoChannel& c) {
    c.paused = false;
    c.playedCount = 0;
}
void StopChannel(AiChannel& c) {
    c.queue.clear();
    mpp::DrainEventFd(c.fd);
}
void StopChannel(AoChannel& c) {
    c.fifo.clear();
    c.resample = false;
}

template <typename Device>
HI_S32 EnableChn(const char* call, AUDIO_DEV devId, HI_S32 chn) {
    std::string d = DevChn(devId, chn);
    if (HI_S32 e = CheckCall<Device>(call, devId, chn)) return mpp::Finish(call, e, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Device& dev = Side<Device>::Table(m)[devId];
    if (!dev.enabled) return mpp::Finish(call, Err<Device>(EN_ERR_NOT_PERM), d);
    if (static_cast<HI_U32>(chn) >= dev.attr.u32ChnCnt) return mpp::Finish(call, Err<Device>(EN_ERR_INVALID_CHNID), d);
    auto& c = dev.chn[chn];
    if (!c.enabled) {
        c.enabled = true;
        StartChannel(c);
        if (c.fd < 0) c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return mpp::Finish(call, HI_SUCCESS, d);
}

template <typename Device>
HI_S32 DisableChn(const char* call, AUDIO_DEV devId, HI_S32 chn) {
    std::string d = DevChn(devId, chn);
    if (HI_S32 e = CheckCall<Device>(call, devId, chn)) return mpp::Finish(call, e, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    auto& c = Side<Device>::Table(m)[devId].chn[chn];
    c.enabled = false;
    StopChannel(c);
    m.cv.notify_all();
    return mpp::Finish(call, HI_SUCCESS, d);
}

// An input resamples from its device's rate to `other`, an output from
// `other` to its device's rate.
void ConfigureResampler(AiChannel& c, const AIO_ATTR_S& attr, AUDIO_SAMPLE_RATE_E other) {
    c.resampler.Configure(attr.enSamplerate, other);
}
void ConfigureResampler(AoChannel& c, const AIO_ATTR_S& attr, AUDIO_SAMPLE_RATE_E other) {
    c.resampler.Configure(other, attr.enSamplerate);
}

template <typename Device>
HI_S32 EnableReSmp(const char* call, AUDIO_DEV devId, HI_S32 chn, AUDIO_SAMPLE_RATE_E other) {
    std::string d = DevChn(devId, chn) + Side<Device>::kResampleLabel + std::to_string(other);
    if (HI_S32 e = CheckCall<Device>(call, devId, chn)) return mpp::Finish(call, e, d);
    if (other < AUDIO_SAMPLE_RATE_8000 || other > AUDIO_SAMPLE_RATE_48000) {
        return mpp::Finish(call, Err<Device>(EN_ERR_ILLEGAL_PARAM), d);
    }
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Device& dev = Side<Device>::Table(m)[devId];
    if (!dev.attrSet) return mpp::Finish(call, Err<Device>(EN_ERR_NOT_CONFIG), d);
    auto& c = dev.chn[chn];
    c.resample = true;
    ConfigureResampler(c, dev.attr, other);
    return mpp::Finish(call, HI_SUCCESS, d);
}

template <typename Device>
HI_S32 DisableReSmp(const char* call, AUDIO_DEV devId, HI_S32 chn) {
    std::string d = DevChn(devId, chn);
    if (HI_S32 e = CheckCall<Device>(call, devId, chn)) return mpp::Finish(call, e, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Side<Device>::Table(m)[devId].chn[chn].resample = false;
    return mpp::Finish(call, HI_SUCCESS, d);
}

template <typename Device>
HI_S32 GetFd(AUDIO_DEV devId, HI_S32 chn) {
    if (HI_S32 e = CheckDevChn<Device>(devId, chn)) return e;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    auto& c = Side<Device>::Table(m)[devId].chn[chn];
    if (!c.enabled) return Err<Device>(EN_ERR_NOT_PERM);
    return c.fd;
}

// Pausing journals success only: a refused pause leaves no trace.
HI_S32 SetPaused(const char* call, AUDIO_DEV devId, AO_CHN chn, bool paused) {
    if (HI_S32 e = CheckDevChn<AoDevice>(devId, chn)) return e;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoChannel& c = m.ao[devId].chn[chn];
    if (!c.enabled) return HI_ERR_AO_NOT_PERM;
    c.paused = paused;
    return mpp::Finish(call, HI_SUCCESS, DevChn(devId, chn));
}

}  // namespace

// ---------------------------------------------------------------- input

HI_S32 HI_MPI_AI_SetPubAttr(AUDIO_DEV AudioDevId, const AIO_ATTR_S* pstAttr) {
    return SetPubAttr<AiDevice>("HI_MPI_AI_SetPubAttr", AudioDevId, pstAttr);
}

HI_S32 HI_MPI_AI_GetPubAttr(AUDIO_DEV AudioDevId, AIO_ATTR_S* pstAttr) {
    return GetPubAttr<AiDevice>(AudioDevId, pstAttr);
}

HI_S32 HI_MPI_AI_Enable(AUDIO_DEV AudioDevId) { return EnableDev<AiDevice>("HI_MPI_AI_Enable", AudioDevId); }

HI_S32 HI_MPI_AI_Disable(AUDIO_DEV AudioDevId) { return DisableDev<AiDevice>("HI_MPI_AI_Disable", AudioDevId); }

HI_S32 HI_MPI_AI_EnableChn(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    return EnableChn<AiDevice>("HI_MPI_AI_EnableChn", AudioDevId, AiChn);
}

HI_S32 HI_MPI_AI_DisableChn(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    return DisableChn<AiDevice>("HI_MPI_AI_DisableChn", AudioDevId, AiChn);
}

HI_S32 HI_MPI_AI_GetFrame(AUDIO_DEV AudioDevId, AI_CHN AiChn, AUDIO_FRAME_S* pstFrm, AEC_FRAME_S* pstAecFrm,
                          HI_S32 s32MilliSec) {
    if (HI_S32 e = CheckCall<AiDevice>("HI_MPI_AI_GetFrame", AudioDevId, AiChn)) return e;
    if (!pstFrm) return HI_ERR_AI_NULL_PTR;
    AudioModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AiChannel& c = m.ai[AudioDevId].chn[AiChn];
    if (!c.enabled) return HI_ERR_AI_NOT_PERM;
    if (c.param.u32UsrFrmDepth == 0) return HI_ERR_AI_NOT_PERM;
    auto ready = [&] { return !c.queue.empty() || !c.enabled; };
    if (s32MilliSec < 0) {
        m.cv.wait(lock, ready);
    } else if (s32MilliSec > 0) {
        m.cv.wait_for(lock, std::chrono::milliseconds(s32MilliSec), ready);
    }
    if (c.queue.empty()) return HI_ERR_AI_BUF_EMPTY;
    *pstFrm = c.queue.front()->frame;
    c.lent.push_back(std::move(c.queue.front()));
    c.queue.pop_front();
    if (c.queue.empty()) mpp::DrainEventFd(c.fd);
    if (pstAecFrm) {
        *pstAecFrm = AEC_FRAME_S{};
        pstAecFrm->bValid = HI_FALSE;
    }
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_ReleaseFrame(AUDIO_DEV AudioDevId, AI_CHN AiChn, AUDIO_FRAME_S* pstFrm, AEC_FRAME_S* pstAecFrm) {
    (void)pstAecFrm;
    if (HI_S32 e = CheckCall<AiDevice>("HI_MPI_AI_ReleaseFrame", AudioDevId, AiChn)) return e;
    if (!pstFrm) return HI_ERR_AI_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiChannel& c = m.ai[AudioDevId].chn[AiChn];
    for (auto it = c.lent.begin(); it != c.lent.end(); ++it) {
        if ((*it)->frame.pVirAddr[0] == pstFrm->pVirAddr[0]) {
            c.lent.erase(it);
            return HI_SUCCESS;
        }
    }
    return HI_ERR_AI_ILLEGAL_PARAM;
}

HI_S32 HI_MPI_AI_SetChnParam(AUDIO_DEV AudioDevId, AI_CHN AiChn, const AI_CHN_PARAM_S* pstChnParam) {
    const char* call = "HI_MPI_AI_SetChnParam";
    std::string d = DevChn(AudioDevId, AiChn);
    if (HI_S32 e = CheckCall<AiDevice>(call, AudioDevId, AiChn)) return mpp::Finish(call, e, d);
    if (!pstChnParam) return mpp::Finish(call, HI_ERR_AI_NULL_PTR, d);
    if (pstChnParam->u32UsrFrmDepth > kMaxUserDepth) return mpp::Finish(call, HI_ERR_AI_ILLEGAL_PARAM, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    m.ai[AudioDevId].chn[AiChn].param = *pstChnParam;
    return mpp::Finish(call, HI_SUCCESS, d + " depth=" + std::to_string(pstChnParam->u32UsrFrmDepth));
}

HI_S32 HI_MPI_AI_GetChnParam(AUDIO_DEV AudioDevId, AI_CHN AiChn, AI_CHN_PARAM_S* pstChnParam) {
    if (HI_S32 e = CheckCall<AiDevice>("HI_MPI_AI_GetChnParam", AudioDevId, AiChn)) return e;
    if (!pstChnParam) return HI_ERR_AI_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    *pstChnParam = m.ai[AudioDevId].chn[AiChn].param;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_EnableReSmp(AUDIO_DEV AudioDevId, AI_CHN AiChn, AUDIO_SAMPLE_RATE_E enOutSampleRate) {
    return EnableReSmp<AiDevice>("HI_MPI_AI_EnableReSmp", AudioDevId, AiChn, enOutSampleRate);
}

HI_S32 HI_MPI_AI_DisableReSmp(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    return DisableReSmp<AiDevice>("HI_MPI_AI_DisableReSmp", AudioDevId, AiChn);
}

HI_S32 HI_MPI_AI_SetVqeAttr(AUDIO_DEV AiDevId, AI_CHN AiChn, AUDIO_DEV AoDevId, AO_CHN AoChn,
                            const AI_VQE_CONFIG_S* pstVqeConfig) {
    (void)AoDevId;
    (void)AoChn;
    if (HI_S32 e = CheckDevChn<AiDevice>(AiDevId, AiChn)) return e;
    if (!pstVqeConfig) return HI_ERR_AI_NULL_PTR;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_EnableVqe(AUDIO_DEV AudioDevId, AI_CHN AiChn) { return CheckDevChn<AiDevice>(AudioDevId, AiChn); }

HI_S32 HI_MPI_AI_DisableVqe(AUDIO_DEV AudioDevId, AI_CHN AiChn) { return CheckDevChn<AiDevice>(AudioDevId, AiChn); }

HI_S32 HI_MPI_AI_GetFd(AUDIO_DEV AudioDevId, AI_CHN AiChn) { return GetFd<AiDevice>(AudioDevId, AiChn); }

// ---------------------------------------------------------------- output

HI_S32 HI_MPI_AO_SetPubAttr(AUDIO_DEV AudioDevId, const AIO_ATTR_S* pstAttr) {
    return SetPubAttr<AoDevice>("HI_MPI_AO_SetPubAttr", AudioDevId, pstAttr);
}

HI_S32 HI_MPI_AO_GetPubAttr(AUDIO_DEV AudioDevId, AIO_ATTR_S* pstAttr) {
    return GetPubAttr<AoDevice>(AudioDevId, pstAttr);
}

HI_S32 HI_MPI_AO_Enable(AUDIO_DEV AudioDevId) { return EnableDev<AoDevice>("HI_MPI_AO_Enable", AudioDevId); }

HI_S32 HI_MPI_AO_Disable(AUDIO_DEV AudioDevId) { return DisableDev<AoDevice>("HI_MPI_AO_Disable", AudioDevId); }

HI_S32 HI_MPI_AO_EnableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    return EnableChn<AoDevice>("HI_MPI_AO_EnableChn", AudioDevId, AoChn);
}

HI_S32 HI_MPI_AO_DisableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    return DisableChn<AoDevice>("HI_MPI_AO_DisableChn", AudioDevId, AoChn);
}

HI_S32 HI_MPI_AO_SendFrame(AUDIO_DEV AudioDevId, AO_CHN AoChn, const AUDIO_FRAME_S* pstData, HI_S32 s32MilliSec) {
    if (HI_S32 e = CheckCall<AoDevice>("HI_MPI_AO_SendFrame", AudioDevId, AoChn)) return e;
    if (!pstData || !pstData->pVirAddr[0]) return HI_ERR_AO_NULL_PTR;
    if (pstData->enBitwidth != AUDIO_BIT_WIDTH_16 || pstData->u32Len > kMaxFrameBytes || pstData->u32Len % 2 != 0) {
        return HI_ERR_AO_ILLEGAL_PARAM;
    }
    AudioModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    AoChannel& c = dev.chn[AoChn];
    if (!dev.enabled || !c.enabled) return HI_ERR_AO_NOT_PERM;
    const auto* samples = static_cast<const HI_S16*>(pstData->pVirAddr[0]);
    size_t n = pstData->u32Len / 2;
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, s32MilliSec));
    while (true) {
        // A resampling channel is checked by the input length; the output
        // length differs by the rate ratio only.
        size_t capacity = static_cast<size_t>(dev.attr.u32FrmNum) * dev.attr.u32PtNumPerFrm;
        size_t need = c.resample ? n * c.resampler.outRate() / std::max(1, c.resampler.inRate()) + 1 : n;
        if (c.fifo.size() + need <= capacity) break;
        if (s32MilliSec == 0) return HI_ERR_AO_BUF_FULL;
        if (s32MilliSec < 0) {
            m.cv.wait(lock);
        } else if (m.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            return HI_ERR_AO_BUF_FULL;
        }
        if (!dev.enabled || !c.enabled) return HI_ERR_AO_NOT_PERM;
    }
    if (!AoQueueLocked(dev, c, samples, n)) return HI_ERR_AO_BUF_FULL;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_EnableReSmp(AUDIO_DEV AudioDevId, AO_CHN AoChn, AUDIO_SAMPLE_RATE_E enInSampleRate) {
    return EnableReSmp<AoDevice>("HI_MPI_AO_EnableReSmp", AudioDevId, AoChn, enInSampleRate);
}

HI_S32 HI_MPI_AO_DisableReSmp(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    return DisableReSmp<AoDevice>("HI_MPI_AO_DisableReSmp", AudioDevId, AoChn);
}

HI_S32 HI_MPI_AO_ClearChnBuf(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    const char* call = "HI_MPI_AO_ClearChnBuf";
    std::string d = DevChn(AudioDevId, AoChn);
    if (HI_S32 e = CheckCall<AoDevice>(call, AudioDevId, AoChn)) return mpp::Finish(call, e, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoChannel& c = m.ao[AudioDevId].chn[AoChn];
    if (!c.enabled) return mpp::Finish(call, HI_ERR_AO_NOT_PERM, d);
    c.fifo.clear();
    m.cv.notify_all();
    return mpp::Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_QueryChnStat(AUDIO_DEV AudioDevId, AO_CHN AoChn, AO_CHN_STATE_S* pstStatus) {
    if (HI_S32 e = CheckCall<AoDevice>("HI_MPI_AO_QueryChnStat", AudioDevId, AoChn)) return e;
    if (!pstStatus) return HI_ERR_AO_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    AoChannel& c = dev.chn[AoChn];
    if (!dev.enabled || !c.enabled) return HI_ERR_AO_NOT_PERM;
    HI_U32 pt = std::max<HI_U32>(dev.attr.u32PtNumPerFrm, 1);
    HI_U32 busy = static_cast<HI_U32>((c.fifo.size() + pt - 1) / pt);
    pstStatus->u32ChnTotalNum = dev.attr.u32FrmNum;
    pstStatus->u32ChnBusyNum = busy;
    pstStatus->u32ChnFreeNum = dev.attr.u32FrmNum > busy ? dev.attr.u32FrmNum - busy : 0;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_PauseChn(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    return SetPaused("HI_MPI_AO_PauseChn", AudioDevId, AoChn, true);
}

HI_S32 HI_MPI_AO_ResumeChn(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    return SetPaused("HI_MPI_AO_ResumeChn", AudioDevId, AoChn, false);
}

HI_S32 HI_MPI_AO_SetVolume(AUDIO_DEV AudioDevId, HI_S32 s32VolumeDb) {
    const char* call = "HI_MPI_AO_SetVolume";
    std::string d = "dev=" + std::to_string(AudioDevId) + " db=" + std::to_string(s32VolumeDb);
    if (HI_S32 e = CheckCall<AoDevice>(call, AudioDevId)) return mpp::Finish(call, e, d);
    if (s32VolumeDb < -121 || s32VolumeDb > 6) return mpp::Finish(call, HI_ERR_AO_ILLEGAL_PARAM, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return mpp::Finish(call, HI_ERR_AO_NOT_PERM, d);
    dev.volumeDb = s32VolumeDb;
    return mpp::Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_GetVolume(AUDIO_DEV AudioDevId, HI_S32* ps32VolumeDb) {
    if (HI_S32 e = CheckCall<AoDevice>("HI_MPI_AO_GetVolume", AudioDevId)) return e;
    if (!ps32VolumeDb) return HI_ERR_AO_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return HI_ERR_AO_NOT_PERM;
    *ps32VolumeDb = dev.volumeDb;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_SetMute(AUDIO_DEV AudioDevId, HI_BOOL bEnable, const AUDIO_FADE_S* pstFade) {
    const char* call = "HI_MPI_AO_SetMute";
    std::string d = "dev=" + std::to_string(AudioDevId) + (bEnable ? " mute" : " unmute");
    if (HI_S32 e = CheckCall<AoDevice>(call, AudioDevId)) return mpp::Finish(call, e, d);
    if (pstFade && pstFade->bFade &&
        (pstFade->enFadeInRate >= AUDIO_FADE_RATE_BUTT || pstFade->enFadeOutRate >= AUDIO_FADE_RATE_BUTT)) {
        return mpp::Finish(call, HI_ERR_AO_ILLEGAL_PARAM, d);
    }
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return mpp::Finish(call, HI_ERR_AO_NOT_PERM, d);
    dev.mute = bEnable == HI_TRUE;
    dev.fade = pstFade ? *pstFade : AUDIO_FADE_S{};
    return mpp::Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_GetMute(AUDIO_DEV AudioDevId, HI_BOOL* pbEnable, AUDIO_FADE_S* pstFade) {
    if (HI_S32 e = CheckCall<AoDevice>("HI_MPI_AO_GetMute", AudioDevId)) return e;
    if (!pbEnable) return HI_ERR_AO_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return HI_ERR_AO_NOT_PERM;
    *pbEnable = dev.mute ? HI_TRUE : HI_FALSE;
    if (pstFade) *pstFade = dev.fade;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_GetFd(AUDIO_DEV AudioDevId, AO_CHN AoChn) { return GetFd<AoDevice>(AudioDevId, AoChn); }

namespace platform {

void SetAiTone(AUDIO_DEV dev, AI_CHN chn, double frequency, int amplitude) {
    if (!ValidDev(dev) || !ValidChn(chn)) return;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiChannel& c = m.ai[dev].chn[chn];
    c.frequency = frequency;
    c.amplitude = amplitude;
    c.tone.reset();
}

std::vector<HI_S16> AoPlayedSamples(AUDIO_DEV dev, AO_CHN chn, size_t maxSamples) {
    if (!ValidDev(dev) || !ValidChn(chn)) return {};
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    const auto& played = m.ao[dev].chn[chn].played;
    size_t n = std::min(maxSamples, played.size());
    return std::vector<HI_S16>(played.end() - static_cast<std::ptrdiff_t>(n), played.end());
}

HI_U64 AoPlayedCount(AUDIO_DEV dev, AO_CHN chn) {
    if (!ValidDev(dev) || !ValidChn(chn)) return 0;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    return m.ao[dev].chn[chn].playedCount;
}

}  // namespace platform
