// Video decoder channels of the software media platform, over the codec
// engine. Each channel has its own lock, so channels decode in parallel on
// the threads that feed them.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "mpi_vdec.h"
#include "mpp_channel.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"
#include "mpp_memory.h"
#include "mpp_pixels.h"

namespace {

using platform::codec::SemiPlanar;
using platform::codec::VideoCodec;
using platform::codec::VideoDecoder;

// Pictures an unbound channel keeps for GetImage before the decoder holds
// back (and then drops the oldest).
constexpr size_t kDefaultDisplayFrames = 8;
// Blocks a channel remembers as its own picture buffers.
constexpr size_t kOwnBlocks = 16;

struct VdecChannel {
    std::mutex mu;
    std::condition_variable cv;
    bool created = false;
    bool receiving = false;
    VDEC_CHN_ATTR_S attr{};
    VDEC_CHN_PARAM_S param{};
    VDEC_PRTCL_PARAM_S prtcl{};
    ROTATE_E rotate = ROTATE_NONE;
    std::unique_ptr<VideoDecoder> decoder;
    std::deque<VIDEO_FRAME_INFO_S> ready;      // converted, waiting for GetImage
    std::vector<VIDEO_FRAME_INFO_S> lent;      // given out, waiting for ReleaseImage
    std::deque<VB_BLK> own;                    // blocks pictures went into, reused first
    HI_U32 timeRef = 0;
    HI_U32 recvFrames = 0;
    HI_U32 decodedFrames = 0;
    VDEC_DECODE_ERROR_S errors{};
    int fd = -1;
    uint64_t generation = 0;  // bumped by reset/destroy to wake waiters
};

struct VdecModule {
    VdecChannel chn[VDEC_MAX_CHN_NUM];
};

void ReleaseFrames(VdecChannel& c) {
    c.own.clear();
    for (auto& f : c.ready) mpp::FrameRelease(f);
    c.ready.clear();
    for (auto& f : c.lent) mpp::FrameRelease(f);
    c.lent.clear();
}

void ClearChannel(VdecChannel& c) {
    ReleaseFrames(c);
    c.decoder.reset();
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.created = false;
    c.receiving = false;
    c.timeRef = 0;
    c.recvFrames = 0;
    c.decodedFrames = 0;
    c.errors = VDEC_DECODE_ERROR_S{};
    ++c.generation;
    c.cv.notify_all();
}

VdecModule& Module() {
    static VdecModule* module = [] {
        auto* m = new VdecModule;
        mpp::RegisterReset([m] {
            for (auto& c : m->chn) {
                std::lock_guard<std::mutex> lock(c.mu);
                ClearChannel(c);
            }
        });
        return m;
    }();
    return *module;
}

bool ValidChn(VDEC_CHN chn) { return chn >= 0 && chn < VDEC_MAX_CHN_NUM; }

std::string Detail(VDEC_CHN chn) { return "chn=" + std::to_string(chn); }

bool CodecOf(PAYLOAD_TYPE_E type, VideoCodec* codec) {
    switch (type) {
        case PT_H264: *codec = VideoCodec::kH264; return true;
        case PT_H265: *codec = VideoCodec::kH265; return true;
        case PT_JPEG:
        case PT_MJPEG: *codec = VideoCodec::kJpeg; return true;
        default: return false;
    }
}

size_t DisplayDepth(const VdecChannel& c) {
    return c.param.s32DisplayFrameNum > 0 ? static_cast<size_t>(c.param.s32DisplayFrameNum) + 2 : kDefaultDisplayFrames;
}

void Signal(VdecChannel& c) {
    mpp::SignalEventFd(c.fd);
    c.cv.notify_all();
}

// Converts one decoded picture into a frame from the pools (turned by the
// channel's rotation).
bool TakeIntoFrame(VdecChannel& c, VIDEO_FRAME_INFO_S* frame) {
    int w = 0;
    int h = 0;
    if (!c.decoder || !c.decoder->PeekSize(&w, &h)) return false;
    w &= ~1;
    h &= ~1;
    int quarter = static_cast<int>(c.rotate);
    int fw = quarter % 2 ? h : w;
    int fh = quarter % 2 ? w : h;
    VIDEO_FRAME_INFO_S f{};
    // The channel decodes into its own few blocks in turn, as the hardware
    // decoder keeps its picture buffers; a new block only when all are held.
    VB_BLK blk = VB_INVALID_HANDLE;
    for (size_t i = 0; i < c.own.size() && blk == VB_INVALID_HANDLE; ++i) {
        blk = mpp::AllocFrameIn(c.own[i], static_cast<HI_U32>(fw), static_cast<HI_U32>(fh),
                                PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f);
        if (blk != VB_INVALID_HANDLE) {
            c.own.erase(c.own.begin() + static_cast<std::ptrdiff_t>(i));
            c.own.push_back(blk);  // the least recently used comes first
        }
    }
    if (blk == VB_INVALID_HANDLE) {
        blk = mpp::AllocFrameForModule(VB_UID_VDEC, static_cast<HI_U32>(fw), static_cast<HI_U32>(fh),
                                       PIXEL_FORMAT_YUV_SEMIPLANAR_420, &f);
        if (blk == VB_INVALID_HANDLE) return false;
        c.own.push_back(blk);
        if (c.own.size() > kOwnBlocks) c.own.pop_front();
    }
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    if (!mpp::FramePlanes(f.stVFrame, planes) || !planes[0] || !planes[1]) {
        mpp::FrameRelease(f);
        return false;
    }
    SemiPlanar dst;
    dst.y = planes[0];
    dst.vu = planes[1];
    dst.yStride = static_cast<int>(f.stVFrame.u32Stride[0]);
    dst.vuStride = static_cast<int>(f.stVFrame.u32Stride[1]);
    dst.width = fw;
    dst.height = fh;
    int64_t pts = 0;
    bool ok;
    if (quarter == 0) {
        ok = c.decoder->TakePicture(dst, &pts);
    } else {
        platform::codec::OwnedPicture upright(w, h);
        SemiPlanar u = upright.View();
        ok = c.decoder->TakePicture(u, &pts);
        if (ok) {
            mpp::RotatePlane8(mpp::Plane{u.y, u.yStride, w, h}, mpp::Plane{dst.y, dst.yStride, fw, fh}, quarter);
            mpp::RotatePlane16(mpp::Plane{u.vu, u.vuStride, w / 2, h / 2},
                               mpp::Plane{dst.vu, dst.vuStride, fw / 2, fh / 2}, quarter);
        }
    }
    if (!ok) {
        mpp::FrameRelease(f);
        return false;
    }
    f.stVFrame.u32Field = VIDEO_FIELD_FRAME;
    f.stVFrame.enPixelFormat = PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    f.stVFrame.u64pts = static_cast<HI_U64>(pts);
    c.timeRef += 2;
    f.stVFrame.u32TimeRef = c.timeRef;
    ++c.decodedFrames;
    *frame = f;
    return true;
}

// Moves decoded pictures on: to the bound receivers, or into the queue that
// GetImage reads.
void Pump(VDEC_CHN chn, VdecChannel& c) {
    if (!c.decoder) return;
    MPP_CHN_S src{HI_ID_VDEC, 0, chn};
    while (c.decoder->PendingPictures() > 0) {
        bool bound = !mpp::BoundDestinations(src).empty();
        if (!bound && c.ready.size() >= DisplayDepth(c)) break;
        VIDEO_FRAME_INFO_S f;
        if (!TakeIntoFrame(c, &f)) {
            if (bound) {
                // No buffer free: the receivers are behind, so this picture
                // is skipped rather than held up.
                c.decoder->DropPicture();
                ++c.errors.s32PicBufSizeErrSet;
                continue;
            }
            break;
        }
        if (bound) {
            mpp::DeliverFrame(src, f);
            mpp::FrameRelease(f);
        } else {
            c.ready.push_back(f);
            Signal(c);
        }
    }
}


HI_S32 Given(const void* p) { return p ? 0 : HI_ERR_VDEC_NULL_PTR; }

template <typename Body>
HI_S32 OnCreated(const char* call, VDEC_CHN chn, const std::string& detail, HI_S32 argError, Body body) {
    return mpp::OnCreatedChannel(HI_ID_VDEC, Module().chn, call, chn, detail, argError, body);
}

}  // namespace

HI_S32 HI_MPI_VDEC_CreateChn(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S* pstAttr) {
    const char* call = "HI_MPI_VDEC_CreateChn";
    std::string d = Detail(VdChn);
    if (HI_S32 e = mpp::TakeInjectedError(call)) return mpp::Finish(call, e, d);
    if (!ValidChn(VdChn)) return mpp::Finish(call, HI_ERR_VDEC_INVALID_CHNID, d);
    if (!pstAttr) return mpp::Finish(call, HI_ERR_VDEC_NULL_PTR, d);
    VideoCodec codec;
    if (!CodecOf(pstAttr->enType, &codec)) return mpp::Finish(call, HI_ERR_VDEC_NOT_SUPPORT, d);
    if (pstAttr->u32PicWidth == 0 || pstAttr->u32PicHeight == 0 || pstAttr->u32PicWidth > 8192 ||
        pstAttr->u32PicHeight > 8192) {
        return mpp::Finish(call, HI_ERR_VDEC_ILLEGAL_PARAM, d);
    }
    VdecChannel& c = Module().chn[VdChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (c.created) return mpp::Finish(call, HI_ERR_VDEC_EXIST, d);
    auto dec = std::make_unique<VideoDecoder>();
    if (dec->Open(codec) != 0) return mpp::Finish(call, HI_ERR_VDEC_NOMEM, d);
    c.attr = *pstAttr;
    c.param = VDEC_CHN_PARAM_S{};
    c.param.s32DisplayFrameNum = 2;
    c.param.enDecMode = VIDEO_DEC_MODE_IPB;
    c.param.enOutputOrder = VIDEO_OUTPUT_ORDER_DISP;
    c.prtcl = VDEC_PRTCL_PARAM_S{};
    c.prtcl.enType = pstAttr->enType;
    c.rotate = ROTATE_NONE;
    c.decoder = std::move(dec);
    c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    c.created = true;
    c.receiving = false;
    return mpp::Finish(call, HI_SUCCESS, d + " type=" + std::to_string(pstAttr->enType) + " size=" +
                                        std::to_string(pstAttr->u32PicWidth) + "x" +
                                        std::to_string(pstAttr->u32PicHeight));
}

HI_S32 HI_MPI_VDEC_DestroyChn(VDEC_CHN VdChn) {
    return OnCreated("HI_MPI_VDEC_DestroyChn", VdChn, Detail(VdChn), 0, [](VdecChannel& c) -> HI_S32 {
        ClearChannel(c);
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_GetChnAttr(VDEC_CHN VdChn, VDEC_CHN_ATTR_S* pstAttr) {
    return OnCreated("HI_MPI_VDEC_GetChnAttr", VdChn, Detail(VdChn), Given(pstAttr), [&](VdecChannel& c) -> HI_S32 {
        *pstAttr = c.attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_SetChnAttr(VDEC_CHN VdChn, const VDEC_CHN_ATTR_S* pstAttr) {
    return OnCreated("HI_MPI_VDEC_SetChnAttr", VdChn, Detail(VdChn), Given(pstAttr), [&](VdecChannel& c) -> HI_S32 {
        if (c.receiving) return HI_ERR_VDEC_NOT_PERM;
        // The payload is fixed at creation; sizes and buffering may change.
        if (pstAttr->enType != c.attr.enType) return HI_ERR_VDEC_NOT_SUPPORT;
        c.attr = *pstAttr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_StartRecvStream(VDEC_CHN VdChn) {
    return OnCreated("HI_MPI_VDEC_StartRecvStream", VdChn, Detail(VdChn), 0, [](VdecChannel& c) -> HI_S32 {
        c.receiving = true;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_StopRecvStream(VDEC_CHN VdChn) {
    return OnCreated("HI_MPI_VDEC_StopRecvStream", VdChn, Detail(VdChn), 0, [](VdecChannel& c) -> HI_S32 {
        c.receiving = false;
        c.cv.notify_all();
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_Query(VDEC_CHN VdChn, VDEC_CHN_STAT_S* pstStat) {
    return OnCreated("HI_MPI_VDEC_Query", VdChn, Detail(VdChn), Given(pstStat), [&](VdecChannel& c) -> HI_S32 {
        VDEC_CHN_STAT_S s{};
        s.enType = c.attr.enType;
        s.u32LeftPics = static_cast<HI_U32>(c.ready.size() + (c.decoder ? c.decoder->PendingPictures() : 0));
        s.bStartRecvStream = c.receiving ? HI_TRUE : HI_FALSE;
        s.u32RecvStreamFrames = c.recvFrames;
        s.u32DecodeStreamFrames = c.decodedFrames;
        s.stVdecDecErr = c.errors;
        *pstStat = s;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_GetFd(VDEC_CHN VdChn) {
    if (!ValidChn(VdChn)) return HI_ERR_VDEC_INVALID_CHNID;
    VdecChannel& c = Module().chn[VdChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VDEC_UNEXIST;
    return c.fd;
}

HI_S32 HI_MPI_VDEC_CloseFd(VDEC_CHN VdChn) {
    if (!ValidChn(VdChn)) return HI_ERR_VDEC_INVALID_CHNID;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_ResetChn(VDEC_CHN VdChn) {
    return OnCreated("HI_MPI_VDEC_ResetChn", VdChn, Detail(VdChn), 0, [](VdecChannel& c) -> HI_S32 {
        // Pictures already lent out stay valid until their ReleaseImage.
        for (auto& f : c.ready) mpp::FrameRelease(f);
        c.ready.clear();
        if (c.decoder) c.decoder->Reset();
        mpp::DrainEventFd(c.fd);
        ++c.generation;
        c.cv.notify_all();
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_SetChnParam(VDEC_CHN VdChn, const VDEC_CHN_PARAM_S* pstParam) {
    HI_S32 argError = Given(pstParam);
    if (!argError && (pstParam->s32DisplayFrameNum < 0 || pstParam->s32DisplayFrameNum > 16)) {
        argError = HI_ERR_VDEC_ILLEGAL_PARAM;
    }
    return OnCreated("HI_MPI_VDEC_SetChnParam", VdChn, Detail(VdChn), argError, [&](VdecChannel& c) -> HI_S32 {
        c.param = *pstParam;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_GetChnParam(VDEC_CHN VdChn, VDEC_CHN_PARAM_S* pstParam) {
    return OnCreated("HI_MPI_VDEC_GetChnParam", VdChn, Detail(VdChn), Given(pstParam), [&](VdecChannel& c) -> HI_S32 {
        *pstParam = c.param;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_SetProtocolParam(VDEC_CHN VdChn, const VDEC_PRTCL_PARAM_S* pstParam) {
    const char* call = "HI_MPI_VDEC_SetProtocolParam";
    return OnCreated(call, VdChn, Detail(VdChn), Given(pstParam), [&](VdecChannel& c) -> HI_S32 {
        if (c.receiving) return HI_ERR_VDEC_NOT_PERM;
        if (pstParam->enType != c.attr.enType) return HI_ERR_VDEC_ILLEGAL_PARAM;
        c.prtcl = *pstParam;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_GetProtocolParam(VDEC_CHN VdChn, VDEC_PRTCL_PARAM_S* pstParam) {
    const char* call = "HI_MPI_VDEC_GetProtocolParam";
    return OnCreated(call, VdChn, Detail(VdChn), Given(pstParam), [&](VdecChannel& c) -> HI_S32 {
        *pstParam = c.prtcl;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_SendStream(VDEC_CHN VdChn, const VDEC_STREAM_S* pstStream, HI_S32 s32MilliSec) {
    const char* call = "HI_MPI_VDEC_SendStream";
    if (HI_S32 e = mpp::TakeInjectedError(call)) return mpp::Finish(call, e, Detail(VdChn));
    if (!ValidChn(VdChn)) return mpp::Finish(call, HI_ERR_VDEC_INVALID_CHNID, Detail(VdChn));
    if (!pstStream) return mpp::Finish(call, HI_ERR_VDEC_NULL_PTR, Detail(VdChn));
    if (pstStream->u32Len > 0 && !pstStream->pu8Addr) return mpp::Finish(call, HI_ERR_VDEC_NULL_PTR, Detail(VdChn));
    VdecChannel& c = Module().chn[VdChn];
    std::unique_lock<std::mutex> lock(c.mu);
    if (!c.created) return mpp::Finish(call, HI_ERR_VDEC_UNEXIST, Detail(VdChn));
    if (!c.receiving) return mpp::Finish(call, HI_ERR_VDEC_NOT_PERM, Detail(VdChn));
    if (pstStream->u32Len > c.attr.u32BufSize && c.attr.u32BufSize > 0) {
        // More than the stream buffer holds: the hardware would refuse it.
        ++c.errors.s32StreamSizeOver;
        return mpp::Finish(call, HI_ERR_VDEC_ILLEGAL_PARAM, Detail(VdChn));
    }
    // An unbound channel whose reader is behind holds the sender back for
    // at most the time-out, like a full stream buffer.
    MPP_CHN_S src{HI_ID_VDEC, 0, VdChn};
    auto room = [&] {
        return !c.receiving || !c.created || !mpp::BoundDestinations(src).empty() ||
               c.ready.size() < DisplayDepth(c) || c.decoder->PendingPictures() < 4;
    };
    if (!mpp::WaitOnChannel(c, lock, s32MilliSec, room)) return mpp::Finish(call, HI_ERR_VDEC_BUF_FULL, Detail(VdChn));
    if (!c.created || !c.receiving) return mpp::Finish(call, HI_ERR_VDEC_NOT_PERM, Detail(VdChn));
    bool whole = pstStream->bEndOfFrame || c.attr.stVdecVideoAttr.enMode == VIDEO_MODE_FRAME ||
                 c.attr.enType == PT_JPEG || c.attr.enType == PT_MJPEG;
    ++c.recvFrames;
    int r = c.decoder->Send(pstStream->pu8Addr, pstStream->u32Len, static_cast<int64_t>(pstStream->u64PTS), whole,
                            pstStream->bEndOfStream == HI_TRUE);
    if (r != 0) ++c.errors.s32FormatErr;
    Pump(VdChn, c);
    // A picture the decoder rejected is skipped; the stream itself was taken.
    return mpp::Finish(call, HI_SUCCESS, Detail(VdChn) + " len=" + std::to_string(pstStream->u32Len));
}

HI_S32 HI_MPI_VDEC_GetImage(VDEC_CHN VdChn, VIDEO_FRAME_INFO_S* pstFrameInfo, HI_S32 s32MilliSec) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VDEC_GetImage")) return e;
    if (!ValidChn(VdChn)) return HI_ERR_VDEC_INVALID_CHNID;
    if (!pstFrameInfo) return HI_ERR_VDEC_NULL_PTR;
    VdecChannel& c = Module().chn[VdChn];
    std::unique_lock<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VDEC_UNEXIST;
    Pump(VdChn, c);
    if (!mpp::WaitOnChannel(c, lock, s32MilliSec, [&] { return !c.ready.empty(); })) return HI_ERR_VDEC_BUF_EMPTY;
    *pstFrameInfo = c.ready.front();
    c.lent.push_back(c.ready.front());
    c.ready.pop_front();
    if (c.ready.empty()) mpp::DrainEventFd(c.fd);
    Pump(VdChn, c);
    c.cv.notify_all();
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VDEC_ReleaseImage(VDEC_CHN VdChn, VIDEO_FRAME_INFO_S* pstFrameInfo) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VDEC_ReleaseImage")) return e;
    if (!ValidChn(VdChn)) return HI_ERR_VDEC_INVALID_CHNID;
    if (!pstFrameInfo) return HI_ERR_VDEC_NULL_PTR;
    VdecChannel& c = Module().chn[VdChn];
    std::lock_guard<std::mutex> lock(c.mu);
    for (auto it = c.lent.begin(); it != c.lent.end(); ++it) {
        if (it->stVFrame.u32PhyAddr[0] == pstFrameInfo->stVFrame.u32PhyAddr[0]) {
            mpp::FrameRelease(*it);
            c.lent.erase(it);
            Pump(VdChn, c);
            c.cv.notify_all();
            return HI_SUCCESS;
        }
    }
    // Not a picture of this channel (or released twice).
    return HI_ERR_VDEC_ILLEGAL_PARAM;
}

HI_S32 HI_MPI_VDEC_SetRotate(VDEC_CHN VdChn, ROTATE_E enRotate) {
    HI_S32 argError = enRotate < ROTATE_NONE || enRotate >= ROTATE_BUTT ? HI_ERR_VDEC_ILLEGAL_PARAM : 0;
    std::string d = Detail(VdChn) + " rotate=" + std::to_string(enRotate);
    return OnCreated("HI_MPI_VDEC_SetRotate", VdChn, d, argError, [&](VdecChannel& c) -> HI_S32 {
        c.rotate = enRotate;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VDEC_GetRotate(VDEC_CHN VdChn, ROTATE_E* penRotate) {
    if (!ValidChn(VdChn)) return HI_ERR_VDEC_INVALID_CHNID;
    if (!penRotate) return HI_ERR_VDEC_NULL_PTR;
    VdecChannel& c = Module().chn[VdChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VDEC_UNEXIST;
    *penRotate = c.rotate;
    return HI_SUCCESS;
}
