#include "mpp_codec_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform {
namespace codec {

namespace {

// Decoded pictures waiting for the caller; older ones are dropped beyond it
// so that a caller who never takes pictures cannot grow memory without end.
constexpr size_t kMaxQueuedPictures = 16;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Wraps a platform picture as the planes libswscale expects.
void SemiPlanarPlanes(const SemiPlanar& p, uint8_t* planes[4], int strides[4]) {
    planes[0] = p.y;
    planes[1] = p.vu;
    planes[2] = nullptr;
    planes[3] = nullptr;
    strides[0] = p.yStride;
    strides[1] = p.vuStride;
    strides[2] = 0;
    strides[3] = 0;
}

// The codec libraries' progress lines would drown the program's own log.
void QuietCodecLogs() {
    static const bool once = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

}  // namespace

// ---------------------------------------------------------------- pictures

void OwnedPicture::Resize(int width, int height) {
    if (!data_.empty() && width == width_ && height == height_) return;  // kept as it is: callers fill it whole
    width_ = width;
    height_ = height;
    stride_ = AlignUp(width, 16);
    data_.assign(static_cast<size_t>(stride_) * AlignUp(height, 2) * 3 / 2, 0);
}

SemiPlanar OwnedPicture::View() {
    SemiPlanar p;
    if (data_.empty()) return p;
    p.y = data_.data();
    p.vu = data_.data() + static_cast<size_t>(stride_) * AlignUp(height_, 2);
    p.yStride = stride_;
    p.vuStride = stride_;
    p.width = width_;
    p.height = height_;
    return p;
}

void CopyPicture(const SemiPlanar& src, const SemiPlanar& dst) {
    int w = std::min(src.width, dst.width);
    int h = std::min(src.height, dst.height);
    if (w <= 0 || h <= 0) return;
    for (int r = 0; r < h; ++r) {
        std::memcpy(dst.y + static_cast<size_t>(r) * dst.yStride, src.y + static_cast<size_t>(r) * src.yStride, w);
    }
    int cw = (w + 1) / 2 * 2;
    for (int r = 0; r < (h + 1) / 2; ++r) {
        std::memcpy(dst.vu + static_cast<size_t>(r) * dst.vuStride, src.vu + static_cast<size_t>(r) * src.vuStride,
                    std::min(cw, std::min(src.vuStride, dst.vuStride)));
    }
}

void FillPicture(const SemiPlanar& dst, uint8_t y, uint8_t u, uint8_t v) {
    if (!dst.y) return;
    for (int r = 0; r < dst.height; ++r) std::memset(dst.y + static_cast<size_t>(r) * dst.yStride, y, dst.width);
    const int chromaRows = (dst.height + 1) / 2;
    if (!dst.vu || chromaRows <= 0 || dst.width <= 0) return;
    // One row of pairs, then copies of it: a picture filled at every
    // capture sync costs what copying it does.
    const size_t pairBytes = static_cast<size_t>((dst.width + 1) / 2) * 2;
    uint8_t* first = dst.vu;
    for (size_t c = 0; c < pairBytes; c += 2) {
        first[c] = v;
        first[c + 1] = u;
    }
    for (int r = 1; r < chromaRows; ++r) {
        uint8_t* row = dst.vu + static_cast<size_t>(r) * dst.vuStride;
        if (static_cast<size_t>(dst.vuStride) >= pairBytes) {
            std::memcpy(row, first, pairBytes);
        } else {
            for (size_t c = 0; c < pairBytes; c += 2) {
                row[c] = v;
                row[c + 1] = u;
            }
        }
    }
}

namespace {

std::atomic<uint64_t> scalerSetups{0};

// Most recently used first. Kept short: a scaler for large pictures holds
// a good deal of memory.
class ScalerList {
public:
    ~ScalerList() {
        for (auto& e : entries_) sws_freeContext(e.second);
    }
    SwsContext* Get(const std::array<int, 7>& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first != key) continue;
            entries_.splice(entries_.begin(), entries_, it);
            return it->second;
        }
        SwsContext* made = sws_getContext(key[0], key[1], static_cast<AVPixelFormat>(key[2]), key[3], key[4],
                                          static_cast<AVPixelFormat>(key[5]), key[6], nullptr, nullptr, nullptr);
        if (!made) return nullptr;
        ++scalerSetups;
        if (entries_.size() >= kKept) {
            sws_freeContext(entries_.back().second);
            entries_.pop_back();
        }
        entries_.emplace_front(key, made);
        return made;
    }

private:
    static constexpr size_t kKept = 8;
    std::list<std::pair<std::array<int, 7>, SwsContext*>> entries_;
};

}  // namespace

SwsContext* ThreadScaler(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat, int flags) {
    thread_local ScalerList scalers;
    return scalers.Get({srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags});
}

uint64_t ScalerSetups() { return scalerSetups.load(); }

SwsContext* KeptScaler(SwsContext** sws, std::array<int, 6>* key, int srcW, int srcH, int srcFormat, int dstW,
                       int dstH, int dstFormat, bool* made) {
    const std::array<int, 6> want{srcW, srcH, srcFormat, dstW, dstH, dstFormat};
    *made = false;
    if (*sws && *key == want) return *sws;
    if (*sws) sws_freeContext(*sws);
    *sws = sws_getContext(srcW, srcH, static_cast<AVPixelFormat>(srcFormat), dstW, dstH,
                          static_cast<AVPixelFormat>(dstFormat), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!*sws) return nullptr;
    ++scalerSetups;
    *key = want;
    *made = true;
    return *sws;
}

bool SameAsKept(const SemiPlanar& src, std::vector<uint8_t>* kept, int* keptWidth, int* keptHeight, int* changedEnd) {
    const size_t lumaCols = static_cast<size_t>(src.width);
    const size_t chromaCols = static_cast<size_t>((src.width + 1) & ~1);
    const int chromaRows = (src.height + 1) / 2;
    const size_t bytes = lumaCols * static_cast<size_t>(src.height) + chromaCols * static_cast<size_t>(chromaRows);
    bool same = kept->size() == bytes && *keptWidth == src.width && *keptHeight == src.height;
    kept->resize(bytes);
    *keptWidth = src.width;
    *keptHeight = src.height;
    const bool sized = same;
    int end = sized ? 0 : src.height;
    uint8_t* at = kept->data();
    // Row by row: a change in one window of a still screen leaves the rows
    // after it as they were, and reading them costs less than writing them.
    auto take = [&](const uint8_t* row, size_t cols) {
        if (!sized || std::memcmp(at, row, cols) != 0) {
            same = false;
            std::memcpy(at, row, cols);
            return true;
        }
        return false;
    };
    for (int r = 0; r < src.height; ++r) {
        if (take(src.y + static_cast<size_t>(r) * src.yStride, lumaCols)) end = std::max(end, r + 1);
        at += lumaCols;
    }
    for (int r = 0; r < chromaRows; ++r) {
        if (take(src.vu + static_cast<size_t>(r) * src.vuStride, chromaCols))
            end = std::max(end, std::min(src.height, 2 * r + 2));
        at += chromaCols;
    }
    if (changedEnd) *changedEnd = end;
    return same;
}

namespace {

// Scales the source's rows from the top down to `rows` with this thread's
// kept scaler; libswscale writes every output row those rows complete.
bool ScaleSourceRows(const SemiPlanar& src, const SemiPlanar& dst, int rows) {
    SwsContext* sws =
        ThreadScaler(src.width, src.height, AV_PIX_FMT_NV21, dst.width, dst.height, AV_PIX_FMT_NV21, SWS_BILINEAR);
    if (!sws) return false;
    uint8_t* sp[4];
    int ss[4];
    uint8_t* dp[4];
    int ds[4];
    SemiPlanarPlanes(src, sp, ss);
    SemiPlanarPlanes(dst, dp, ds);
    sws_scale(sws, sp, ss, 0, rows, dp, ds);
    return true;
}

}  // namespace

bool ScalePicture(const SemiPlanar& src, const SemiPlanar& dst) {
    if (!src.y || !dst.y || src.width < 2 || src.height < 2 || dst.width < 2 || dst.height < 2) return false;
    if (src.width == dst.width && src.height == dst.height && src.vu && dst.vu) {
        // Nothing to scale: the rows are copied. libswscale's unscaled path
        // for semi-planar pictures here copies the luma and leaves the
        // chroma plane untouched, which would take the colour away from a
        // picture shown at its own size (the no-signal picture).
        const size_t lumaBytes = static_cast<size_t>(src.width);
        const size_t chromaBytes = static_cast<size_t>((src.width + 1) & ~1);
        for (int r = 0; r < src.height; ++r)
            memcpy(dst.y + static_cast<size_t>(r) * dst.yStride, src.y + static_cast<size_t>(r) * src.yStride,
                   lumaBytes);
        for (int r = 0; r < (src.height + 1) / 2; ++r)
            memcpy(dst.vu + static_cast<size_t>(r) * dst.vuStride, src.vu + static_cast<size_t>(r) * src.vuStride,
                   chromaBytes);
        return true;
    }
    return ScaleSourceRows(src, dst, src.height);
}

int ScaleReach(int srcHeight, int dstHeight) {
    if (srcHeight <= 0 || dstHeight <= 0) return 0;
    // The bilinear filter of a shrink spans twice the ratio on either side
    // of its centre; the chroma rows count double. Generously more.
    const int ratio = (srcHeight + dstHeight - 1) / dstHeight;
    return 8 * ratio + 32;
}

bool ScalePictureTop(const SemiPlanar& src, const SemiPlanar& dst, int rows) {
    rows = (std::max(rows, 0) + 1) & ~1;
    if (rows >= src.height || (src.width == dst.width && src.height == dst.height)) return ScalePicture(src, dst);
    if (!src.y || !dst.y || !src.vu || !dst.vu || src.width < 2 || src.height < 2 || dst.width < 2 || dst.height < 2)
        return false;
    if (rows == 0) return true;
    // The first slice of a picture, and no more: libswscale writes each
    // output row once every source row its filter needs is in, so the rows
    // that need none below `rows` come out as a whole picture gives them,
    // and the rest stay. The next picture starts again at the top.
    return ScaleSourceRows(src, dst, rows);
}

void MirrorFlipPicture(const SemiPlanar& pic, bool mirror, bool flip) {
    if (!pic.y) return;
    int ch = (pic.height + 1) / 2;
    int cw = pic.width / 2;  // chroma pairs
    if (mirror) {
        for (int r = 0; r < pic.height; ++r) {
            uint8_t* row = pic.y + static_cast<size_t>(r) * pic.yStride;
            std::reverse(row, row + pic.width);
        }
        for (int r = 0; r < ch; ++r) {
            uint8_t* row = pic.vu + static_cast<size_t>(r) * pic.vuStride;
            for (int a = 0, b = cw - 1; a < b; ++a, --b) {
                std::swap(row[2 * a], row[2 * b]);
                std::swap(row[2 * a + 1], row[2 * b + 1]);
            }
        }
    }
    if (flip) {
        for (int a = 0, b = pic.height - 1; a < b; ++a, --b) {
            std::swap_ranges(pic.y + static_cast<size_t>(a) * pic.yStride,
                             pic.y + static_cast<size_t>(a) * pic.yStride + pic.width,
                             pic.y + static_cast<size_t>(b) * pic.yStride);
        }
        for (int a = 0, b = ch - 1; a < b; ++a, --b) {
            std::swap_ranges(pic.vu + static_cast<size_t>(a) * pic.vuStride,
                             pic.vu + static_cast<size_t>(a) * pic.vuStride + cw * 2,
                             pic.vu + static_cast<size_t>(b) * pic.vuStride);
        }
    }
}

// ---------------------------------------------------------------- decoder

struct VideoDecoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    std::array<int, 6> swsKey{};
    std::deque<FramePtr> queue;

    ~Impl() { Release(); }
    void Release() {
        queue.clear();
        if (parser) av_parser_close(parser);
        parser = nullptr;
        avcodec_free_context(&ctx);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        if (sws) sws_freeContext(sws);
        sws = nullptr;
    }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::Open(VideoCodec codec) {
    QuietCodecLogs();
    Close();
    codec_ = codec;
    AVCodecID id = codec == VideoCodec::kH264 ? AV_CODEC_ID_H264
                   : codec == VideoCodec::kH265 ? AV_CODEC_ID_HEVC
                                                : AV_CODEC_ID_MJPEG;
    const AVCodec* dec = avcodec_find_decoder(id);
    if (!dec) return -1;
    auto impl = std::make_unique<Impl>();
    impl->ctx = avcodec_alloc_context3(dec);
    impl->pkt = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->ctx || !impl->pkt || !impl->frame) return -1;
    // Pictures leave in the order they were sent, at once: the display
    // path matches them by the frame id carried in their time stamps.
    impl->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Senders hand over one NAL unit at a time, so a picture made of several
    // slices arrives in pieces; the hardware decoder assembles them, and so
    // must we: the picture leaves once its last macroblock is decoded.
    if (id == AV_CODEC_ID_H264) impl->ctx->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    impl->ctx->thread_count = 1;
    if (avcodec_open2(impl->ctx, dec, nullptr) < 0) return -1;
    if (codec != VideoCodec::kJpeg) {
        impl->parser = av_parser_init(id);
        if (!impl->parser) return -1;
    }
    impl_ = std::move(impl);
    errors_ = 0;
    return 0;
}

void VideoDecoder::Close() { impl_.reset(); }

bool VideoDecoder::IsOpen() const { return impl_ != nullptr; }

void VideoDecoder::Drain() {
    while (true) {
        int ret = avcodec_receive_frame(impl_->ctx, impl_->frame);
        if (ret < 0) break;
        FramePtr f(av_frame_alloc());
        if (!f) {
            av_frame_unref(impl_->frame);
            break;
        }
        av_frame_move_ref(f.get(), impl_->frame);
        if (f->width < 2 || f->height < 2) continue;
        if (impl_->queue.size() >= kMaxQueuedPictures) {
            impl_->queue.pop_front();
            ++errors_;
        }
        impl_->queue.push_back(std::move(f));
    }
}

int VideoDecoder::DecodePacket(const uint8_t* data, size_t length, int64_t pts) {
    if (length == 0 || length > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return -1;
    // libavcodec reads a little past the end of a packet; give it a padded
    // copy rather than the caller's exact-length buffer.
    if (av_new_packet(impl_->pkt, static_cast<int>(length)) < 0) return -1;
    std::memcpy(impl_->pkt->data, data, length);
    impl_->pkt->pts = pts;
    impl_->pkt->dts = AV_NOPTS_VALUE;
    int ret = avcodec_send_packet(impl_->ctx, impl_->pkt);
    if (ret == AVERROR(EAGAIN)) {
        Drain();
        ret = avcodec_send_packet(impl_->ctx, impl_->pkt);
    }
    av_packet_unref(impl_->pkt);
    Drain();
    if (ret < 0) {
        ++errors_;
        return -1;
    }
    return 0;
}

int VideoDecoder::Send(const uint8_t* data, size_t length, int64_t pts, bool wholeFrame, bool endOfStream) {
    if (!impl_) return -1;
    int result = 0;
    if (data && length > 0) {
        if (wholeFrame || !impl_->parser) {
            result = DecodePacket(data, length, pts);
        } else {
            const uint8_t* p = data;
            size_t left = length;
            while (left > 0) {
                uint8_t* out = nullptr;
                int outSize = 0;
                int chunk = static_cast<int>(std::min<size_t>(left, 1 << 20));
                int used = av_parser_parse2(impl_->parser, impl_->ctx, &out, &outSize, p, chunk, pts, pts, 0);
                if (used < 0) {
                    ++errors_;
                    result = -1;
                    break;
                }
                p += used;
                left -= static_cast<size_t>(used);
                if (outSize > 0 && DecodePacket(out, static_cast<size_t>(outSize), impl_->parser->pts) < 0) result = -1;
                if (used == 0 && outSize == 0) break;
            }
        }
    }
    if (endOfStream) {
        if (impl_->parser) {
            uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(impl_->parser, impl_->ctx, &out, &outSize, nullptr, 0, pts, pts, 0);
            if (outSize > 0) DecodePacket(out, static_cast<size_t>(outSize), impl_->parser->pts);
        }
        avcodec_send_packet(impl_->ctx, nullptr);
        Drain();
        avcodec_flush_buffers(impl_->ctx);
    }
    return result;
}

size_t VideoDecoder::PendingPictures() const { return impl_ ? impl_->queue.size() : 0; }

bool VideoDecoder::PeekSize(int* width, int* height) const {
    if (!impl_ || impl_->queue.empty()) return false;
    *width = impl_->queue.front()->width;
    *height = impl_->queue.front()->height;
    return true;
}

void VideoDecoder::DropPicture() {
    if (impl_ && !impl_->queue.empty()) impl_->queue.pop_front();
}

bool VideoDecoder::TakePicture(const SemiPlanar& dst, int64_t* pts) {
    if (!impl_ || impl_->queue.empty()) return false;
    FramePtr f = std::move(impl_->queue.front());
    impl_->queue.pop_front();
    int w = std::min(f->width, dst.width);
    int h = std::min(f->height, dst.height);
    if (w <= 0 || h <= 0) return false;
    bool made;
    if (!KeptScaler(&impl_->sws, &impl_->swsKey, w, h, f->format, w, h, AV_PIX_FMT_NV21, &made)) return false;
    uint8_t* planes[4];
    int strides[4];
    SemiPlanarPlanes(dst, planes, strides);
    sws_scale(impl_->sws, f->data, f->linesize, 0, h, planes, strides);
    if (pts) *pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    return true;
}

void VideoDecoder::Reset() {
    if (!impl_) return;
    impl_->queue.clear();
    avcodec_flush_buffers(impl_->ctx);
    if (impl_->parser) {
        av_parser_close(impl_->parser);
        impl_->parser = av_parser_init(impl_->ctx->codec_id);
    }
}

// ---------------------------------------------------------------- encoder

struct VideoEncoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    // The caller's picture handed to the encoder as it is, when the encoder
    // takes the platform's layout at its own size (see Encode).
    AVFrame* given = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    std::array<int, 6> swsKey{};
    int64_t next = 0;
    std::deque<std::pair<int64_t, int64_t>> ptsMap;  // encoder pts -> caller pts
    // JPEG: the last picture coded and its bytes. A still picture (an idle
    // screen) is not coded again: the same picture at the same quality
    // gives the same bytes.
    std::vector<uint8_t> lastPicture;
    std::vector<uint8_t> lastJpeg;
    int lastQuality = -1;
    // The picture as it came in, before scaling: an unchanged input needs
    // no scaling either, which for a full-size display written back costs
    // more than the comparison.
    std::vector<uint8_t> lastSource;
    int lastSourceWidth = 0, lastSourceHeight = 0;

    ~Impl() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_frame_free(&given);
        av_packet_free(&pkt);
        if (sws) sws_freeContext(sws);
    }
};

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

namespace {

int JpegQscale(int quality) {
    quality = std::clamp(quality, 1, 99);
    // 99 -> 2 (finest the encoder allows for baseline tables), 1 -> 31.
    return 2 + (99 - quality) * 29 / 98;
}

}  // namespace

int VideoEncoder::Open(const EncoderConfig& config) {
    QuietCodecLogs();
    Close();
    if (config.width < 16 || config.height < 16 || config.width > 8192 || config.height > 8192) return -1;
    config_ = config;
    config_.width &= ~1;
    config_.height &= ~1;
    if (config_.frameRate <= 0) config_.frameRate = 30;
    if (config_.gop <= 0) config_.gop = config_.frameRate;
    const char* name = config.codec == VideoCodec::kH264   ? "libx264"
                       : config.codec == VideoCodec::kH265 ? "libx265"
                                                           : "mjpeg";
    const AVCodec* enc = avcodec_find_encoder_by_name(name);
    if (!enc) return -1;
    auto impl = std::make_unique<Impl>();
    AVCodecContext* c = avcodec_alloc_context3(enc);
    impl->ctx = c;
    impl->frame = av_frame_alloc();
    impl->given = av_frame_alloc();
    impl->pkt = av_packet_alloc();
    if (!c || !impl->frame || !impl->given || !impl->pkt) return -1;
    c->width = config_.width;
    c->height = config_.height;
    c->time_base = AVRational{1, config_.frameRate};
    c->framerate = AVRational{config_.frameRate, 1};
    c->gop_size = config_.gop;
    c->keyint_min = config_.gop;
    c->max_b_frames = 0;
    c->thread_count = std::max(1, config_.threads);
    AVDictionary* opts = nullptr;
    int64_t bps = static_cast<int64_t>(std::max(1, config_.bitRateKbps)) * 1000;
    if (config.codec == VideoCodec::kJpeg) {
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->color_range = AVCOL_RANGE_JPEG;
        c->thread_count = 1;
    } else {
        // libx264 reads the platform's own layout (V/U pairs) and makes its
        // internal copy from it, so a picture of the stream's size reaches it
        // unconverted, as it would from ffmpeg given such a picture.
        c->pix_fmt = config.codec == VideoCodec::kH264 ? AV_PIX_FMT_NV21 : AV_PIX_FMT_YUV420P;
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "forced-idr", "1", 0);
        switch (config_.rc) {
            case RateControl::kCbr:
                c->bit_rate = bps;
                c->rc_max_rate = bps;
                c->rc_buffer_size = static_cast<int>(std::min<int64_t>(bps, INT32_MAX));
                break;
            case RateControl::kVbr:
                c->bit_rate = bps * 3 / 4;
                c->rc_max_rate = bps;
                c->rc_buffer_size = static_cast<int>(std::min<int64_t>(bps, INT32_MAX));
                c->qmin = std::clamp(config_.minQp, 0, 51);
                c->qmax = std::clamp(config_.maxQp, c->qmin, 51);
                break;
            case RateControl::kFixQp:
                break;
        }
        if (config.codec == VideoCodec::kH264) {
            av_dict_set(&opts, "preset", "superfast", 0);
            static const char* kProfiles[] = {"baseline", "main", "high"};
            av_dict_set(&opts, "profile", kProfiles[std::clamp(config_.profile, 0, 2)], 0);
            std::string params = "scenecut=0:repeat-headers=1";
            if (config_.rc == RateControl::kFixQp) {
                params += ":qp=" + std::to_string(std::clamp(config_.pQp, 0, 51));
                int ipoffset = std::clamp(config_.pQp - config_.iQp, 0, 20);
                params += ":ipratio=" + std::to_string(std::pow(2.0, ipoffset / 6.0));
            }
            av_dict_set(&opts, "x264-params", params.c_str(), 0);
        } else {
            av_dict_set(&opts, "preset", "ultrafast", 0);
            std::string params = "log-level=error:scenecut=0:repeat-headers=1:annexb=1:frame-threads=1";
            params += ":keyint=" + std::to_string(config_.gop) + ":min-keyint=" + std::to_string(config_.gop);
            params += ":pools=" + std::to_string(std::max(1, config_.threads));
            if (config_.rc == RateControl::kFixQp) {
                params += ":qp=" + std::to_string(std::clamp(config_.pQp, 0, 51));
            } else {
                params += ":vbv-maxrate=" + std::to_string(c->rc_max_rate / 1000) +
                          ":vbv-bufsize=" + std::to_string(c->rc_buffer_size / 1000);
            }
            av_dict_set(&opts, "x265-params", params.c_str(), 0);
        }
    }
    int ret = avcodec_open2(c, enc, &opts);
    av_dict_free(&opts);
    if (ret < 0) return -1;
    impl->frame->format = c->pix_fmt;
    impl->frame->width = c->width;
    impl->frame->height = c->height;
    if (av_frame_get_buffer(impl->frame, 0) < 0) return -1;
    impl_ = std::move(impl);
    forceKey_ = false;
    sequence_ = 0;
    settings_.clear();
    return 0;
}

void VideoEncoder::Close() { impl_.reset(); }

bool VideoEncoder::IsOpen() const { return impl_ != nullptr; }

void VideoEncoder::SetJpegQuality(int quality) { config_.jpegQuality = std::clamp(quality, 1, 99); }

bool VideoEncoder::SameAsLastJpeg() {
    const AVFrame* f = impl_->frame;
    const int rows[3] = {f->height, (f->height + 1) / 2, (f->height + 1) / 2};
    const int cols[3] = {f->width, (f->width + 1) / 2, (f->width + 1) / 2};
    size_t bytes = 0;
    for (int p = 0; p < 3; ++p) bytes += static_cast<size_t>(rows[p]) * cols[p];
    bool same = impl_->lastPicture.size() == bytes && impl_->lastQuality == config_.jpegQuality &&
                !impl_->lastJpeg.empty();
    impl_->lastPicture.resize(bytes);
    uint8_t* at = impl_->lastPicture.data();
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < rows[p]; ++r) {
            const uint8_t* row = f->data[p] + static_cast<size_t>(r) * f->linesize[p];
            if (same && std::memcmp(at, row, cols[p]) != 0) same = false;
            if (!same) std::memcpy(at, row, cols[p]);
            at += cols[p];
        }
    if (!same) impl_->lastJpeg.clear();  // filled again once the new picture is coded
    return same;
}

bool VideoEncoder::SameSourceAsLastJpeg(const SemiPlanar& src) {
    const bool same = SameAsKept(src, &impl_->lastSource, &impl_->lastSourceWidth, &impl_->lastSourceHeight);
    return same && impl_->lastQuality == config_.jpegQuality && !impl_->lastJpeg.empty();
}

void VideoEncoder::ReuseLastJpeg(int64_t pts, EncodedFrame* out) {
    EncodedFrame frame;
    frame.pts = pts;
    frame.keyFrame = true;
    EncodedPack pack;
    pack.data = impl_->lastJpeg;
    frame.packs.push_back(std::move(pack));
    frame.sequence = sequence_++;
    *out = std::move(frame);
}

namespace {

// The caller keeps the memory; the reference only lets libavcodec take the
// frame without copying it.
void KeepCallersMemory(void*, uint8_t*) {}

// The text libx264 leaves in an unregistered user-data message of its first
// picture ("x264 - core ... - options: ..."), up to its terminating zero.
std::string X264Settings(const std::vector<EncodedPack>& packs) {
    static const char kMark[] = "x264 - core";
    for (const EncodedPack& pack : packs) {
        if (pack.naluType != 6) continue;
        const uint8_t* begin = pack.data.data();
        const uint8_t* end = begin + pack.data.size();
        const uint8_t* at = std::search(begin, end, kMark, kMark + sizeof kMark - 1);
        if (at == end) continue;
        const uint8_t* stop = std::find(at, end, 0);
        return std::string(at, stop);
    }
    return std::string();
}

}  // namespace

bool VideoEncoder::GiveFrame(const SemiPlanar& src) {
    AVFrame* g = impl_->given;
    av_frame_unref(g);
    const size_t bytes = static_cast<size_t>(src.yStride) * src.height;
    g->buf[0] = av_buffer_create(src.y, bytes, KeepCallersMemory, nullptr, AV_BUFFER_FLAG_READONLY);
    g->buf[1] = av_buffer_create(src.vu, static_cast<size_t>(src.vuStride) * ((src.height + 1) / 2),
                                 KeepCallersMemory, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!g->buf[0] || !g->buf[1]) {
        av_frame_unref(g);
        return false;
    }
    g->data[0] = src.y;
    g->data[1] = src.vu;
    g->linesize[0] = src.yStride;
    g->linesize[1] = src.vuStride;
    g->format = impl_->ctx->pix_fmt;
    g->width = src.width;
    g->height = src.height;
    return true;
}

int VideoEncoder::Encode(const SemiPlanar& src, int64_t pts, EncodedFrame* out, bool* produced) {
    *produced = false;
    if (!impl_ || !src.y || !src.vu || src.width < 2 || src.height < 2) return -1;
    AVCodecContext* c = impl_->ctx;
    if (config_.codec == VideoCodec::kJpeg && SameSourceAsLastJpeg(src)) {
        ReuseLastJpeg(pts, out);
        *produced = true;
        return 0;
    }
    AVFrame* f = impl_->frame;
    const bool asGiven = c->pix_fmt == AV_PIX_FMT_NV21 && src.width == c->width && src.height == c->height;
    if (asGiven) {
        if (!GiveFrame(src)) return -1;
        f = impl_->given;
    } else {
        if (av_frame_make_writable(impl_->frame) < 0) return -1;
        bool made;
        if (!KeptScaler(&impl_->sws, &impl_->swsKey, src.width, src.height, AV_PIX_FMT_NV21, c->width, c->height,
                        c->pix_fmt, &made))
            return -1;
        if (made && c->pix_fmt == AV_PIX_FMT_YUVJ420P) {
            // Capture pictures are video range; JPEG stores full range.
            const int* coeffs = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(impl_->sws, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
        }
        uint8_t* planes[4];
        int strides[4];
        SemiPlanarPlanes(src, planes, strides);
        sws_scale(impl_->sws, planes, strides, 0, src.height, impl_->frame->data, impl_->frame->linesize);
    }
    if (config_.codec == VideoCodec::kJpeg && SameAsLastJpeg()) {
        ReuseLastJpeg(pts, out);
        *produced = true;
        return 0;
    }
    f->pts = impl_->next++;
    f->pict_type = AV_PICTURE_TYPE_NONE;
    if (forceKey_ && config_.codec != VideoCodec::kJpeg) f->pict_type = AV_PICTURE_TYPE_I;
    forceKey_ = false;
    if (config_.codec == VideoCodec::kJpeg) f->quality = FF_QP2LAMBDA * JpegQscale(config_.jpegQuality);
    impl_->ptsMap.emplace_back(f->pts, pts);
    if (impl_->ptsMap.size() > 64) impl_->ptsMap.pop_front();
    int ret = avcodec_send_frame(c, f);
    // libavcodec hands a frame to libx264 within the send (which copies the
    // picture) whenever no coded packet waits in it, and one receive follows
    // every send here: the caller's picture is free again on return.
    av_frame_unref(impl_->given);
    if (ret < 0) return -1;
    ret = avcodec_receive_packet(c, impl_->pkt);
    if (ret == AVERROR(EAGAIN)) return 0;
    if (ret < 0) return -1;
    EncodedFrame frame;
    frame.pts = pts;
    for (auto& m : impl_->ptsMap) {
        if (m.first == impl_->pkt->pts) frame.pts = m.second;
    }
    frame.keyFrame = (impl_->pkt->flags & AV_PKT_FLAG_KEY) != 0 || config_.codec == VideoCodec::kJpeg;
    if (config_.codec == VideoCodec::kJpeg) {
        EncodedPack pack;
        pack.data.assign(impl_->pkt->data, impl_->pkt->data + impl_->pkt->size);
        impl_->lastJpeg = pack.data;
        impl_->lastQuality = config_.jpegQuality;
        frame.packs.push_back(std::move(pack));
    } else {
        frame.packs = SplitAnnexB(impl_->pkt->data, static_cast<size_t>(impl_->pkt->size),
                                  config_.codec == VideoCodec::kH265);
        if (sequence_ == 0 && config_.codec == VideoCodec::kH264) settings_ = X264Settings(frame.packs);
    }
    av_packet_unref(impl_->pkt);
    frame.sequence = sequence_++;
    *out = std::move(frame);
    *produced = true;
    return 0;
}

std::vector<EncodedPack> SplitAnnexB(const uint8_t* data, size_t length, bool h265) {
    std::vector<EncodedPack> packs;
    std::vector<size_t> starts;  // offsets of start codes
    for (size_t i = 0; i + 3 <= length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            size_t s = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
            starts.push_back(s);
            i += 2;
        }
    }
    if (starts.empty()) {
        if (length > 0) packs.push_back(EncodedPack{std::vector<uint8_t>(data, data + length), 0});
        return packs;
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t begin = k == 0 ? 0 : starts[k];
        size_t end = k + 1 < starts.size() ? starts[k + 1] : length;
        EncodedPack pack;
        pack.data.assign(data + begin, data + end);
        size_t hdr = starts[k];
        while (hdr < end && data[hdr] == 0) ++hdr;
        ++hdr;  // the 0x01
        if (hdr < end) pack.naluType = h265 ? (data[hdr] >> 1) & 0x3f : data[hdr] & 0x1f;
        packs.push_back(std::move(pack));
    }
    return packs;
}

// ---------------------------------------------------------------- test picture

namespace {

struct Yuv {
    uint8_t y, u, v;
};

// 100% colour bars in video range.
constexpr Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

void FillRect(const SemiPlanar& p, int x, int y, int w, int h, Yuv c) {
    x &= ~1;
    y &= ~1;
    int x1 = std::min(p.width, x + w);
    int y1 = std::min(p.height, y + h);
    x = std::max(0, x);
    y = std::max(0, y);
    for (int r = y; r < y1; ++r) std::memset(p.y + static_cast<size_t>(r) * p.yStride + x, c.y, std::max(0, x1 - x));
    for (int r = y / 2; r < (y1 + 1) / 2; ++r) {
        uint8_t* row = p.vu + static_cast<size_t>(r) * p.vuStride;
        for (int cx = x; cx + 1 < x1 + 1 && cx + 1 < p.vuStride; cx += 2) {
            row[cx] = c.v;
            row[cx + 1] = c.u;
        }
    }
}

struct PatternGeometry {
    int barsBottom, blockTop, blockSize, counterTop, counterHeight;
    explicit PatternGeometry(const SemiPlanar& p) {
        barsBottom = (p.height * 5 / 8) & ~1;
        blockSize = std::max(2, (p.height / 8) & ~1);
        blockTop = barsBottom;
        counterTop = (barsBottom + blockSize + 2) & ~1;
        counterHeight = p.height - counterTop;
    }
};

}  // namespace

uint8_t TestPattern::BarLuma(int i) { return kBars[std::clamp(i, 0, 7)].y; }

void TestPattern::Draw(const SemiPlanar& dst, uint32_t frameNumber) const {
    if (!dst.y || dst.width < 16 || dst.height < 16) return;
    PatternGeometry g(dst);
    for (int i = 0; i < 8; ++i) {
        int x0 = dst.width * i / 8;
        int x1 = dst.width * (i + 1) / 8;
        FillRect(dst, x0, 0, x1 - x0 + 1, g.barsBottom, kBars[i]);
    }
    FillRect(dst, 0, g.barsBottom, dst.width, dst.height - g.barsBottom, Yuv{40, 128, 128});
    int travel = std::max(1, dst.width - g.blockSize);
    int bx = static_cast<int>((frameNumber * 8u) % static_cast<uint32_t>(travel));
    FillRect(dst, bx, g.blockTop, g.blockSize, g.blockSize, Yuv{235, 128, 128});
    for (int i = 0; i < kCounterBits; ++i) {
        bool one = (frameNumber >> (kCounterBits - 1 - i)) & 1u;
        int x0 = dst.width * i / kCounterBits;
        int x1 = dst.width * (i + 1) / kCounterBits;
        FillRect(dst, x0, g.counterTop, x1 - x0 + 1, g.counterHeight, one ? Yuv{235, 128, 128} : Yuv{16, 128, 128});
    }
}

int TestPattern::ReadCounter(const SemiPlanar& src) {
    if (!src.y || src.width < 16 || src.height < 16) return -1;
    PatternGeometry g(src);
    if (g.counterHeight < 2) return -1;
    int cy = g.counterTop + g.counterHeight / 2;
    int value = 0;
    for (int i = 0; i < kCounterBits; ++i) {
        int cx = src.width * (2 * i + 1) / (2 * kCounterBits);
        int sum = 0;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                int yy = std::clamp(cy + dy, 0, src.height - 1);
                int xx = std::clamp(cx + dx, 0, src.width - 1);
                sum += src.y[static_cast<size_t>(yy) * src.yStride + xx];
                ++n;
            }
        }
        int avg = sum / n;
        if (avg > 90 && avg < 160) return -1;
        value = (value << 1) | (avg >= 160 ? 1 : 0);
    }
    return value;
}

// ---------------------------------------------------------------- audio

void ToneGenerator::Fill(int16_t* out, size_t samples) {
    const double step = 2.0 * M_PI * freq_ / std::max(1, rate_);
    for (size_t i = 0; i < samples; ++i) {
        out[i] = static_cast<int16_t>(std::lround(amp_ * std::sin(phase_)));
        phase_ += step;
        if (phase_ > 2.0 * M_PI) phase_ -= 2.0 * M_PI;
    }
}

struct AacEncoderEngine::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    int64_t pts = 0;
    ~Impl() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
};

AacEncoderEngine::AacEncoderEngine() = default;
AacEncoderEngine::~AacEncoderEngine() = default;

int AacEncoderEngine::Open(int sampleRate, int channels, int bitRate) {
    QuietCodecLogs();
    Close();
    if (channels < 1 || channels > 2 || sampleRate < 8000 || sampleRate > 96000) return -1;
    const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!enc) return -1;
    auto impl = std::make_unique<Impl>();
    impl->ctx = avcodec_alloc_context3(enc);
    impl->frame = av_frame_alloc();
    impl->pkt = av_packet_alloc();
    if (!impl->ctx || !impl->frame || !impl->pkt) return -1;
    AVCodecContext* c = impl->ctx;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = bitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, sampleRate};
    if (avcodec_open2(c, enc, nullptr) < 0) return -1;
    impl->frame->format = AV_SAMPLE_FMT_FLTP;
    impl->frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    av_channel_layout_copy(&impl->frame->ch_layout, &c->ch_layout);
    impl->frame->sample_rate = sampleRate;
    if (av_frame_get_buffer(impl->frame, 0) < 0) return -1;
    impl_ = std::move(impl);
    channels_ = channels;
    sampleRate_ = sampleRate;
    return 0;
}

void AacEncoderEngine::Close() { impl_.reset(); }

int AacEncoderEngine::Encode(const int16_t* interleaved, std::vector<uint8_t>* out) {
    out->clear();
    if (!impl_ || !interleaved) return -1;
    if (av_frame_make_writable(impl_->frame) < 0) return -1;
    int n = impl_->frame->nb_samples;
    for (int ch = 0; ch < channels_; ++ch) {
        float* plane = reinterpret_cast<float*>(impl_->frame->data[ch]);
        for (int i = 0; i < n; ++i) plane[i] = interleaved[i * channels_ + ch] / 32768.0f;
    }
    impl_->frame->pts = impl_->pts;
    impl_->pts += n;
    if (avcodec_send_frame(impl_->ctx, impl_->frame) < 0) return -1;
    while (avcodec_receive_packet(impl_->ctx, impl_->pkt) == 0) {
        size_t at = out->size();
        out->resize(at + 7 + static_cast<size_t>(impl_->pkt->size));
        WriteAdtsHeader(out->data() + at, sampleRate_, channels_, static_cast<size_t>(impl_->pkt->size));
        std::memcpy(out->data() + at + 7, impl_->pkt->data, static_cast<size_t>(impl_->pkt->size));
        av_packet_unref(impl_->pkt);
    }
    return 0;
}

void WriteAdtsHeader(uint8_t* out, int sampleRate, int channels, size_t payloadLength) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    int index = 4;
    for (int i = 0; i < 13; ++i) {
        if (kRates[i] == sampleRate) index = i;
    }
    size_t frameLength = payloadLength + 7;
    out[0] = 0xFF;
    out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    out[2] = static_cast<uint8_t>((1 << 6) | (index << 2) | ((channels >> 2) & 1));  // AAC LC
    out[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((frameLength >> 11) & 3));
    out[4] = static_cast<uint8_t>((frameLength >> 3) & 0xFF);
    out[5] = static_cast<uint8_t>(((frameLength & 7) << 5) | 0x1F);
    out[6] = 0xFC;
}

void Resampler::Configure(int inRate, int outRate) {
    in_ = inRate;
    out_ = outRate;
    pos_ = 0.0;
    haveLast_ = false;
}

void Resampler::Process(const int16_t* in, size_t count, std::vector<int16_t>* out) {
    out->clear();
    if (count == 0 || in_ <= 0 || out_ <= 0) return;
    if (in_ == out_) {
        out->assign(in, in + count);
        return;
    }
    // Position pos_ runs over the input with the last sample of the
    // previous call at -1, so the stream continues without a seam.
    const double step = static_cast<double>(in_) / out_;
    auto sample = [&](long i) -> double {
        if (i < 0) return haveLast_ ? last_ : in[0];
        return in[std::min<long>(i, static_cast<long>(count) - 1)];
    };
    while (pos_ < static_cast<double>(count) - 1.0 + 1e-9) {
        long i = static_cast<long>(std::floor(pos_));
        double frac = pos_ - i;
        double v = sample(i) * (1.0 - frac) + sample(i + 1) * frac;
        out->push_back(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
        pos_ += step;
    }
    pos_ -= static_cast<double>(count);
    last_ = in[count - 1];
    haveLast_ = true;
}

}  // namespace codec
}  // namespace platform

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOX_CODEC_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BOX_CODEC_ASAN)
// Debian's libx265 keeps a few small allocations past x265_encoder_close;
// they are the library's, not ours, and would fail every sanitizer run
// that encodes H.265.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

