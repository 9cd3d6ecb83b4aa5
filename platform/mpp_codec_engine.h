#pragma once

// Codec engines behind the software media platform: plain classes over
// libavcodec/libswscale that know nothing of the platform's records. The
// decoder, encoder, capture and audio modules wrap them.
//
// Pictures are semi-planar YUV 4:2:0 with the chroma pairs in V, U order,
// which is what every module of the platform passes around.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct SwsContext;

namespace platform {
namespace codec {

enum class VideoCodec { kH264, kH265, kJpeg };

inline int AlignUp(int value, int align) { return (value + align - 1) / align * align; }

// A picture in the platform's layout (luma plane, then interleaved V/U).
struct SemiPlanar {
    uint8_t* y = nullptr;
    uint8_t* vu = nullptr;
    int yStride = 0;
    int vuStride = 0;
    int width = 0;
    int height = 0;
};

// A picture that owns its memory (strides rounded up to 16).
class OwnedPicture {
public:
    OwnedPicture() = default;
    OwnedPicture(int width, int height) { Resize(width, height); }
    // A new size gives a cleared picture; the same size keeps the pixels.
    void Resize(int width, int height);
    SemiPlanar View();
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return data_.empty(); }

private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<uint8_t> data_;
};

// Copies a picture region, both in the platform layout.
void CopyPicture(const SemiPlanar& src, const SemiPlanar& dst);
// Fills a whole picture with one colour given as Y, U, V.
void FillPicture(const SemiPlanar& dst, uint8_t y, uint8_t u, uint8_t v);
// Whether src holds the same pixels as the copy in `kept` (of keptWidth x
// keptHeight); the copy then becomes src. A still input found here spares
// the work done on it before. `changedEnd`, when given, gets one past the
// last picture row that differed (0 when none; the height when the copy
// was of another size).
bool SameAsKept(const SemiPlanar& src, std::vector<uint8_t>* kept, int* keptWidth, int* keptHeight,
                int* changedEnd = nullptr);
// Scales src into the whole of dst (bilinear).
bool ScalePicture(const SemiPlanar& src, const SemiPlanar& dst);
// As ScalePicture, for the output rows that src's first `rows` rows give
// alone; the other rows of dst keep what they hold. With dst holding the
// scaled previous picture and every changed row of src above
// rows - ScaleReach(src height, dst height), dst becomes what ScalePicture
// gives.
bool ScalePictureTop(const SemiPlanar& src, const SemiPlanar& dst, int rows);
int ScaleReach(int srcHeight, int dstHeight);
// The calling thread's libswscale scaler for these sizes, pixel formats and
// flags (libswscale's values), set up on first use and kept while the
// thread goes on scaling the same few pairs; nullptr when libswscale refuses
// them. One thread often scales several pairs in turn (the capture thread
// feeds encoders of several sizes), and setting a scaler up costs far more
// than scaling a picture with it.
SwsContext* ThreadScaler(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat, int flags);
// Scalers set up in this process so far.
uint64_t ScalerSetups();
// Mirrors (left-right) and/or flips (top-bottom) a picture in place.
void MirrorFlipPicture(const SemiPlanar& pic, bool mirror, bool flip);

struct ConverterState;

// Decodes H.264, H.265 or JPEG into pictures that keep the time stamp they
// were sent with. Bad input gives an error code, never a crash.
class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    int Open(VideoCodec codec);
    void Close();
    bool IsOpen() const;
    VideoCodec codec() const { return codec_; }

    // One chunk of the elementary stream. With wholeFrame the chunk is one
    // complete access unit (or one JPEG picture) and decodes at once;
    // otherwise the chunk may be any piece of the stream and is split into
    // access units first. Returns 0, or a negative value when the data
    // could not be decoded (the pictures decoded so far stay queued).
    int Send(const uint8_t* data, size_t length, int64_t pts, bool wholeFrame, bool endOfStream);

    size_t PendingPictures() const;
    // Size of the oldest queued picture; false when none.
    bool PeekSize(int* width, int* height) const;
    // Converts the oldest queued picture into dst (which must be at least
    // the picture's size) and drops it from the queue.
    bool TakePicture(const SemiPlanar& dst, int64_t* pts);
    void DropPicture();
    void Reset();

    // Pictures decoded and dropped because the caller's queue was full, or
    // stream pieces the decoder refused.
    uint64_t errorCount() const { return errors_; }

private:
    int DecodePacket(const uint8_t* data, size_t length, int64_t pts);
    void Drain();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    VideoCodec codec_ = VideoCodec::kH264;
    uint64_t errors_ = 0;
};

enum class RateControl { kCbr, kVbr, kFixQp };

struct EncoderConfig {
    VideoCodec codec = VideoCodec::kH264;
    int width = 0;
    int height = 0;
    int frameRate = 30;  // frames per second of the encoded stream
    int gop = 30;
    int bitRateKbps = 2000;
    RateControl rc = RateControl::kCbr;
    int minQp = 10;
    int maxQp = 51;
    int iQp = 20;
    int pQp = 23;
    int profile = 2;      // H.264: 0 baseline, 1 main, 2 high
    int jpegQuality = 90; // 1..99
    int threads = 1;
};

// One NAL unit (H.264/H.265, start code included) or one whole JPEG.
struct EncodedPack {
    std::vector<uint8_t> data;
    int naluType = 0;
};

struct EncodedFrame {
    std::vector<EncodedPack> packs;
    int64_t pts = 0;
    bool keyFrame = false;
    uint32_t sequence = 0;
};

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    int Open(const EncoderConfig& config);
    void Close();
    bool IsOpen() const;
    const EncoderConfig& config() const { return config_; }

    // Encodes one picture (scaled to the configured size when it differs).
    // The next picture becomes an instant key frame after RequestKeyFrame.
    int Encode(const SemiPlanar& src, int64_t pts, EncodedFrame* out, bool* produced);
    void RequestKeyFrame() { forceKey_ = true; }
    // JPEG only: takes effect from the next picture.
    void SetJpegQuality(int quality);
    // libx264's own account of its settings, as it writes it into the first
    // picture it codes; empty before that and for the other codecs.
    const std::string& settings() const { return settings_; }

private:
    // JPEG: whether the picture just converted is the one coded last (and
    // keeps it for the next call).
    bool SameAsLastJpeg();
    bool SameSourceAsLastJpeg(const SemiPlanar& src);
    void ReuseLastJpeg(int64_t pts, EncodedFrame* out);
    // Wraps src for the encoder without a copy.
    bool GiveFrame(const SemiPlanar& src);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    EncoderConfig config_;
    bool forceKey_ = false;
    uint32_t sequence_ = 0;
    std::string settings_;
};

// Splits an Annex-B byte stream into NAL units (start codes kept).
std::vector<EncodedPack> SplitAnnexB(const uint8_t* data, size_t length, bool h265);

// The moving test picture of the capture devices: colour bars, a block
// that moves one step per frame, and the frame counter as 16 black/white
// cells along the bottom edge, with optional mirror and flip.
class TestPattern {
public:
    static constexpr int kCounterBits = 16;
    void Draw(const SemiPlanar& dst, uint32_t frameNumber) const;
    // Reads the counter back from a picture drawn by Draw (after coding
    // losses); -1 when the cells cannot be told apart.
    static int ReadCounter(const SemiPlanar& src);
    // Luma of bar i (0..7) as drawn.
    static uint8_t BarLuma(int i);
};

// A sine tone of 16-bit samples.
class ToneGenerator {
public:
    ToneGenerator(int sampleRate = 48000, double frequency = 1000.0, int amplitude = 8000)
        : rate_(sampleRate), freq_(frequency), amp_(amplitude) {}
    void Fill(int16_t* out, size_t samples);
    void SetFrequency(double frequency) { freq_ = frequency; }

private:
    int rate_;
    double freq_;
    int amp_;
    double phase_ = 0.0;
};

// AAC-LC over libavcodec; output frames carry ADTS headers.
class AacEncoderEngine {
public:
    AacEncoderEngine();
    ~AacEncoderEngine();
    AacEncoderEngine(const AacEncoderEngine&) = delete;
    AacEncoderEngine& operator=(const AacEncoderEngine&) = delete;

    int Open(int sampleRate, int channels, int bitRate);
    void Close();
    int frameSamples() const { return 1024; }
    // Interleaved input of frameSamples() samples per channel. out receives
    // zero or more ADTS frames (the encoder's start-up delay gives none).
    int Encode(const int16_t* interleaved, std::vector<uint8_t>* out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int channels_ = 0;
    int sampleRate_ = 0;
};

// Writes the 7-byte ADTS header of one AAC-LC frame.
void WriteAdtsHeader(uint8_t* out, int sampleRate, int channels, size_t payloadLength);

// Linear resampler for 16-bit mono streams (the audio output's resampling).
class Resampler {
public:
    void Configure(int inRate, int outRate);
    void Process(const int16_t* in, size_t count, std::vector<int16_t>* out);
    int inRate() const { return in_; }
    int outRate() const { return out_; }

private:
    int in_ = 0;
    int out_ = 0;
    double pos_ = 0.0;
    int16_t last_ = 0;
    bool haveLast_ = false;
};

}  // namespace codec
}  // namespace platform
