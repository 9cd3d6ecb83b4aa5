#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libpelmora.h"
#include "testing/run_tool.h"

namespace pelmora_test {

struct Frame {
    int type;
    int a, b;  // width/height or rate/channels
    std::vector<unsigned char> data;
    unsigned long long ts;
    unsigned id;
};

// Records every callback; safe to read from another thread.
class Recorder final : public libpelmora_callback_i {
public:
    void on_video(int type, int width, int height, void* data, unsigned size, unsigned long long ts,
                  unsigned id) override {
        Add(video_, type, width, height, data, size, ts, id);
    }
    void on_audio(int type, int samples, int channels, void* data, unsigned size, unsigned long long ts,
                  unsigned id) override {
        Add(audio_, type, samples, channels, data, size, ts, id);
    }
    std::vector<Frame> video() {
        std::lock_guard<std::mutex> lock(mutex_);
        return video_;
    }
    std::vector<Frame> audio() {
        std::lock_guard<std::mutex> lock(mutex_);
        return audio_;
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return video_.size() + audio_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        video_.clear();
        audio_.clear();
    }

private:
    void Add(std::vector<Frame>& to, int type, int a, int b, void* data, unsigned size, unsigned long long ts,
             unsigned id) {
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned char* p = static_cast<const unsigned char*>(data);
        to.push_back(Frame{type, a, b, std::vector<unsigned char>(p, p + size), ts, id});
    }
    std::mutex mutex_;
    std::vector<Frame> video_, audio_;
};

struct RtpOptions {
    int pt = 96;
    uint16_t seq = 0;
    uint32_t ts = 0;
    bool marker = false;
    int csrc = 0;
    int ext_words = -1;  // -1: no extension
    int padding = 0;
    int channel = 0;
};

// One interleaved frame: '$', channel, length, RTP header, payload.
inline std::vector<unsigned char> Interleaved(const std::vector<unsigned char>& payload, const RtpOptions& o) {
    std::vector<unsigned char> rtp;
    rtp.push_back((unsigned char)(0x80 | (o.padding ? 0x20 : 0) | (o.ext_words >= 0 ? 0x10 : 0) | o.csrc));
    rtp.push_back((unsigned char)((o.marker ? 0x80 : 0) | o.pt));
    rtp.push_back((unsigned char)(o.seq >> 8));
    rtp.push_back((unsigned char)o.seq);
    for (int i = 3; i >= 0; --i) rtp.push_back((unsigned char)(o.ts >> (8 * i)));
    for (int i = 0; i < 4; ++i) rtp.push_back((unsigned char)(0x11 * (i + 1)));  // SSRC
    for (int i = 0; i < o.csrc * 4; ++i) rtp.push_back(0xCC);
    if (o.ext_words >= 0) {
        rtp.push_back(0xBE);
        rtp.push_back(0xDE);
        rtp.push_back((unsigned char)(o.ext_words >> 8));
        rtp.push_back((unsigned char)o.ext_words);
        for (int i = 0; i < o.ext_words * 4; ++i) rtp.push_back(0xEE);
    }
    rtp.insert(rtp.end(), payload.begin(), payload.end());
    for (int i = 0; i < o.padding; ++i) rtp.push_back(i + 1 == o.padding ? (unsigned char)o.padding : 0);
    std::vector<unsigned char> out = {'$', (unsigned char)o.channel, (unsigned char)(rtp.size() >> 8),
                                      (unsigned char)rtp.size()};
    out.insert(out.end(), rtp.begin(), rtp.end());
    return out;
}

inline std::vector<unsigned char> Cat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline const std::vector<unsigned char> kSc = {0, 0, 0, 1};

// Writes fields most significant bit first, for parameter sets made in a test.
class BitWriter {
public:
    BitWriter& Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= (unsigned char)(0x80 >> (used_ % 8));
            ++used_;
        }
        return *this;
    }
    BitWriter& Ue(uint32_t value) {
        uint64_t v = uint64_t(value) + 1;
        int len = 0;
        while ((v >> len) > 1) ++len;
        Put(0, len);
        return Put(uint32_t(v), len + 1);
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    int used_ = 0;
};

inline bool ToolExists(const char* path) { return access(path, X_OK) == 0; }

// The NAL units of an Annex B byte stream, without their start codes.
inline std::vector<std::vector<unsigned char>> SplitAnnexB(const std::vector<unsigned char>& s) {
    std::vector<std::vector<unsigned char>> units;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && s[end - 1] == 0) --end;  // a 4-byte start code's leading zero
                units.emplace_back(s.begin() + long(start), s.begin() + long(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < s.size()) units.emplace_back(s.begin() + long(start), s.end());
    return units;
}

}  // namespace pelmora_test
