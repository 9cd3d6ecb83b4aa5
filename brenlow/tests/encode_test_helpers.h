#pragma once

// Helpers of the tests that bring the engine up in encode mode on the
// software platform: a clock that lets start-up pauses pass at once, the
// encoder record of a stream, little-endian fields of the packets, and the
// reassembly of snapshot datagrams ({count, index} + data) into a picture.

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "box_clock.h"
#include "media/himpp_master.h"

namespace encode_test {

using Bytes = std::vector<unsigned char>;

// Real time, but the engine's start-up pauses (seconds) pass in a moment.
class QuickClock : public box::Clock {
public:
    int64_t NowMs() override { return box::SystemClock().NowMs(); }
    void SleepMs(int64_t ms) override { box::SystemClock().SleepMs(std::min<int64_t>(ms, 20)); }
};

inline VENC_INFO_S Info(int payload, int dw, int dh, int rate) {
    VENC_INFO_S s{};
    s.s32PayloadType = payload;
    s.s32RcMode = 0;
    s.s32SrcWidth = 1920;
    s.s32SrcHeight = 1080;
    s.s32DstWidth = dw;
    s.s32DstHeight = dh;
    s.s32Profile = 2;
    s.s32Gop = 10;
    s.s32BitRate = 2000;
    // The stand-in capture runs at 60 Hz: the encoders keep `rate` of them.
    s.s32SrcFrmRate = 60;
    s.s32DstFrmRate = rate;
    s.s32SameInput = 0;
    return s;
}

inline uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

inline uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Collects snapshot datagrams; a piece with index 0 starts a new picture.
class PictureAssembler {
public:
    // True (and the whole picture in *picture) once every piece is in.
    bool Add(const Bytes& datagram, Bytes* picture) {
        if (datagram.size() < 8) return false;
        const uint32_t count = Le32(datagram, 0), index = Le32(datagram, 4);
        if (index == 0) pieces_.clear();
        pieces_[index] = Bytes(datagram.begin() + 8, datagram.end());
        if (pieces_.size() != count || pieces_.rbegin()->first != count - 1) return false;
        picture->clear();
        for (auto& p : pieces_) picture->insert(picture->end(), p.second.begin(), p.second.end());
        return true;
    }

private:
    std::map<uint32_t, Bytes> pieces_;
};

}  // namespace encode_test
