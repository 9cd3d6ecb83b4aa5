// Writes what the stand-in monitor shows as an image file.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <cstdio>
#include <memory>
#include <vector>

#include "box_root.h"
#include "monitor.h"
#include "mpp_pixels.h"

namespace platform {

namespace {

std::vector<uint8_t> ToRgb(const Screen& s) {
    std::vector<uint8_t> rgb(static_cast<size_t>(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * s.width + x) * 3];
            mpp::YuvToRgb(s.Y(x, y), s.U(x, y), s.V(x, y), p, p + 1, p + 2);
        }
    return rgb;
}

bool EncodePng(const Screen& s, const std::vector<uint8_t>& rgb, std::vector<uint8_t>* out) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return false;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                   [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!ctx) return false;
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    ctx->time_base = AVRational{1, 25};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!frame || !pkt) return false;
    frame->width = s.width;
    frame->height = s.height;
    frame->format = AV_PIX_FMT_RGB24;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    for (int y = 0; y < s.height; ++y)
        std::copy(rgb.begin() + static_cast<size_t>(y) * s.width * 3, rgb.begin() + static_cast<size_t>(y + 1) * s.width * 3,
                  frame->data[0] + static_cast<size_t>(y) * frame->linesize[0]);
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0) return false;
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
        out->insert(out->end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt.get());
    }
    return !out->empty();
}

}  // namespace

int WriteScreenFile(const Screen& screen, const std::string& boxPath) {
    if (screen.width <= 0 || screen.height <= 0) return -1;
    std::vector<uint8_t> rgb = ToRgb(screen);
    std::vector<uint8_t> bytes;
    bool ppm = boxPath.size() > 4 && boxPath.compare(boxPath.size() - 4, 4, ".ppm") == 0;
    if (ppm) {
        char head[64];
        int n = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", screen.width, screen.height);
        bytes.assign(head, head + n);
        bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    } else if (!EncodePng(screen, rgb, &bytes)) {
        return -1;
    }
    size_t slash = boxPath.rfind('/');
    if (slash != std::string::npos && slash > 0) box::MakeBoxDirs(boxPath.substr(0, slash));
    std::string host = box::HostPath(boxPath);
    std::string tmp = host + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return -1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    // Whole files only: a viewer never catches a half-written picture.
    if (!ok || std::rename(tmp.c_str(), host.c_str()) != 0) {
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}

}  // namespace platform
