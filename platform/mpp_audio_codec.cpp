// Audio encoder and decoder channels of the software media platform:
// G.711 A-law, mu-law and raw 16-bit PCM.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "mpi_adec.h"
#include "mpi_aenc.h"
#include "mpp_core.h"

namespace {

uint8_t LinearToAlaw(int16_t sample) {
    static const int kSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int pcm = sample >> 3;
    int mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    int seg = 0;
    while (seg < 8 && pcm > kSegEnd[seg]) ++seg;
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int v = seg << 4;
    v |= seg < 2 ? (pcm >> 1) & 0x0F : (pcm >> seg) & 0x0F;
    return static_cast<uint8_t>(v ^ mask);
}

int16_t AlawToLinear(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0) {
        t += 8;
    } else {
        t = (t + 0x108) << (seg - 1);
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

uint8_t LinearToUlaw(int16_t sample) {
    static const int kSegEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int pcm = sample >> 2;
    int mask;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    } else {
        mask = 0xFF;
    }
    if (pcm > 8159) pcm = 8159;
    pcm += 0x21;
    int seg = 0;
    while (seg < 8 && pcm > kSegEnd[seg]) ++seg;
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int v = (seg << 4) | ((pcm >> (seg + 1)) & 0x0F);
    return static_cast<uint8_t>(v ^ mask);
}

int16_t UlawToLinear(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

bool Supported(PAYLOAD_TYPE_E type) { return type == PT_G711A || type == PT_G711U || type == PT_LPCM; }

struct Packet {
    std::vector<uint8_t> bytes;
    HI_U64 ts = 0;
    HI_U32 seq = 0;
};

struct AencChannel {
    bool created = false;
    AENC_CHN_ATTR_S attr{};
    std::deque<std::unique_ptr<Packet>> queue;
    std::list<std::unique_ptr<Packet>> lent;
    HI_U32 seq = 0;
    int fd = -1;
};

struct DecodedFrame {
    std::vector<int16_t> samples;
    AUDIO_FRAME_S frame{};
};

struct AdecChannel {
    bool created = false;
    ADEC_CHN_ATTR_S attr{};
    std::deque<std::unique_ptr<DecodedFrame>> queue;
    std::list<std::unique_ptr<DecodedFrame>> lent;
    HI_U32 seq = 0;
    uint8_t pendingByte = 0;  // a PCM stream cut between the bytes of a sample
    bool havePending = false;
};

struct CodecModule {
    std::mutex mu;
    std::condition_variable cv;
    AencChannel aenc[AENC_MAX_CHN_NUM];
    AdecChannel adec[ADEC_MAX_CHN_NUM];
};

// An encoder channel owns a readiness descriptor; a decoder channel none.
void Clear(AencChannel& c) {
    if (c.fd >= 0) close(c.fd);
    c = AencChannel{};
}
void Clear(AdecChannel& c) { c = AdecChannel{}; }

void Open(AencChannel& c) { c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
void Open(AdecChannel&) {}

HI_S32 CheckType(const AENC_CHN_ATTR_S& a) {
    return Supported(a.enType) ? 0 : HI_ERR_AENC_NOT_SUPPORT;
}
HI_S32 CheckType(const ADEC_CHN_ATTR_S& a) {
    return Supported(a.enType) && a.enMode < ADEC_MODE_BUTT ? 0 : HI_ERR_ADEC_NOT_SUPPORT;
}

CodecModule& Module() {
    static CodecModule* module = [] {
        auto* m = new CodecModule;
        mpp::RegisterReset([m] {
            std::lock_guard<std::mutex> lock(m->mu);
            for (auto& c : m->aenc) Clear(c);
            for (auto& c : m->adec) Clear(c);
            m->cv.notify_all();
        });
        return m;
    }();
    return *module;
}

size_t Depth(HI_U32 bufSize) { return bufSize > 0 && bufSize <= 1024 ? bufSize : 30; }

// Creating and destroying work alike for encoder (`table` m.aenc) and
// decoder (m.adec) channels; `module` picks the error codes.
template <typename Channel, size_t N, typename Attr>
HI_S32 CreateChn(const char* call, MOD_ID_E module, Channel (CodecModule::*table)[N], HI_S32 chn, const Attr* attr) {
    std::string d = "chn=" + std::to_string(chn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return mpp::Finish(call, e, d);
    if (chn < 0 || chn >= static_cast<HI_S32>(N)) {
        return mpp::Finish(call, mpp::ModErr(module, EN_ERR_INVALID_CHNID), d);
    }
    if (!attr) return mpp::Finish(call, mpp::ModErr(module, EN_ERR_NULL_PTR), d);
    if (HI_S32 e = CheckType(*attr)) return mpp::Finish(call, e, d);
    CodecModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Channel& c = (m.*table)[chn];
    if (c.created) return mpp::Finish(call, mpp::ModErr(module, EN_ERR_EXIST), d);
    c = Channel{};
    c.created = true;
    c.attr = *attr;
    Open(c);
    return mpp::Finish(call, HI_SUCCESS, d + " type=" + std::to_string(attr->enType));
}

template <typename Channel, size_t N>
HI_S32 DestroyChn(const char* call, MOD_ID_E module, Channel (CodecModule::*table)[N], HI_S32 chn) {
    std::string d = "chn=" + std::to_string(chn);
    if (chn < 0 || chn >= static_cast<HI_S32>(N)) {
        return mpp::Finish(call, mpp::ModErr(module, EN_ERR_INVALID_CHNID), d);
    }
    CodecModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    Channel& c = (m.*table)[chn];
    if (!c.created) return mpp::Finish(call, mpp::ModErr(module, EN_ERR_UNEXIST), d);
    Clear(c);
    m.cv.notify_all();
    return mpp::Finish(call, HI_SUCCESS, d);
}

}  // namespace

HI_S32 HI_MPI_AENC_CreateChn(AENC_CHN AeChn, const AENC_CHN_ATTR_S* pstAttr) {
    return CreateChn("HI_MPI_AENC_CreateChn", HI_ID_AENC, &CodecModule::aenc, AeChn, pstAttr);
}

HI_S32 HI_MPI_AENC_DestroyChn(AENC_CHN AeChn) {
    return DestroyChn("HI_MPI_AENC_DestroyChn", HI_ID_AENC, &CodecModule::aenc, AeChn);
}

HI_S32 HI_MPI_AENC_SendFrame(AENC_CHN AeChn, const AUDIO_FRAME_S* pstFrm, const AEC_FRAME_S* pstAecFrm) {
    (void)pstAecFrm;
    if (AeChn < 0 || AeChn >= AENC_MAX_CHN_NUM) return HI_ERR_AENC_INVALID_CHNID;
    if (!pstFrm || !pstFrm->pVirAddr[0]) return HI_ERR_AENC_NULL_PTR;
    if (pstFrm->enBitwidth != AUDIO_BIT_WIDTH_16 || pstFrm->u32Len % 2 != 0 || pstFrm->u32Len > 64 * 1024) {
        return HI_ERR_AENC_ILLEGAL_PARAM;
    }
    CodecModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AencChannel& c = m.aenc[AeChn];
    if (!c.created) return HI_ERR_AENC_UNEXIST;
    if (c.queue.size() >= Depth(c.attr.u32BufSize)) return HI_ERR_AENC_BUF_FULL;
    const auto* s = static_cast<const int16_t*>(pstFrm->pVirAddr[0]);
    size_t n = pstFrm->u32Len / 2;
    auto p = std::make_unique<Packet>();
    if (c.attr.enType == PT_LPCM) {
        p->bytes.assign(static_cast<const uint8_t*>(pstFrm->pVirAddr[0]),
                        static_cast<const uint8_t*>(pstFrm->pVirAddr[0]) + pstFrm->u32Len);
    } else {
        p->bytes.resize(n);
        for (size_t i = 0; i < n; ++i) p->bytes[i] = c.attr.enType == PT_G711A ? LinearToAlaw(s[i]) : LinearToUlaw(s[i]);
    }
    p->ts = pstFrm->u64TimeStamp;
    p->seq = c.seq++;
    c.queue.push_back(std::move(p));
    mpp::SignalEventFd(c.fd);
    m.cv.notify_all();
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AENC_GetStream(AENC_CHN AeChn, AUDIO_STREAM_S* pstStream, HI_S32 s32MilliSec) {
    if (AeChn < 0 || AeChn >= AENC_MAX_CHN_NUM) return HI_ERR_AENC_INVALID_CHNID;
    if (!pstStream) return HI_ERR_AENC_NULL_PTR;
    CodecModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AencChannel& c = m.aenc[AeChn];
    if (!c.created) return HI_ERR_AENC_UNEXIST;
    auto ready = [&] { return !c.queue.empty() || !c.created; };
    if (s32MilliSec < 0) {
        m.cv.wait(lock, ready);
    } else if (s32MilliSec > 0) {
        m.cv.wait_for(lock, std::chrono::milliseconds(s32MilliSec), ready);
    }
    if (!c.created) return HI_ERR_AENC_UNEXIST;
    if (c.queue.empty()) return HI_ERR_AENC_BUF_EMPTY;
    Packet* p = c.queue.front().get();
    c.lent.push_back(std::move(c.queue.front()));
    c.queue.pop_front();
    if (c.queue.empty()) mpp::DrainEventFd(c.fd);
    *pstStream = AUDIO_STREAM_S{p->bytes.data(), 0, static_cast<HI_U32>(p->bytes.size()), p->ts, p->seq};
    return HI_SUCCESS;
}

HI_S32 HI_MPI_AENC_ReleaseStream(AENC_CHN AeChn, const AUDIO_STREAM_S* pstStream) {
    if (AeChn < 0 || AeChn >= AENC_MAX_CHN_NUM) return HI_ERR_AENC_INVALID_CHNID;
    if (!pstStream) return HI_ERR_AENC_NULL_PTR;
    CodecModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AencChannel& c = m.aenc[AeChn];
    for (auto it = c.lent.begin(); it != c.lent.end(); ++it) {
        if ((*it)->bytes.data() == pstStream->pStream) {
            c.lent.erase(it);
            return HI_SUCCESS;
        }
    }
    return HI_ERR_AENC_ILLEGAL_PARAM;
}

HI_S32 HI_MPI_AENC_GetFd(AENC_CHN AeChn) {
    if (AeChn < 0 || AeChn >= AENC_MAX_CHN_NUM) return HI_ERR_AENC_INVALID_CHNID;
    CodecModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    return m.aenc[AeChn].created ? m.aenc[AeChn].fd : HI_ERR_AENC_UNEXIST;
}

HI_S32 HI_MPI_ADEC_CreateChn(ADEC_CHN AdChn, const ADEC_CHN_ATTR_S* pstAttr) {
    return CreateChn("HI_MPI_ADEC_CreateChn", HI_ID_ADEC, &CodecModule::adec, AdChn, pstAttr);
}

HI_S32 HI_MPI_ADEC_DestroyChn(ADEC_CHN AdChn) {
    return DestroyChn("HI_MPI_ADEC_DestroyChn", HI_ID_ADEC, &CodecModule::adec, AdChn);
}

HI_S32 HI_MPI_ADEC_SendStream(ADEC_CHN AdChn, const AUDIO_STREAM_S* pstStream, HI_BOOL bBlock) {
    if (AdChn < 0 || AdChn >= ADEC_MAX_CHN_NUM) return HI_ERR_ADEC_INVALID_CHNID;
    if (!pstStream || (pstStream->u32Len > 0 && !pstStream->pStream)) return HI_ERR_ADEC_NULL_PTR;
    if (pstStream->u32Len > 64 * 1024) return HI_ERR_ADEC_ILLEGAL_PARAM;
    CodecModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AdecChannel& c = m.adec[AdChn];
    if (!c.created) return HI_ERR_ADEC_UNEXIST;
    auto room = [&] { return !c.created || c.queue.size() < Depth(c.attr.u32BufSize); };
    if (!room()) {
        if (bBlock != HI_TRUE) return HI_ERR_ADEC_BUF_FULL;
        m.cv.wait(lock, room);
        if (!c.created) return HI_ERR_ADEC_UNEXIST;
    }
    if (pstStream->u32Len == 0) return HI_SUCCESS;
    auto f = std::make_unique<DecodedFrame>();
    const uint8_t* b = pstStream->pStream;
    size_t n = pstStream->u32Len;
    if (c.attr.enType == PT_LPCM) {
        size_t i = 0;
        if (c.havePending) {
            f->samples.push_back(static_cast<int16_t>(c.pendingByte | (b[0] << 8)));
            c.havePending = false;
            i = 1;
        }
        for (; i + 1 < n; i += 2) f->samples.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
        if (i < n) {
            c.pendingByte = b[i];
            c.havePending = true;
        }
    } else {
        f->samples.resize(n);
        for (size_t i = 0; i < n; ++i) f->samples[i] = c.attr.enType == PT_G711A ? AlawToLinear(b[i]) : UlawToLinear(b[i]);
    }
    if (f->samples.empty()) return HI_SUCCESS;
    AUDIO_FRAME_S& fr = f->frame;
    fr.enBitwidth = AUDIO_BIT_WIDTH_16;
    fr.enSoundmode = AUDIO_SOUND_MODE_MONO;
    fr.pVirAddr[0] = f->samples.data();
    fr.u64TimeStamp = pstStream->u64TimeStamp;
    fr.u32Seq = c.seq++;
    fr.u32Len = static_cast<HI_U32>(f->samples.size() * 2);
    c.queue.push_back(std::move(f));
    m.cv.notify_all();
    return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_ClearChnBuf(ADEC_CHN AdChn) {
    if (AdChn < 0 || AdChn >= ADEC_MAX_CHN_NUM) return HI_ERR_ADEC_INVALID_CHNID;
    CodecModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AdecChannel& c = m.adec[AdChn];
    if (!c.created) return HI_ERR_ADEC_UNEXIST;
    c.queue.clear();
    c.havePending = false;
    m.cv.notify_all();
    return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_GetFrame(ADEC_CHN AdChn, AUDIO_FRAME_INFO_S* pstFrmInfo, HI_BOOL bBlock) {
    if (AdChn < 0 || AdChn >= ADEC_MAX_CHN_NUM) return HI_ERR_ADEC_INVALID_CHNID;
    if (!pstFrmInfo || !pstFrmInfo->pstFrame) return HI_ERR_ADEC_NULL_PTR;
    CodecModule& m = Module();
    std::unique_lock<std::mutex> lock(m.mu);
    AdecChannel& c = m.adec[AdChn];
    if (!c.created) return HI_ERR_ADEC_UNEXIST;
    if (bBlock == HI_TRUE) m.cv.wait(lock, [&] { return !c.queue.empty() || !c.created; });
    if (!c.created) return HI_ERR_ADEC_UNEXIST;
    if (c.queue.empty()) return HI_ERR_ADEC_BUF_EMPTY;
    *pstFrmInfo->pstFrame = c.queue.front()->frame;
    pstFrmInfo->u32Id = c.queue.front()->frame.u32Seq;
    c.lent.push_back(std::move(c.queue.front()));
    c.queue.pop_front();
    m.cv.notify_all();
    return HI_SUCCESS;
}

HI_S32 HI_MPI_ADEC_ReleaseFrame(ADEC_CHN AdChn, const AUDIO_FRAME_INFO_S* pstFrmInfo) {
    if (AdChn < 0 || AdChn >= ADEC_MAX_CHN_NUM) return HI_ERR_ADEC_INVALID_CHNID;
    if (!pstFrmInfo) return HI_ERR_ADEC_NULL_PTR;
    CodecModule& m = Module();
    std::lock_guard<std::mutex> lock(m.mu);
    AdecChannel& c = m.adec[AdChn];
    for (auto it = c.lent.begin(); it != c.lent.end(); ++it) {
        if ((*it)->frame.u32Seq == pstFrmInfo->u32Id) {
            c.lent.erase(it);
            return HI_SUCCESS;
        }
    }
    return HI_ERR_ADEC_ILLEGAL_PARAM;
}
