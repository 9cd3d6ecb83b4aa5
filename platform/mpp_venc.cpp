// Video encoder channels of the software media platform, over the codec
// engine. Pictures arrive from the bind graph or SendFrame, are copied into
// the channel's short input queue and encoded by the channel's own thread,
// so a capture or scaler thread never waits for the encoder; encoded frames
// wait in the channel until GetStream takes them.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "box_root.h"
#include "mpi_venc.h"
#include "mpp_channel.h"
#include "mpp_codec_engine.h"
#include "mpp_core.h"

namespace {

using platform::codec::EncodedFrame;
using platform::codec::EncoderConfig;
using platform::codec::RateControl;
using platform::codec::SemiPlanar;
using platform::codec::VideoCodec;
using platform::codec::VideoEncoder;

// Encoded frames a channel holds before it drops new ones, as the
// hardware's stream buffer does when nobody reads it.
constexpr size_t kMaxPendingFrames = 32;
// Pictures waiting for the encoder; more are dropped, as the hardware drops
// input it has no time for.
constexpr size_t kMaxInputPictures = 3;
// Picture time over which the rate of the pictures is measured.
constexpr HI_U64 kTimedWindowUs = 1000000;
// The programs keep a frame-clock id in the top byte of a picture's time.
constexpr HI_U64 kPtsMask = (HI_U64{1} << 56) - 1;

struct InputPicture {
    platform::codec::OwnedPicture picture;
    HI_U64 pts = 0;
};

struct StoredFrame {
    EncodedFrame frame;
    HI_U64 pts = 0;
    HI_U32 seq = 0;
};

struct VencChannel {
    std::mutex mu;          // state, queues
    std::mutex encodeMu;    // the engine; held while a picture is encoded
    std::condition_variable cv;
    bool created = false;
    bool receiving = false;
    VENC_CHN_ATTR_S attr{};
    VENC_PARAM_JPEG_S jpeg{};
    VENC_RC_PARAM_S rcParam{};
    VENC_FRAME_RATE_S rate{-1, -1};
    int rateAcc = 0;
    bool idrRequested = false;
    // What the stream's parameter sets declare is the rate the pictures come
    // at, not the rate the channel was set up with: a capture that runs
    // faster than the rate its program believes would otherwise play at the
    // wrong speed in every player. The pictures are timed as they come; a
    // rate that differs has the encoder opened again at it.
    HI_U64 timedFirstPts = 0;
    HI_U64 timedLastPts = 0;
    std::vector<HI_U64> timedIntervals;  // of the window so far
    bool timedStarted = false;
    int timedRate = 0;  // of the last even window, 0 when it was not
    int retimeRate = 0;
    std::unique_ptr<VideoEncoder> encoder;
    std::deque<InputPicture> input;
    // Pictures already encoded, kept for the next ones of the same size so
    // that a running channel does not allocate and clear a picture per frame.
    std::vector<platform::codec::OwnedPicture> spare;
    // The last input that had to be scaled and what it gave: a still
    // display written back at full size is scaled once, not per picture.
    std::vector<uint8_t> lastSource;
    int lastSourceWidth = 0, lastSourceHeight = 0;
    platform::codec::OwnedPicture lastScaled;
    bool encoding = false;
    bool workerRun = false;
    std::thread worker;
    std::deque<StoredFrame> pending;
    std::list<StoredFrame> lent;
    HI_U32 seq = 0;
    HI_U32 dropped = 0;
    int fd = -1;
    uint64_t generation = 0;
};

struct VencModule {
    VencChannel chn[VENC_MAX_CHN_NUM];
};

HI_S32 EncodePicture(VENC_CHN chn, const VIDEO_FRAME_INFO_S& frame, HI_S32 waitMs);

void RestartTiming(VencChannel& c) {
    c.timedFirstPts = 0;
    c.timedLastPts = 0;
    c.timedIntervals.clear();
    c.timedStarted = false;
    c.timedRate = 0;
    c.retimeRate = 0;
}

// Called with the channel's lock for each picture the channel's frame-rate
// control keeps. The rate is measured over windows of a second of picture
// time. A window counts only when its pictures came at an even pace: nine
// in ten intervals within a factor of 2.5 of the middle one (the one and two
// picture steps of a rate conversion are even; a start-up that stalls or
// pictures stepped by hand are not). A rate that two such windows in a row
// agree on and that differs from the declared one retimes the encoder.
void TimePicture(VencChannel& c, HI_U64 pts) {
    if (!c.encoder || !c.encoder->IsOpen() || c.encoder->config().codec == VideoCodec::kJpeg) return;
    pts &= kPtsMask;
    const auto startWindow = [&] {
        c.timedFirstPts = pts;
        c.timedLastPts = pts;
        c.timedIntervals.clear();
        c.timedStarted = true;
    };
    if (!c.timedStarted || pts <= c.timedLastPts) {
        startWindow();
        return;
    }
    c.timedIntervals.push_back(pts - c.timedLastPts);
    c.timedLastPts = pts;
    const HI_U64 span = pts - c.timedFirstPts;
    if (span < kTimedWindowUs) return;
    std::vector<HI_U64> sorted = c.timedIntervals;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double middle = static_cast<double>(sorted[sorted.size() / 2]);
    size_t outside = 0;
    for (HI_U64 i : c.timedIntervals)
        if (static_cast<double>(i) * 2.5 < middle || static_cast<double>(i) > middle * 2.5) ++outside;
    const bool even = outside * 10 <= c.timedIntervals.size();
    const int counted =
        static_cast<int>(static_cast<double>(c.timedIntervals.size()) * 1e6 / static_cast<double>(span) + 0.5);
    // Fewer pictures than their typical gap makes, without a conversion of
    // the channel's own: some went missing on the way (a machine too busy
    // for the capture or the program), and the source's rate is that of the
    // gap. Counted, a busy second would retime the stream to every shortfall.
    const bool converting =
        c.rate.s32SrcFrmRate > 0 && c.rate.s32DstFrmRate > 0 && c.rate.s32DstFrmRate < c.rate.s32SrcFrmRate;
    const int pace = middle > 0 ? static_cast<int>(1e6 / middle + 0.5) : 0;
    const int rate = !converting && pace > counted ? pace : counted;
    startWindow();
    const int last = c.timedRate;
    c.timedRate = even ? rate : 0;
    const auto near = [](int a, int b) { return std::abs(a - b) * 10 <= b; };
    if (!even || rate < 1 || rate > 240 || last == 0 || !near(rate, last)) return;
    if (near(rate, c.encoder->config().frameRate)) return;
    c.retimeRate = rate;
}

void StopWorker(VencChannel& c, std::unique_lock<std::mutex>& lock);

// The channel's descriptor outlives the channel, as the driver's does: a
// stream thread that waits on it sees the channel made again after a
// rebuild. Only a platform reset (keepFd false) closes it.
void ClearChannel(VencChannel& c, bool keepFd) {
    c.input.clear();
    c.spare.clear();
    c.lastSource.clear();
    c.lastScaled = platform::codec::OwnedPicture();
    c.pending.clear();
    c.lent.clear();
    c.encoder.reset();
    if (keepFd) {
        mpp::DrainEventFd(c.fd);
    } else {
        if (c.fd >= 0) close(c.fd);
        c.fd = -1;
    }
    c.created = false;
    c.receiving = false;
    c.seq = 0;
    c.dropped = 0;
    c.rateAcc = 0;
    c.idrRequested = false;
    RestartTiming(c);
    ++c.generation;
    c.cv.notify_all();
}

VencModule& Module() {
    static VencModule* module = [] {
        auto* m = new VencModule;
        mpp::RegisterSink(HI_ID_VENC, [](const MPP_CHN_S& dest, const VIDEO_FRAME_INFO_S& frame) {
            return EncodePicture(dest.s32ChnId, frame, 0);
        });
        mpp::RegisterDemand(HI_ID_VENC, [m](const MPP_CHN_S& dest) {
            if (dest.s32ChnId < 0 || dest.s32ChnId >= VENC_MAX_CHN_NUM) return false;
            VencChannel& c = m->chn[dest.s32ChnId];
            std::lock_guard<std::mutex> lock(c.mu);
            return c.created && c.receiving;
        });
        mpp::RegisterReset([m] {
            for (auto& c : m->chn) {
                std::unique_lock<std::mutex> lock(c.mu);
                StopWorker(c, lock);
                lock.unlock();
                std::lock_guard<std::mutex> enc(c.encodeMu);
                lock.lock();
                ClearChannel(c, false);
            }
        });
        return m;
    }();
    return *module;
}

bool ValidChn(VENC_CHN chn) { return chn >= 0 && chn < VENC_MAX_CHN_NUM; }

std::string Detail(VENC_CHN chn) { return "chn=" + std::to_string(chn); }

// Target rates may be fractions: low 16 bits numerator, high 16 bits the
// denominator minus one.
int WholeRate(HI_U32 fr) {
    HI_U32 num = fr & 0xFFFF;
    HI_U32 den = (fr >> 16) + 1;
    return static_cast<int>(num / den > 0 ? num / den : (num > 0 ? 1 : 0));
}

// Reads what the engine needs from the channel record; false when the
// record does not describe a channel this platform can make.
bool ConfigFromAttr(const VENC_CHN_ATTR_S& a, const VENC_PARAM_JPEG_S& jpeg, EncoderConfig* cfg, int* src, int* dst) {
    EncoderConfig c;
    *src = -1;
    *dst = -1;
    const VENC_RC_ATTR_S& rc = a.stRcAttr;
    switch (a.stVeAttr.enType) {
        case PT_H264:
        case PT_H265: {
            bool h265 = a.stVeAttr.enType == PT_H265;
            const VENC_ATTR_H264_S& v = h265 ? a.stVeAttr.stAttrH265e : a.stVeAttr.stAttrH264e;
            c.codec = h265 ? VideoCodec::kH265 : VideoCodec::kH264;
            c.width = static_cast<int>(v.u32PicWidth);
            c.height = static_cast<int>(v.u32PicHeight);
            c.profile = h265 ? 1 : static_cast<int>(v.u32Profile);
            VENC_RC_MODE_E cbr = h265 ? VENC_RC_MODE_H265CBR : VENC_RC_MODE_H264CBR;
            VENC_RC_MODE_E vbr = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
            VENC_RC_MODE_E fix = h265 ? VENC_RC_MODE_H265FIXQP : VENC_RC_MODE_H264FIXQP;
            VENC_RC_MODE_E avbr = h265 ? VENC_RC_MODE_H265AVBR : VENC_RC_MODE_H264AVBR;
            if (rc.enRcMode == avbr) {
                // Average variable bit rate: the engine's variable mode with
                // its own quantiser bounds; the record's layout is the
                // variable mode's first five words.
                c.rc = RateControl::kVbr;
                c.gop = static_cast<int>(rc.stAttrH264Vbr.u32Gop);
                c.bitRateKbps = static_cast<int>(rc.stAttrH264Vbr.u32MaxBitRate);
                *src = static_cast<int>(rc.stAttrH264Vbr.u32SrcFrmRate);
                *dst = WholeRate(rc.stAttrH264Vbr.fr32DstFrmRate);
            } else if (rc.enRcMode == cbr) {
                c.rc = RateControl::kCbr;
                c.gop = static_cast<int>(rc.stAttrH264Cbr.u32Gop);
                c.bitRateKbps = static_cast<int>(rc.stAttrH264Cbr.u32BitRate);
                *src = static_cast<int>(rc.stAttrH264Cbr.u32SrcFrmRate);
                *dst = WholeRate(rc.stAttrH264Cbr.fr32DstFrmRate);
            } else if (rc.enRcMode == vbr) {
                c.rc = RateControl::kVbr;
                c.gop = static_cast<int>(rc.stAttrH264Vbr.u32Gop);
                c.bitRateKbps = static_cast<int>(rc.stAttrH264Vbr.u32MaxBitRate);
                c.minQp = static_cast<int>(rc.stAttrH264Vbr.u32MinQp);
                c.maxQp = static_cast<int>(rc.stAttrH264Vbr.u32MaxQp);
                *src = static_cast<int>(rc.stAttrH264Vbr.u32SrcFrmRate);
                *dst = WholeRate(rc.stAttrH264Vbr.fr32DstFrmRate);
            } else if (rc.enRcMode == fix) {
                c.rc = RateControl::kFixQp;
                c.gop = static_cast<int>(rc.stAttrH264FixQp.u32Gop);
                c.iQp = static_cast<int>(rc.stAttrH264FixQp.u32IQp);
                c.pQp = static_cast<int>(rc.stAttrH264FixQp.u32PQp);
                *src = static_cast<int>(rc.stAttrH264FixQp.u32SrcFrmRate);
                *dst = WholeRate(rc.stAttrH264FixQp.fr32DstFrmRate);
            } else {
                return false;
            }
            if (c.gop <= 0 || c.gop > 65536) return false;
            break;
        }
        case PT_JPEG:
            c.codec = VideoCodec::kJpeg;
            c.width = static_cast<int>(a.stVeAttr.stAttrJpeg.u32PicWidth);
            c.height = static_cast<int>(a.stVeAttr.stAttrJpeg.u32PicHeight);
            break;
        case PT_MJPEG:
            c.codec = VideoCodec::kJpeg;
            c.width = static_cast<int>(a.stVeAttr.stAttrMjpeg.u32PicWidth);
            c.height = static_cast<int>(a.stVeAttr.stAttrMjpeg.u32PicHeight);
            if (rc.enRcMode == VENC_RC_MODE_MJPEGFIXQP) {
                *src = static_cast<int>(rc.stAttrMjpegeFixQp.u32SrcFrmRate);
                *dst = WholeRate(rc.stAttrMjpegeFixQp.fr32DstFrmRate);
            } else if (rc.enRcMode == VENC_RC_MODE_MJPEGCBR || rc.enRcMode == VENC_RC_MODE_MJPEGVBR) {
                *src = static_cast<int>(rc.stAttrMjpegeCbr.u32SrcFrmRate);
                *dst = WholeRate(rc.stAttrMjpegeCbr.fr32DstFrmRate);
            }
            break;
        default:
            return false;
    }
    if (c.width < 16 || c.height < 16 || c.width > 8192 || c.height > 8192) return false;
    c.jpegQuality = static_cast<int>(jpeg.u32Qfactor);
    c.frameRate = *dst > 0 ? *dst : 30;
    if (c.gop <= 0) c.gop = c.frameRate;
    c.threads = c.width * c.height >= 1280 * 720 ? 2 : 1;
    *cfg = c;
    return true;
}

void Signal(VencChannel& c) {
    mpp::SignalEventFd(c.fd);
    c.cv.notify_all();
}

// Takes a picture into the channel's input queue (the sink of the bind
// graph and SendFrame). The picture is copied, so the sender may reuse or
// release its frame at once.
HI_S32 EncodePicture(VENC_CHN chn, const VIDEO_FRAME_INFO_S& frame, HI_S32 waitMs) {
    if (!ValidChn(chn)) return HI_ERR_VENC_INVALID_CHNID;
    VencChannel& c = Module().chn[chn];
    const VIDEO_FRAME_S& v = frame.stVFrame;
    if (v.enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && v.enPixelFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_422) {
        return HI_ERR_VENC_NOT_SUPPORT;
    }
    if (v.u32Width < 2 || v.u32Height < 2 || v.u32Width > 8192 || v.u32Height > 8192) return HI_ERR_VENC_ILLEGAL_PARAM;
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    if (!mpp::FramePlanes(v, planes) || !planes[0] || !planes[1]) return HI_ERR_VENC_ILLEGAL_PARAM;
    std::unique_lock<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VENC_UNEXIST;
    if (!c.receiving) return HI_ERR_VENC_NOT_PERM;
    // A sender that may wait (SendFrame with a time-out) waits for room in
    // the input queue; bound pictures never wait.
    if (waitMs != 0) {
        auto room = [&] { return !c.created || !c.receiving || c.input.size() < kMaxInputPictures; };
        if (waitMs < 0) {
            c.cv.wait(lock, room);
        } else {
            c.cv.wait_for(lock, std::chrono::milliseconds(waitMs), room);
        }
        if (!c.created) return HI_ERR_VENC_UNEXIST;
        if (!c.receiving) return HI_ERR_VENC_NOT_PERM;
    }
    // Frame-rate control: of every `src` pictures, `dst` are encoded,
    // spread evenly.
    int srcRate = c.rate.s32SrcFrmRate;
    int dstRate = c.rate.s32DstFrmRate;
    if (srcRate > 0 && dstRate > 0 && dstRate < srcRate) {
        c.rateAcc += dstRate;
        if (c.rateAcc < srcRate) return HI_SUCCESS;
        c.rateAcc -= srcRate;
    }
    // Timed before an encoder with no time for it drops the picture: the
    // stream's timing is the pace of its pictures, not the host's speed.
    TimePicture(c, v.u64pts);
    if (c.pending.size() >= kMaxPendingFrames || c.input.size() >= kMaxInputPictures) {
        ++c.dropped;
        return HI_ERR_VENC_BUF_FULL;
    }
    SemiPlanar src;
    src.y = planes[0];
    src.vu = planes[1];
    src.yStride = static_cast<int>(v.u32Stride[0]);
    // 4:2:2 chroma has a row per luma row; every other one is the 4:2:0 view.
    src.vuStride = static_cast<int>(v.u32Stride[1]) * (v.enPixelFormat == PIXEL_FORMAT_YUV_SEMIPLANAR_422 ? 2 : 1);
    src.width = static_cast<int>(v.u32Width) & ~1;
    src.height = static_cast<int>(v.u32Height) & ~1;
    InputPicture in;
    if (!c.spare.empty()) {
        in.picture = std::move(c.spare.back());
        c.spare.pop_back();
    }
    // The picture is kept at the size the channel encodes: a large input
    // for a small stream is read once, scaled, instead of copied whole.
    int w = src.width, h = src.height;
    if (c.encoder && c.encoder->IsOpen()) {
        w = c.encoder->config().width;
        h = c.encoder->config().height;
    }
    in.picture.Resize(w, h);
    if (w == src.width && h == src.height) {
        platform::codec::CopyPicture(src, in.picture.View());
    } else {
        int changedEnd = src.height;
        const bool same =
            platform::codec::SameAsKept(src, &c.lastSource, &c.lastSourceWidth, &c.lastSourceHeight, &changedEnd);
        const bool scaledBefore = c.lastScaled.width() == w && c.lastScaled.height() == h;
        bool ok = true;
        if (same && scaledBefore) {
            platform::codec::CopyPicture(c.lastScaled.View(), in.picture.View());
        } else if (scaledBefore) {
            // The rows below the last changed one scale as they did.
            platform::codec::CopyPicture(c.lastScaled.View(), in.picture.View());
            ok = platform::codec::ScalePictureTop(src, in.picture.View(),
                                                  changedEnd + platform::codec::ScaleReach(src.height, h));
        } else {
            ok = platform::codec::ScalePicture(src, in.picture.View());
        }
        if (!ok) {
            c.lastScaled = platform::codec::OwnedPicture();
            ++c.dropped;
            return HI_ERR_VENC_ILLEGAL_PARAM;
        }
        if (!same || !scaledBefore) {
            c.lastScaled.Resize(w, h);
            platform::codec::CopyPicture(in.picture.View(), c.lastScaled.View());
        }
    }
    in.pts = v.u64pts;
    c.input.push_back(std::move(in));
    c.cv.notify_all();
    return HI_SUCCESS;
}

// Every encoder the channels open leaves one line in the stand-in's journal:
// the channel, its size and rate, and libx264's own account of its settings,
// so that what coded a stream can be compared with another encoder's.
void JournalSettings(VencChannel& c, const VideoEncoder& e) {
    if (e.settings().empty()) return;
    const EncoderConfig& cfg = e.config();
    const long chn = &c - Module().chn;
    std::string line = "chn " + std::to_string(chn) + " " + std::to_string(cfg.width) + "x" +
                       std::to_string(cfg.height) + " " + std::to_string(cfg.frameRate) + "/s " + e.settings() + "\n";
    FILE* f = std::fopen(box::HostPath("/.box/venc.log").c_str(), "ae");
    if (!f && box::MakeStateDirs("/.box") == 0) f = std::fopen(box::HostPath("/.box/venc.log").c_str(), "ae");
    if (!f) return;
    std::fputs(line.c_str(), f);
    std::fclose(f);
}

void Worker(VencChannel* ch) {
    VencChannel& c = *ch;
    std::unique_lock<std::mutex> lock(c.mu);
    while (true) {
        c.cv.wait(lock, [&] { return !c.workerRun || !c.input.empty(); });
        if (!c.workerRun) break;
        InputPicture in = std::move(c.input.front());
        c.input.pop_front();
        c.encoding = true;
        uint64_t gen = c.generation;
        lock.unlock();
        EncodedFrame out;
        bool produced = false;
        {
            std::lock_guard<std::mutex> enc(c.encodeMu);
            bool forceIdr;
            int retime;
            {
                std::lock_guard<std::mutex> relock(c.mu);
                forceIdr = c.idrRequested;
                c.idrRequested = false;
                retime = c.retimeRate;
                c.retimeRate = 0;
            }
            if (retime > 0 && c.encoder && c.encoder->IsOpen()) {
                // A new encoder starts with a key frame carrying the new
                // parameter sets; a refused rate keeps the running settings.
                // The running encoder goes before the new one is made: two
                // encoders of a large picture at once would be memory the
                // channel never needs again. Whatever replaces the encoder
                // takes the engine's lock first, so it is this thread's
                // meanwhile; the input side reads it under the channel's.
                std::unique_ptr<VideoEncoder> e;
                {
                    std::lock_guard<std::mutex> relock(c.mu);
                    e = std::move(c.encoder);
                }
                const EncoderConfig was = e->config();
                EncoderConfig timed = was;
                timed.frameRate = retime;
                e->Close();
                if (e->Open(timed) != 0) e->Open(was);
                std::lock_guard<std::mutex> relock(c.mu);
                c.encoder = std::move(e);
            }
            if (c.encoder && c.encoder->IsOpen()) {
                if (forceIdr) c.encoder->RequestKeyFrame();
                if (c.encoder->Encode(in.picture.View(), static_cast<int64_t>(in.pts), &out, &produced) != 0) {
                    produced = false;
                }
                // The first picture of an encoder carries its settings.
                if (produced && out.sequence == 0) JournalSettings(c, *c.encoder);
            }
        }
        lock.lock();
        c.encoding = false;
        // Kept while the channel holds no more pictures than a full queue
        // and the one being encoded: a busy machine fills the queue often,
        // and a picture freed here would be taken and cleared afresh at the
        // next picture; more would be memory no picture ever needs.
        if (c.spare.size() + c.input.size() <= kMaxInputPictures) c.spare.push_back(std::move(in.picture));
        if (produced && gen == c.generation && c.created) {
            StoredFrame stored;
            stored.pts = static_cast<HI_U64>(out.pts);
            stored.seq = c.seq++;
            stored.frame = std::move(out);
            c.pending.push_back(std::move(stored));
            Signal(c);
        }
        c.cv.notify_all();
    }
}

void StartWorker(VencChannel& c) {
    c.workerRun = true;
    c.worker = std::thread(Worker, &c);
}

void StopWorker(VencChannel& c, std::unique_lock<std::mutex>& lock) {
    c.workerRun = false;
    c.cv.notify_all();
    if (c.worker.joinable()) {
        std::thread t = std::move(c.worker);
        lock.unlock();
        t.join();
        lock.lock();
    }
}

HI_S32 OpenEncoder(VencChannel& c) {
    EncoderConfig cfg;
    int src = -1;
    int dst = -1;
    if (!ConfigFromAttr(c.attr, c.jpeg, &cfg, &src, &dst)) return HI_ERR_VENC_ILLEGAL_PARAM;
    auto e = std::make_unique<VideoEncoder>();
    if (e->Open(cfg) != 0) return HI_ERR_VENC_NOMEM;
    c.encoder = std::move(e);
    c.rate.s32SrcFrmRate = src;
    c.rate.s32DstFrmRate = dst;
    c.rateAcc = 0;
    RestartTiming(c);
    return HI_SUCCESS;
}

HI_S32 Given(const void* p) { return p ? 0 : HI_ERR_VENC_NULL_PTR; }

// Calls that change what the engine encodes with take the engine's lock
// first (kEngine), so no picture is mid-encode while they do.
constexpr std::mutex VencChannel::*kEngine = &VencChannel::encodeMu;

template <typename Body>
HI_S32 OnCreated(const char* call, VENC_CHN chn, HI_S32 argError, Body body,
                 std::mutex VencChannel::*outer = nullptr) {
    return mpp::OnCreatedChannel(HI_ID_VENC, Module().chn, call, chn, Detail(chn), argError, body, outer);
}

#define VENC_CHECK(call, chn, d)                                                           \
    std::string d = Detail(chn);                                                           \
    if (HI_S32 injected = mpp::TakeInjectedError(call)) return mpp::Finish(call, injected, d); \
    if (!ValidChn(chn)) return mpp::Finish(call, HI_ERR_VENC_INVALID_CHNID, d)

}  // namespace

HI_S32 HI_MPI_VENC_CreateChn(VENC_CHN VeChn, const VENC_CHN_ATTR_S* pstAttr) {
    const char* call = "HI_MPI_VENC_CreateChn";
    VENC_CHECK(call, VeChn, d);
    if (!pstAttr) return mpp::Finish(call, HI_ERR_VENC_NULL_PTR, d);
    VencChannel& c = Module().chn[VeChn];
    std::lock_guard<std::mutex> enc(c.encodeMu);
    std::lock_guard<std::mutex> lock(c.mu);
    if (c.created) return mpp::Finish(call, HI_ERR_VENC_EXIST, d);
    c.attr = *pstAttr;
    c.jpeg = VENC_PARAM_JPEG_S{};
    c.jpeg.u32Qfactor = 90;
    c.rcParam = VENC_RC_PARAM_S{};
    if (HI_S32 r = OpenEncoder(c)) return mpp::Finish(call, r, d);
    if (c.fd < 0) c.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    c.created = true;
    c.receiving = false;
    c.seq = 0;
    StartWorker(c);
    return mpp::Finish(call, HI_SUCCESS, d + " type=" + std::to_string(pstAttr->stVeAttr.enType) +
                                        " rc=" + std::to_string(pstAttr->stRcAttr.enRcMode));
}

HI_S32 HI_MPI_VENC_DestroyChn(VENC_CHN VeChn) {
    const char* call = "HI_MPI_VENC_DestroyChn";
    VENC_CHECK(call, VeChn, d);
    VencChannel& c = Module().chn[VeChn];
    std::unique_lock<std::mutex> lock(c.mu);
    if (!c.created) return mpp::Finish(call, HI_ERR_VENC_UNEXIST, d);
    if (c.receiving) return mpp::Finish(call, HI_ERR_VENC_NOT_PERM, d);
    StopWorker(c, lock);
    lock.unlock();
    std::lock_guard<std::mutex> enc(c.encodeMu);
    lock.lock();
    if (!c.created) return mpp::Finish(call, HI_ERR_VENC_UNEXIST, d);
    ClearChannel(c, true);
    return mpp::Finish(call, HI_SUCCESS, d);
}

HI_S32 HI_MPI_VENC_ResetChn(VENC_CHN VeChn) {
    return OnCreated("HI_MPI_VENC_ResetChn", VeChn, 0, [](VencChannel& c) -> HI_S32 {
        c.input.clear();
        c.pending.clear();
        mpp::DrainEventFd(c.fd);
        // A fresh encoder starts the stream again with a key frame.
        if (HI_S32 r = OpenEncoder(c)) return r;
        ++c.generation;
        c.cv.notify_all();
        return HI_SUCCESS;
    }, kEngine);
}

HI_S32 HI_MPI_VENC_StartRecvPic(VENC_CHN VeChn) {
    return OnCreated("HI_MPI_VENC_StartRecvPic", VeChn, 0, [](VencChannel& c) -> HI_S32 {
        c.receiving = true;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VENC_StopRecvPic(VENC_CHN VeChn) {
    return OnCreated("HI_MPI_VENC_StopRecvPic", VeChn, 0, [](VencChannel& c) -> HI_S32 {
        c.receiving = false;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VENC_Query(VENC_CHN VeChn, VENC_CHN_STAT_S* pstStat) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VENC_Query")) return e;
    if (!ValidChn(VeChn)) return HI_ERR_VENC_INVALID_CHNID;
    if (!pstStat) return HI_ERR_VENC_NULL_PTR;
    VencChannel& c = Module().chn[VeChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VENC_UNEXIST;
    VENC_CHN_STAT_S s{};
    s.u32LeftStreamFrames = static_cast<HI_U32>(c.pending.size());
    for (const auto& f : c.pending) {
        for (const auto& p : f.frame.packs) s.u32LeftStreamBytes += static_cast<HI_U32>(p.data.size());
    }
    s.u32CurPacks = c.pending.empty() ? 0 : static_cast<HI_U32>(c.pending.front().frame.packs.size());
    *pstStat = s;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_SetChnAttr(VENC_CHN VeChn, const VENC_CHN_ATTR_S* pstAttr) {
    return OnCreated("HI_MPI_VENC_SetChnAttr", VeChn, Given(pstAttr), [&](VencChannel& c) -> HI_S32 {
        if (pstAttr->stVeAttr.enType != c.attr.stVeAttr.enType) return HI_ERR_VENC_NOT_SUPPORT;
        VENC_CHN_ATTR_S old = c.attr;
        c.attr = *pstAttr;
        if (HI_S32 r = OpenEncoder(c)) {
            c.attr = old;
            OpenEncoder(c);
            return r;
        }
        return HI_SUCCESS;
    }, kEngine);
}

HI_S32 HI_MPI_VENC_GetChnAttr(VENC_CHN VeChn, VENC_CHN_ATTR_S* pstAttr) {
    return OnCreated("HI_MPI_VENC_GetChnAttr", VeChn, Given(pstAttr), [&](VencChannel& c) -> HI_S32 {
        *pstAttr = c.attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VENC_GetStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream, HI_S32 s32MilliSec) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VENC_GetStream")) return e;
    if (!ValidChn(VeChn)) return HI_ERR_VENC_INVALID_CHNID;
    if (!pstStream || !pstStream->pstPack) return HI_ERR_VENC_NULL_PTR;
    VencChannel& c = Module().chn[VeChn];
    std::unique_lock<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VENC_UNEXIST;
    if (!mpp::WaitOnChannel(c, lock, s32MilliSec, [&] { return !c.pending.empty(); })) return HI_ERR_VENC_BUF_EMPTY;
    StoredFrame& f = c.pending.front();
    size_t n = f.frame.packs.size();
    if (pstStream->u32PackCount < n) return HI_ERR_VENC_ILLEGAL_PARAM;
    c.lent.push_back(std::move(f));
    c.pending.pop_front();
    if (c.pending.empty()) mpp::DrainEventFd(c.fd);
    StoredFrame& out = c.lent.back();
    bool h265 = c.attr.stVeAttr.enType == PT_H265;
    bool jpeg = c.attr.stVeAttr.enType == PT_JPEG || c.attr.stVeAttr.enType == PT_MJPEG;
    HI_U32 total = 0;
    for (size_t i = 0; i < n; ++i) {
        auto& p = out.frame.packs[i];
        VENC_PACK_S& pack = pstStream->pstPack[i];
        pack = VENC_PACK_S{};
        pack.pu8Addr = p.data.data();
        pack.u32Len = static_cast<HI_U32>(p.data.size());
        pack.u64PTS = out.pts;
        pack.bFrameEnd = i + 1 == n ? HI_TRUE : HI_FALSE;
        pack.u32Offset = 0;
        if (jpeg) {
            pack.DataType.enJPEGEType = JPEGE_PACK_PIC;
        } else if (h265) {
            pack.DataType.enH265EType = static_cast<H265E_NALU_TYPE_E>(p.naluType);
        } else {
            pack.DataType.enH264EType = static_cast<H264E_NALU_TYPE_E>(p.naluType);
        }
        total += pack.u32Len;
    }
    pstStream->u32PackCount = static_cast<HI_U32>(n);
    pstStream->u32Seq = out.seq;
    if (jpeg) {
        pstStream->stJpegInfo = VENC_STREAM_INFO_JPEG_S{};
        pstStream->stJpegInfo.u32PicBytesNum = total;
        pstStream->stJpegInfo.u32Qfactor = c.jpeg.u32Qfactor;
    } else if (h265) {
        pstStream->stH265Info = VENC_STREAM_INFO_H265_S{};
        pstStream->stH265Info.u32PicBytesNum = total;
        pstStream->stH265Info.enRefType = out.frame.keyFrame ? BASE_IDRSLICE : BASE_PSLICE_REFBYBASE;
    } else {
        pstStream->stH264Info = VENC_STREAM_INFO_H264_S{};
        pstStream->stH264Info.u32PicBytesNum = total;
        pstStream->stH264Info.enRefType = out.frame.keyFrame ? BASE_IDRSLICE : BASE_PSLICE_REFBYBASE;
    }
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_ReleaseStream(VENC_CHN VeChn, VENC_STREAM_S* pstStream) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VENC_ReleaseStream")) return e;
    if (!ValidChn(VeChn)) return HI_ERR_VENC_INVALID_CHNID;
    if (!pstStream) return HI_ERR_VENC_NULL_PTR;
    VencChannel& c = Module().chn[VeChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VENC_UNEXIST;
    for (auto it = c.lent.begin(); it != c.lent.end(); ++it) {
        if (it->seq == pstStream->u32Seq) {
            c.lent.erase(it);
            return HI_SUCCESS;
        }
    }
    return HI_ERR_VENC_ILLEGAL_PARAM;
}

HI_S32 HI_MPI_VENC_SendFrame(VENC_CHN VeChn, const VIDEO_FRAME_INFO_S* pstFrame, HI_S32 s32MilliSec) {
    if (HI_S32 e = mpp::TakeInjectedError("HI_MPI_VENC_SendFrame")) return e;
    if (!ValidChn(VeChn)) return HI_ERR_VENC_INVALID_CHNID;
    if (!pstFrame) return HI_ERR_VENC_NULL_PTR;
    return EncodePicture(VeChn, *pstFrame, s32MilliSec);
}

HI_S32 HI_MPI_VENC_RequestIDR(VENC_CHN VeChn, HI_BOOL bInstant) {
    const char* call = "HI_MPI_VENC_RequestIDR";
    VENC_CHECK(call, VeChn, d);
    VencChannel& c = Module().chn[VeChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return mpp::Finish(call, HI_ERR_VENC_UNEXIST, d);
    if (c.attr.stVeAttr.enType == PT_JPEG || c.attr.stVeAttr.enType == PT_MJPEG) {
        return mpp::Finish(call, HI_ERR_VENC_NOT_SUPPORT, d);
    }
    // Without bInstant the hardware may wait for a frame boundary of its
    // own; here the next picture is that boundary either way.
    c.idrRequested = true;
    return mpp::Finish(call, HI_SUCCESS, d + (bInstant ? " instant" : ""));
}

HI_S32 HI_MPI_VENC_GetFd(VENC_CHN VeChn) {
    if (!ValidChn(VeChn)) return HI_ERR_VENC_INVALID_CHNID;
    VencChannel& c = Module().chn[VeChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return HI_ERR_VENC_UNEXIST;
    return c.fd;
}

HI_S32 HI_MPI_VENC_CloseFd(VENC_CHN VeChn) {
    if (!ValidChn(VeChn)) return HI_ERR_VENC_INVALID_CHNID;
    return HI_SUCCESS;
}

HI_S32 HI_MPI_VENC_SetJpegParam(VENC_CHN VeChn, const VENC_PARAM_JPEG_S* pstJpegParam) {
    const char* call = "HI_MPI_VENC_SetJpegParam";
    VENC_CHECK(call, VeChn, d);
    if (!pstJpegParam) return mpp::Finish(call, HI_ERR_VENC_NULL_PTR, d);
    if (pstJpegParam->u32Qfactor < 1 || pstJpegParam->u32Qfactor > 99) {
        return mpp::Finish(call, HI_ERR_VENC_ILLEGAL_PARAM, d);
    }
    VencChannel& c = Module().chn[VeChn];
    std::lock_guard<std::mutex> enc(c.encodeMu);
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return mpp::Finish(call, HI_ERR_VENC_UNEXIST, d);
    if (c.attr.stVeAttr.enType != PT_JPEG && c.attr.stVeAttr.enType != PT_MJPEG) {
        return mpp::Finish(call, HI_ERR_VENC_NOT_SUPPORT, d);
    }
    c.jpeg = *pstJpegParam;
    if (c.encoder) c.encoder->SetJpegQuality(static_cast<int>(c.jpeg.u32Qfactor));
    return mpp::Finish(call, HI_SUCCESS, d + " q=" + std::to_string(pstJpegParam->u32Qfactor));
}

HI_S32 HI_MPI_VENC_GetJpegParam(VENC_CHN VeChn, VENC_PARAM_JPEG_S* pstJpegParam) {
    return OnCreated("HI_MPI_VENC_GetJpegParam", VeChn, Given(pstJpegParam), [&](VencChannel& c) -> HI_S32 {
        if (c.attr.stVeAttr.enType != PT_JPEG && c.attr.stVeAttr.enType != PT_MJPEG) return HI_ERR_VENC_NOT_SUPPORT;
        *pstJpegParam = c.jpeg;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VENC_SetFrameRate(VENC_CHN VeChn, const VENC_FRAME_RATE_S* pstFrameRate) {
    const char* call = "HI_MPI_VENC_SetFrameRate";
    VENC_CHECK(call, VeChn, d);
    if (!pstFrameRate) return mpp::Finish(call, HI_ERR_VENC_NULL_PTR, d);
    const VENC_FRAME_RATE_S& r = *pstFrameRate;
    bool off = r.s32SrcFrmRate == -1 && r.s32DstFrmRate == -1;
    if (!off && (r.s32SrcFrmRate <= 0 || r.s32DstFrmRate <= 0 || r.s32SrcFrmRate > 240 ||
                 r.s32DstFrmRate > r.s32SrcFrmRate)) {
        return mpp::Finish(call, HI_ERR_VENC_ILLEGAL_PARAM, d);
    }
    VencChannel& c = Module().chn[VeChn];
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return mpp::Finish(call, HI_ERR_VENC_UNEXIST, d);
    c.rate = r;
    c.rateAcc = 0;
    RestartTiming(c);
    return mpp::Finish(call, HI_SUCCESS,
                  d + " src=" + std::to_string(r.s32SrcFrmRate) + " dst=" + std::to_string(r.s32DstFrmRate));
}

HI_S32 HI_MPI_VENC_GetFrameRate(VENC_CHN VeChn, VENC_FRAME_RATE_S* pstFrameRate) {
    return OnCreated("HI_MPI_VENC_GetFrameRate", VeChn, Given(pstFrameRate), [&](VencChannel& c) -> HI_S32 {
        *pstFrameRate = c.rate;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VENC_SetRcParam(VENC_CHN VeChn, const VENC_RC_PARAM_S* pstRcParam) {
    return OnCreated("HI_MPI_VENC_SetRcParam", VeChn, Given(pstRcParam), [&](VencChannel& c) -> HI_S32 {
        // Kept for GetRcParam; the software encoder's own rate control
        // stands in for these fine-tuning values.
        c.rcParam = *pstRcParam;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_VENC_GetRcParam(VENC_CHN VeChn, VENC_RC_PARAM_S* pstRcParam) {
    return OnCreated("HI_MPI_VENC_GetRcParam", VeChn, Given(pstRcParam), [&](VencChannel& c) -> HI_S32 {
        *pstRcParam = c.rcParam;
        return HI_SUCCESS;
    });
}

namespace platform {

bool VencWaitIdle(VENC_CHN chn, int timeoutMs) {
    if (!ValidChn(chn)) return false;
    VencChannel& c = Module().chn[chn];
    std::unique_lock<std::mutex> lock(c.mu);
    return c.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return c.input.empty() && !c.encoding; });
}

}  // namespace platform
