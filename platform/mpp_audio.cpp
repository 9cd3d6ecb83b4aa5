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

HI_S32 Finish(const char* call, HI_S32 result, const std::string& detail) {
    mpp::Trace(call, result, detail);
    return result;
}

std::string DevChn(AUDIO_DEV dev, HI_S32 chn) {
    return "dev=" + std::to_string(dev) + " chn=" + std::to_string(chn);
}

Clock::duration FramePeriod(const AIO_ATTR_S& a) {
    double seconds = static_cast<double>(std::max<HI_U32>(a.u32PtNumPerFrm, 1)) / std::max<int>(a.enSamplerate, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void SignalFd(int fd) {
    if (fd < 0) return;
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;
}

void DrainFd(int fd) {
    if (fd < 0) return;
    uint64_t v;
    while (read(fd, &v, sizeof v) > 0) {
    }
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
        m.cv.wait_until(lock, next, [&] { return !d.run; });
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
            SignalFd(ch.fd);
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
        m.cv.wait_until(lock, next, [&] { return !d.run; });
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
    m.cv.notify_all();
    if (d.thread.joinable()) {
        std::thread t = std::move(d.thread);
        lock.unlock();
        t.join();
        lock.lock();
    }
}

void ResetAll(AudioModule& m) {
    std::unique_lock<std::mutex> lock(m.mu);
    for (auto& d : m.ai) {
        StopThread(d, lock, m);
        for (auto& c : d.chn) {
            if (c.fd >= 0) close(c.fd);
            c = AiChannel{};
        }
        d.enabled = false;
        d.attrSet = false;
    }
    for (auto& d : m.ao) {
        StopThread(d, lock, m);
        for (auto& c : d.chn) {
            if (c.fd >= 0) close(c.fd);
            c = AoChannel{};
        }
        d.enabled = false;
        d.attrSet = false;
        d.volumeDb = 0;
        d.mute = false;
    }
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

}  // namespace

// ---------------------------------------------------------------- input

HI_S32 HI_MPI_AI_SetPubAttr(AUDIO_DEV AudioDevId, const AIO_ATTR_S* pstAttr) {
    const char* call = "HI_MPI_AI_SetPubAttr";
    std::string d = "dev=" + std::to_string(AudioDevId);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    if (!pstAttr) return Finish(call, HI_ERR_AI_NULL_PTR, d);
    if (CheckAttr(pstAttr) != 0) return Finish(call, HI_ERR_AI_ILLEGAL_PARAM, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiDevice& dev = m.ai[AudioDevId];
    if (dev.enabled) return Finish(call, HI_ERR_AI_NOT_PERM, d);
    dev.attr = *pstAttr;
    dev.attrSet = true;
    return Finish(call, HI_SUCCESS, d + " rate=" + std::to_string(pstAttr->enSamplerate) + " mode=" +
                                        std::to_string(pstAttr->enWorkmode));
}

HI_S32 HI_MPI_AI_GetPubAttr(AUDIO_DEV AudioDevId, AIO_ATTR_S* pstAttr) {
    if (!ValidDev(AudioDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!pstAttr) return HI_ERR_AI_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    if (!m.ai[AudioDevId].attrSet) return HI_ERR_AI_NOT_CONFIG;
    *pstAttr = m.ai[AudioDevId].attr;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_Enable(AUDIO_DEV AudioDevId) {
    const char* call = "HI_MPI_AI_Enable";
    std::string d = "dev=" + std::to_string(AudioDevId);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiDevice& dev = m.ai[AudioDevId];
    if (!dev.attrSet) return Finish(call, HI_ERR_AI_NOT_CONFIG, d);
    if (!dev.enabled) {
        dev.enabled = true;
        dev.run = true;
        dev.thread = std::thread(AiThread, AudioDevId);
    }
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AI_Disable(AUDIO_DEV AudioDevId) {
    const char* call = "HI_MPI_AI_Disable";
    std::string d = "dev=" + std::to_string(AudioDevId);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    AudioModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AiDevice& dev = m.ai[AudioDevId];
    for (auto& c : dev.chn) {
        if (c.enabled) return Finish(call, HI_ERR_AI_NOT_PERM, d);
    }
    StopThread(dev, lock, m);
    dev.enabled = false;
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AI_EnableChn(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    const char* call = "HI_MPI_AI_EnableChn";
    std::string d = DevChn(AudioDevId, AiChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    if (!ValidChn(AiChn)) return Finish(call, HI_ERR_AI_INVALID_CHNID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiDevice& dev = m.ai[AudioDevId];
    if (!dev.enabled) return Finish(call, HI_ERR_AI_NOT_PERM, d);
    if (static_cast<HI_U32>(AiChn) >= dev.attr.u32ChnCnt) return Finish(call, HI_ERR_AI_INVALID_CHNID, d);
    AiChannel& c = dev.chn[AiChn];
    if (!c.enabled) {
        c.enabled = true;
        c.tone.reset();
        if (c.fd < 0) c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AI_DisableChn(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    const char* call = "HI_MPI_AI_DisableChn";
    std::string d = DevChn(AudioDevId, AiChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    if (!ValidChn(AiChn)) return Finish(call, HI_ERR_AI_INVALID_CHNID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiChannel& c = m.ai[AudioDevId].chn[AiChn];
    c.enabled = false;
    c.queue.clear();
    DrainFd(c.fd);
    m.cv.notify_all();
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AI_GetFrame(AUDIO_DEV AudioDevId, AI_CHN AiChn, AUDIO_FRAME_S* pstFrm, AEC_FRAME_S* pstAecFrm,
                          HI_S32 s32MilliSec) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_AI_GetFrame")) return e;
    if (!ValidDev(AudioDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!ValidChn(AiChn)) return HI_ERR_AI_INVALID_CHNID;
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
    if (c.queue.empty()) DrainFd(c.fd);
    if (pstAecFrm) {
        *pstAecFrm = AEC_FRAME_S{};
        pstAecFrm->bValid = HI_FALSE;
    }
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_ReleaseFrame(AUDIO_DEV AudioDevId, AI_CHN AiChn, AUDIO_FRAME_S* pstFrm, AEC_FRAME_S* pstAecFrm) {
    (void)pstAecFrm;
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_AI_ReleaseFrame")) return e;
    if (!ValidDev(AudioDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!ValidChn(AiChn)) return HI_ERR_AI_INVALID_CHNID;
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
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    if (!ValidChn(AiChn)) return Finish(call, HI_ERR_AI_INVALID_CHNID, d);
    if (!pstChnParam) return Finish(call, HI_ERR_AI_NULL_PTR, d);
    if (pstChnParam->u32UsrFrmDepth > kMaxUserDepth) return Finish(call, HI_ERR_AI_ILLEGAL_PARAM, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    m.ai[AudioDevId].chn[AiChn].param = *pstChnParam;
    return Finish(call, HI_SUCCESS, d + " depth=" + std::to_string(pstChnParam->u32UsrFrmDepth));
}

HI_S32 HI_MPI_AI_GetChnParam(AUDIO_DEV AudioDevId, AI_CHN AiChn, AI_CHN_PARAM_S* pstChnParam) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_AI_GetChnParam")) return e;
    if (!ValidDev(AudioDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!ValidChn(AiChn)) return HI_ERR_AI_INVALID_CHNID;
    if (!pstChnParam) return HI_ERR_AI_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    *pstChnParam = m.ai[AudioDevId].chn[AiChn].param;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_EnableReSmp(AUDIO_DEV AudioDevId, AI_CHN AiChn, AUDIO_SAMPLE_RATE_E enOutSampleRate) {
    const char* call = "HI_MPI_AI_EnableReSmp";
    std::string d = DevChn(AudioDevId, AiChn) + " out=" + std::to_string(enOutSampleRate);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    if (!ValidChn(AiChn)) return Finish(call, HI_ERR_AI_INVALID_CHNID, d);
    if (enOutSampleRate < AUDIO_SAMPLE_RATE_8000 || enOutSampleRate > AUDIO_SAMPLE_RATE_48000) {
        return Finish(call, HI_ERR_AI_ILLEGAL_PARAM, d);
    }
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiDevice& dev = m.ai[AudioDevId];
    if (!dev.attrSet) return Finish(call, HI_ERR_AI_NOT_CONFIG, d);
    AiChannel& c = dev.chn[AiChn];
    c.resample = true;
    c.resampler.Configure(dev.attr.enSamplerate, enOutSampleRate);
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AI_DisableReSmp(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    const char* call = "HI_MPI_AI_DisableReSmp";
    std::string d = DevChn(AudioDevId, AiChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AI_INVALID_DEVID, d);
    if (!ValidChn(AiChn)) return Finish(call, HI_ERR_AI_INVALID_CHNID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    m.ai[AudioDevId].chn[AiChn].resample = false;
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AI_SetVqeAttr(AUDIO_DEV AiDevId, AI_CHN AiChn, AUDIO_DEV AoDevId, AO_CHN AoChn,
                            const AI_VQE_CONFIG_S* pstVqeConfig) {
    (void)AoDevId;
    (void)AoChn;
    if (!ValidDev(AiDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!ValidChn(AiChn)) return HI_ERR_AI_INVALID_CHNID;
    if (!pstVqeConfig) return HI_ERR_AI_NULL_PTR;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_EnableVqe(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    if (!ValidDev(AudioDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!ValidChn(AiChn)) return HI_ERR_AI_INVALID_CHNID;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_DisableVqe(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    if (!ValidDev(AudioDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!ValidChn(AiChn)) return HI_ERR_AI_INVALID_CHNID;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AI_GetFd(AUDIO_DEV AudioDevId, AI_CHN AiChn) {
    if (!ValidDev(AudioDevId)) return HI_ERR_AI_INVALID_DEVID;
    if (!ValidChn(AiChn)) return HI_ERR_AI_INVALID_CHNID;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AiChannel& c = m.ai[AudioDevId].chn[AiChn];
    if (!c.enabled) return HI_ERR_AI_NOT_PERM;
    return c.fd;
}

// ---------------------------------------------------------------- output

HI_S32 HI_MPI_AO_SetPubAttr(AUDIO_DEV AudioDevId, const AIO_ATTR_S* pstAttr) {
    const char* call = "HI_MPI_AO_SetPubAttr";
    std::string d = "dev=" + std::to_string(AudioDevId);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (!pstAttr) return Finish(call, HI_ERR_AO_NULL_PTR, d);
    if (CheckAttr(pstAttr) != 0) return Finish(call, HI_ERR_AO_ILLEGAL_PARAM, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (dev.enabled) return Finish(call, HI_ERR_AO_NOT_PERM, d);
    dev.attr = *pstAttr;
    dev.attrSet = true;
    return Finish(call, HI_SUCCESS, d + " rate=" + std::to_string(pstAttr->enSamplerate) + " mode=" +
                                        std::to_string(pstAttr->enWorkmode));
}

HI_S32 HI_MPI_AO_GetPubAttr(AUDIO_DEV AudioDevId, AIO_ATTR_S* pstAttr) {
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
    if (!pstAttr) return HI_ERR_AO_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    if (!m.ao[AudioDevId].attrSet) return HI_ERR_AO_NOT_CONFIG;
    *pstAttr = m.ao[AudioDevId].attr;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_Enable(AUDIO_DEV AudioDevId) {
    const char* call = "HI_MPI_AO_Enable";
    std::string d = "dev=" + std::to_string(AudioDevId);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.attrSet) return Finish(call, HI_ERR_AO_NOT_CONFIG, d);
    if (!dev.enabled) {
        dev.enabled = true;
        dev.run = true;
        dev.thread = std::thread(AoThread, AudioDevId);
    }
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_Disable(AUDIO_DEV AudioDevId) {
    const char* call = "HI_MPI_AO_Disable";
    std::string d = "dev=" + std::to_string(AudioDevId);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    AudioModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    for (auto& c : dev.chn) {
        if (c.enabled) return Finish(call, HI_ERR_AO_NOT_PERM, d);
    }
    StopThread(dev, lock, m);
    dev.enabled = false;
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_EnableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    const char* call = "HI_MPI_AO_EnableChn";
    std::string d = DevChn(AudioDevId, AoChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (!ValidChn(AoChn)) return Finish(call, HI_ERR_AO_INVALID_CHNID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return Finish(call, HI_ERR_AO_NOT_PERM, d);
    if (static_cast<HI_U32>(AoChn) >= dev.attr.u32ChnCnt) return Finish(call, HI_ERR_AO_INVALID_CHNID, d);
    AoChannel& c = dev.chn[AoChn];
    if (!c.enabled) {
        c.enabled = true;
        c.paused = false;
        c.playedCount = 0;
        if (c.fd < 0) c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_DisableChn(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    const char* call = "HI_MPI_AO_DisableChn";
    std::string d = DevChn(AudioDevId, AoChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (!ValidChn(AoChn)) return Finish(call, HI_ERR_AO_INVALID_CHNID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoChannel& c = m.ao[AudioDevId].chn[AoChn];
    c.enabled = false;
    c.fifo.clear();
    c.resample = false;
    m.cv.notify_all();
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_SendFrame(AUDIO_DEV AudioDevId, AO_CHN AoChn, const AUDIO_FRAME_S* pstData, HI_S32 s32MilliSec) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_AO_SendFrame")) return e;
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
    if (!ValidChn(AoChn)) return HI_ERR_AO_INVALID_CHNID;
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
    const char* call = "HI_MPI_AO_EnableReSmp";
    std::string d = DevChn(AudioDevId, AoChn) + " in=" + std::to_string(enInSampleRate);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (!ValidChn(AoChn)) return Finish(call, HI_ERR_AO_INVALID_CHNID, d);
    if (enInSampleRate < AUDIO_SAMPLE_RATE_8000 || enInSampleRate > AUDIO_SAMPLE_RATE_48000) {
        return Finish(call, HI_ERR_AO_ILLEGAL_PARAM, d);
    }
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.attrSet) return Finish(call, HI_ERR_AO_NOT_CONFIG, d);
    AoChannel& c = dev.chn[AoChn];
    c.resample = true;
    c.resampler.Configure(enInSampleRate, dev.attr.enSamplerate);
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_DisableReSmp(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    const char* call = "HI_MPI_AO_DisableReSmp";
    std::string d = DevChn(AudioDevId, AoChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (!ValidChn(AoChn)) return Finish(call, HI_ERR_AO_INVALID_CHNID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    m.ao[AudioDevId].chn[AoChn].resample = false;
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_ClearChnBuf(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    const char* call = "HI_MPI_AO_ClearChnBuf";
    std::string d = DevChn(AudioDevId, AoChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (!ValidChn(AoChn)) return Finish(call, HI_ERR_AO_INVALID_CHNID, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoChannel& c = m.ao[AudioDevId].chn[AoChn];
    if (!c.enabled) return Finish(call, HI_ERR_AO_NOT_PERM, d);
    c.fifo.clear();
    m.cv.notify_all();
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_QueryChnStat(AUDIO_DEV AudioDevId, AO_CHN AoChn, AO_CHN_STATE_S* pstStatus) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_AO_QueryChnStat")) return e;
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
    if (!ValidChn(AoChn)) return HI_ERR_AO_INVALID_CHNID;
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
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
    if (!ValidChn(AoChn)) return HI_ERR_AO_INVALID_CHNID;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoChannel& c = m.ao[AudioDevId].chn[AoChn];
    if (!c.enabled) return HI_ERR_AO_NOT_PERM;
    c.paused = true;
    return Finish("HI_MPI_AO_PauseChn", HI_SUCCESS, DevChn(AudioDevId, AoChn));
}

HI_S32 HI_MPI_AO_ResumeChn(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
    if (!ValidChn(AoChn)) return HI_ERR_AO_INVALID_CHNID;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoChannel& c = m.ao[AudioDevId].chn[AoChn];
    if (!c.enabled) return HI_ERR_AO_NOT_PERM;
    c.paused = false;
    return Finish("HI_MPI_AO_ResumeChn", HI_SUCCESS, DevChn(AudioDevId, AoChn));
}

HI_S32 HI_MPI_AO_SetVolume(AUDIO_DEV AudioDevId, HI_S32 s32VolumeDb) {
    const char* call = "HI_MPI_AO_SetVolume";
    std::string d = "dev=" + std::to_string(AudioDevId) + " db=" + std::to_string(s32VolumeDb);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (s32VolumeDb < -121 || s32VolumeDb > 6) return Finish(call, HI_ERR_AO_ILLEGAL_PARAM, d);
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return Finish(call, HI_ERR_AO_NOT_PERM, d);
    dev.volumeDb = s32VolumeDb;
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_GetVolume(AUDIO_DEV AudioDevId, HI_S32* ps32VolumeDb) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_AO_GetVolume")) return e;
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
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
    if (HI_S32 e = mpp::TakeInjectedError(call)) return Finish(call, e, d);
    if (!ValidDev(AudioDevId)) return Finish(call, HI_ERR_AO_INVALID_DEVID, d);
    if (pstFade && pstFade->bFade &&
        (pstFade->enFadeInRate >= AUDIO_FADE_RATE_BUTT || pstFade->enFadeOutRate >= AUDIO_FADE_RATE_BUTT)) {
        return Finish(call, HI_ERR_AO_ILLEGAL_PARAM, d);
    }
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return Finish(call, HI_ERR_AO_NOT_PERM, d);
    dev.mute = bEnable == HI_TRUE;
    dev.fade = pstFade ? *pstFade : AUDIO_FADE_S{};
    return Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_AO_GetMute(AUDIO_DEV AudioDevId, HI_BOOL* pbEnable, AUDIO_FADE_S* pstFade) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_AO_GetMute")) return e;
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
    if (!pbEnable) return HI_ERR_AO_NULL_PTR;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoDevice& dev = m.ao[AudioDevId];
    if (!dev.enabled) return HI_ERR_AO_NOT_PERM;
    *pbEnable = dev.mute ? HI_TRUE : HI_FALSE;
    if (pstFade) *pstFade = dev.fade;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AO_GetFd(AUDIO_DEV AudioDevId, AO_CHN AoChn) {
    if (!ValidDev(AudioDevId)) return HI_ERR_AO_INVALID_DEVID;
    if (!ValidChn(AoChn)) return HI_ERR_AO_INVALID_CHNID;
    AudioModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AoChannel& c = m.ao[AudioDevId].chn[AoChn];
    if (!c.enabled) return HI_ERR_AO_NOT_PERM;
    return c.fd;
}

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
