#include "kvm_pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <memory>

#include "mpp_pixels.h"

namespace platform {

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kListW = 220;
constexpr int kS = kW - kListW;
constexpr int kPerLine = 21;
constexpr int kPerPicture = 147;
constexpr int kSmallW = 12;
constexpr int kSmallH = 24;
constexpr int kBigW = 32;
constexpr int kBigH = 58;
constexpr int kBigBand = 174;
constexpr int kSpinnerX = 1100;
constexpr int kSpinnerSize = 186;

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kItemBack{32, 56, 100};
constexpr Rgb kItemText{255, 255, 255};
constexpr Rgb kSelBack{255, 192, 0};
constexpr Rgb kSelText{0, 0, 0};
constexpr Rgb kPictureBack{24, 24, 24};

// An RGB canvas; converted to the platform's YUV at the end.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int width, int height, Rgb c) : w(width), h(height), px(static_cast<size_t>(width) * height * 3) {
        Fill(0, 0, width, height, c);
    }
    void Put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    Rgb Get(int x, int y) const {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    }
    void Fill(int x, int y, int fw, int fh, Rgb c) {
        for (int j = y; j < y + fh; ++j)
            for (int i = x; i < x + fw; ++i) Put(i, j, c);
    }
};

Rgb Mix(Rgb a, Rgb b, int cover) {
    auto m = [cover](int x, int y) { return static_cast<uint8_t>((x * (255 - cover) + y * cover) / 255); };
    return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Text in one box: glyphs rendered at `px` pixels, laid from `x` along the
// baseline, cut at the box. Without a font nothing is written.
class Pen {
public:
    explicit Pen(const std::string& font) {
        if (FT_Init_FreeType(&lib_) != 0) return;
        if (FT_New_Face(lib_, font.c_str(), 0, &face_) != 0) face_ = nullptr;
    }
    ~Pen() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

    // Writes `text` into box {bx, by, bw, bh}: left-aligned from bx + pad,
    // or centred; each glyph advanced by `advance` when non-zero.
    void Write(Canvas& c, const std::string& text, int bx, int by, int bw, int bh, int px, Rgb fg, bool centre,
               int advance = 0) {
        if (!face_) return;
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px));
        int width = 0;
        for (unsigned char ch : text) {
            if (FT_Load_Char(face_, ch, FT_LOAD_DEFAULT) != 0) continue;
            width += advance ? advance : static_cast<int>(face_->glyph->advance.x >> 6);
        }
        int pen = centre ? bx + (bw - width) / 2 : bx + 3;
        const int ascender = static_cast<int>(face_->size->metrics.ascender >> 6);
        const int descender = static_cast<int>(-(face_->size->metrics.descender >> 6));
        const int baseline = by + (bh - (ascender + descender)) / 2 + ascender;
        for (unsigned char ch : text) {
            if (FT_Load_Char(face_, ch, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face_->glyph;
            const int step = advance ? advance : static_cast<int>(g->advance.x >> 6);
            const int gx = pen + g->bitmap_left + (advance ? (advance - static_cast<int>(g->advance.x >> 6)) / 2 : 0);
            const int gy = baseline - g->bitmap_top;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned k = 0; k < g->bitmap.width; ++k) {
                    const int x = gx + static_cast<int>(k), y = gy + static_cast<int>(r);
                    if (x < bx || y < by || x >= bx + bw || y >= by + bh || x >= c.w || y >= c.h) continue;
                    const int cover = g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + k];
                    c.Put(x, y, Mix(c.Get(x, y), fg, cover));
                }
            pen += step;
        }
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

Screen ToScreen(const Canvas& c) {
    Screen s;
    s.width = c.w;
    s.height = c.h;
    s.luma.resize(static_cast<size_t>(c.w) * c.h);
    s.chroma.resize(static_cast<size_t>(c.w) * (c.h / 2));
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            Rgb p = c.Get(x, y);
            mpp::Yuv v = mpp::RgbToYuv(p.r, p.g, p.b);
            s.luma[static_cast<size_t>(y) * c.w + x] = v.y;
            if ((y & 1) == 0 && (x & 1) == 0) {
                uint8_t* q = &s.chroma[static_cast<size_t>(y / 2) * c.w + x];
                q[0] = v.v;
                q[1] = v.u;
            }
        }
    return s;
}

// The small glyph rows: row 0 normal, row 1 highlighted.
void GlyphRows(Canvas& c, Pen& pen) {
    c.Fill(0, 0, 96 * kSmallW + 32, kSmallH, kItemBack);
    c.Fill(0, kSmallH, 96 * kSmallW + 32, kSmallH, kSelBack);
    for (int code = 33; code <= 126; ++code) {
        const std::string ch(1, static_cast<char>(code));
        const int x = (code - 32) * kSmallW;
        pen.Write(c, ch, x, 0, kSmallW, kSmallH, 18, kItemText, true, kSmallW);
        pen.Write(c, ch, x, kSmallH, kSmallW, kSmallH, 18, kSelText, true, kSmallW);
    }
}

void ItemCells(Canvas& c, Pen& pen, int index, const std::vector<std::string>& items) {
    for (int r = 0; r < kPerPicture; ++r) {
        const size_t n = static_cast<size_t>(index) * kPerPicture + static_cast<size_t>(r);
        if (n >= items.size()) break;
        const int x = kListW * (r / kPerLine);
        const int y = 48 * (r % kPerLine + 1);
        c.Fill(x, y, kListW, 24, kItemBack);
        pen.Write(c, items[n], x, y, kListW, 24, 15, kItemText, false);
        c.Fill(x, y + 24, kListW, 24, kSelBack);
        pen.Write(c, items[n], x, y + 24, kListW, 24, 15, kSelText, false);
    }
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

const std::vector<SpriteColour>& SeatListSprites() {
    // Larger sprites first: the smaller ones the menu reuses lie on them.
    static const std::vector<SpriteColour> sprites = {
        {"wall buttons", kW - 200, kH - 42, 200, 40, 70, 110, 180},
        {"wall buttons active", kW - 200, kH - 82, 200, 40, 230, 170, 40},
        {"mark toolbar", kW - 64, kH - 350, 64, 268, 50, 50, 50},
        {"mark widths", kW - 128, kH - 338, 32, 160, 255, 255, 255},
        {"mark colours", kW - 96, kH - 338, 32, 256, 255, 60, 60},
        {"login caption", kS, 0, kListW, 24, 40, 90, 160},
        {"login error", kS, 24, kListW, 24, 200, 40, 40},
        {"list closed", kS - 32, 0, 32, 24, 0, 200, 200},
        {"list open", kS - 64, 0, 32, 24, 200, 0, 200},
        {"later tiles", kS - 64, 24, 32, 24, 0, 120, 255},
        {"earlier tiles", kS - 32, 24, 32, 24, 255, 120, 0},
        {"close", kS - 32, 48, 32, 24, 220, 0, 0},
        {"option off", kS - 32, 72, 32, 24, 90, 90, 90},
        {"option on", kS - 32, 96, 32, 24, 0, 220, 0},
        {"push entry", kS, 48, kListW, 24, 60, 60, 180},
        {"application", kS, 72, kListW, 24, 60, 140, 60},
        {"incoming call", kS, 96, kListW, 24, 140, 60, 140},
        {"application 1", kS, 120, kListW, 24, 60, 140, 140},
        {"push refused", kS, 144, kListW, 24, 160, 80, 40},
        {"push waiting", kS, 168, kListW, 24, 120, 120, 40},
        {"push state 3", kS, 192, kListW, 24, 40, 120, 120},
        {"call talking", kS, 216, 128, 24, 20, 160, 20},
        {"call type 3", kS, 240, kListW, 24, 100, 30, 100},
        {"button 120", kS - 60, 120, 60, 32, 0, 150, 0},
        {"button 152", kS - 60, 152, 60, 32, 150, 0, 0},
        {"button 184", kS - 60, 184, 60, 32, 150, 150, 0},
        {"button 216", kS - 60, 216, 60, 32, 0, 150, 150},
        {"button 248", kS - 60, 248, 60, 32, 150, 0, 150},
        {"scene off", kW - 64, kH - 114, 32, 32, 255, 255, 0},
        {"scene edit", kW - 128, kH - 114, 32, 32, 255, 128, 0},
        {"scene add", kW - 160, kH - 114, 32, 32, 0, 255, 128},
        {"scene clear", kW - 36, kH - 38, 32, 32, 128, 0, 255},
        {"scene clear 2", kW - 36, kH - 78, 32, 32, 255, 0, 128},
        {"mark fill off", kW - 128, kH - 146, 32, 32, 180, 180, 180},
        {"mark fill on", kW - 64, kH - 146, 32, 32, 120, 200, 120},
    };
    return sprites;
}

std::vector<std::string> SeatListItems(const std::string& kvmTxt) {
    std::vector<std::string> groups, sources, multis, walls, seats;
    std::string section;
    std::string uuid;
    bool inDock = false;
    size_t pos = 0;
    while (pos < kvmTxt.size()) {
        size_t end = kvmTxt.find('\n', pos);
        if (end == std::string::npos) end = kvmTxt.size();
        std::string line = kvmTxt.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Trim(line);
        if (line.empty()) continue;
        if (line[0] == '}') {
            if (inDock) {
                inDock = false;
                continue;
            }
            if (section == "SignalGroup{") groups.push_back("Group " + std::to_string(groups.size() + 1));
            if (section == "KVM{") seats.push_back("Seat " + std::to_string(seats.size() + 1));
            if (section == "Panel{") walls.push_back("Wall " + (uuid.empty() ? std::to_string(walls.size() + 1) : uuid));
            section.clear();
            continue;
        }
        if (line == "Dock{") {
            inDock = true;
            continue;
        }
        if (line.back() == '{') {
            section = line;
            uuid.clear();
            continue;
        }
        if (section == "InNodes{")
            sources.push_back(line.substr(0, line.find(',')));
        else if (section == "MultiInNodes{")
            multis.push_back("Multi " + std::to_string(multis.size() + 1));
        else if (section == "Panel{" && line.compare(0, 5, "UUID=") == 0)
            uuid = line.substr(5);
    }
    std::vector<std::string> items;
    for (auto* list : {&groups, &sources, &multis, &walls, &seats}) items.insert(items.end(), list->begin(), list->end());
    return items;
}

int SeatListPictureCount(size_t items) {
    int n = static_cast<int>((items + kPerPicture - 1) / kPerPicture);
    return n < 1 ? 1 : (n > 4 ? 4 : n);
}

Screen DrawSeatListPicture(int index, const std::vector<std::string>& items, const std::string& fontPath) {
    Canvas c(kW, kH, kPictureBack);
    Pen pen(fontPath);
    if (index == 0) {
        GlyphRows(c, pen);
        for (const SpriteColour& s : SeatListSprites()) c.Fill(s.x, s.y, s.w, s.h, Rgb{s.r, s.g, s.b});
        pen.Write(c, "User login", kS, 0, kListW, 24, 15, kItemText, true);
        pen.Write(c, "Wrong name or password", kS, 24, kListW, 24, 13, kItemText, true);
    }
    ItemCells(c, pen, index, items);
    return ToScreen(c);
}

Screen DrawBackgroundPicture() {
    Canvas c(kW, kH, Rgb{48, 52, 64});
    return ToScreen(c);
}

Screen DrawGlyphPicture(const std::string& fontPath) {
    Canvas c(kW, kH, Rgb{0, 0, 0});
    Pen pen(fontPath);
    const Rgb bands[] = {{255, 255, 255}, {255, 255, 0}, {255, 64, 64}, {64, 255, 64}, {64, 200, 255}, {255, 160, 0}};
    for (int b = 0; b < 6; ++b)
        for (int code = 33; code <= 126; ++code) {
            int gx, gy;
            if (code <= 64) {
                gx = (code - 32) * kBigW;
                gy = kBigBand * b;
            } else if (code <= 96) {
                gx = (code - 65) * kBigW;
                gy = kBigBand * b + kBigH;
            } else {
                gx = (code - 97) * kBigW;
                gy = kBigBand * b + 2 * kBigH;
            }
            pen.Write(c, std::string(1, static_cast<char>(code)), gx, gy, kBigW, kBigH, 44, bands[b], true, kBigW);
        }
    // Spinner: eight dots on a ring, phase d lights dot d.
    for (int d = 0; d < 8; ++d) {
        const int cx = kSpinnerX + (d % 4) * kSpinnerSize + kSpinnerSize / 2;
        const int cy = (d / 4) * kSpinnerSize + kSpinnerSize / 2;
        static const int ring[8][2] = {{0, -60}, {42, -42}, {60, 0}, {42, 42}, {0, 60}, {-42, 42}, {-60, 0}, {-42, -42}};
        for (int k = 0; k < 8; ++k) {
            const Rgb col = k == d ? Rgb{255, 255, 255} : Rgb{90, 90, 90};
            c.Fill(cx + ring[k][0] - 12, cy + ring[k][1] - 12, 24, 24, col);
        }
    }
    return ToScreen(c);
}

int WriteJpegFile(const Screen& s, const std::string& hostPath) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return -1;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                   [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!ctx) return -1;
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->color_range = AVCOL_RANGE_JPEG;
    ctx->time_base = AVRational{1, 25};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;  // sharp edges for the glyph rows
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return -1;
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!frame || !pkt) return -1;
    frame->width = s.width;
    frame->height = s.height;
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->quality = ctx->global_quality;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return -1;
    for (int y = 0; y < s.height; ++y)
        std::memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], &s.luma[static_cast<size_t>(y) * s.width],
                    static_cast<size_t>(s.width));
    for (int y = 0; y < s.height / 2; ++y)
        for (int x = 0; x < s.width / 2; ++x) {
            const uint8_t* q = &s.chroma[static_cast<size_t>(y) * s.width + 2 * x];
            frame->data[2][static_cast<size_t>(y) * frame->linesize[2] + x] = q[0];
            frame->data[1][static_cast<size_t>(y) * frame->linesize[1] + x] = q[1];
        }
    std::vector<uint8_t> out;
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0) return -1;
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
        out.insert(out.end(), pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt.get());
    }
    if (out.empty()) return -1;
    FILE* f = std::fopen(hostPath.c_str(), "wb");
    if (!f) return -1;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

int WriteRawYuvFile(const Screen& s, const std::string& hostPath) {
    FILE* f = std::fopen(hostPath.c_str(), "wb");
    if (!f) return -1;
    bool ok = std::fwrite(s.luma.data(), 1, s.luma.size(), f) == s.luma.size();
    ok = ok && std::fwrite(s.chroma.data(), 1, s.chroma.size(), f) == s.chroma.size();
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

int WriteSeatPictures(const std::string& kvmTxt, const std::string& hostDir, const std::string& fontPath) {
    const std::vector<std::string> items = SeatListItems(kvmTxt);
    const int n = SeatListPictureCount(items.size());
    for (int i = 0; i < n; ++i) {
        const std::string name = i == 0 ? "kvm_list.jpg" : "kvm_list_" + std::to_string(i) + ".jpg";
        if (WriteJpegFile(DrawSeatListPicture(i, items, fontPath), hostDir + "/" + name) != 0) return -1;
    }
    if (WriteJpegFile(DrawBackgroundPicture(), hostDir + "/bk.jpg") != 0) return -1;
    return WriteRawYuvFile(DrawGlyphPicture(fontPath), hostDir + "/char_32x58.yuv");
}

}  // namespace platform
