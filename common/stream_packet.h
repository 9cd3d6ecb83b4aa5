#pragma once

// Stream packets: the UDP form in which the boxes carry encoded access units
// and raw audio frames to each other. Each datagram is a 16-byte header and
// at most 1300 bytes of the unit:
//
//   0-1   'V','N'
//   2     frame number of the stream, mod 256
//   3-4   packets of this unit, little-endian
//   5-6   index of this packet within the unit, little-endian, from 0
//   7     frame-clock id
//   8     flags (video: bit 0 key frame, bit 1 H.265, 4 JPEG; audio: 0)
//   9     frame rate (audio: 0)
//   10-11 width, or the audio sample rate, little-endian
//   12-13 height (audio: 0), little-endian
//   14    encoder channel (audio: 2)
//   15    'V' video, 'A' audio
//
// Every writer (the processor's encode mode, the encoder's video and audio
// senders) builds its packets here, so the layout lives in one place.

#include <cstddef>
#include <cstdint>
#include <cstring>

class UDPSocket;

constexpr size_t kStreamPacketHeaderBytes = 16;
constexpr size_t kStreamPacketPayloadBytes = 1300;
constexpr size_t kStreamPacketBytes = kStreamPacketHeaderBytes + kStreamPacketPayloadBytes;
// Packet count and index are 16-bit fields.
constexpr size_t kStreamPacketMaxCount = 0xFFFF;
// Flags of header byte 8.
constexpr uint8_t kStreamFlagKeyFrame = 0x01;
constexpr uint8_t kStreamFlagH265 = 0x02;
constexpr uint8_t kStreamFlagJpeg = 0x04;

// What the header of every packet of one unit carries besides count and index.
struct StreamPacketInfo {
    uint8_t frameCounter = 0;  // byte 2
    uint8_t frameId = 0;       // byte 7
    uint8_t flags = 0;         // byte 8
    uint8_t frameRate = 0;     // byte 9
    uint16_t width = 0;        // bytes 10-11 (audio: sample rate)
    uint16_t height = 0;       // bytes 12-13
    char kind = 'V';           // byte 15
    uint8_t channel = 0;       // byte 14
};

// Packets of a unit of n bytes: n / 1300 rounded up.
inline size_t StreamPacketCount(size_t length) {
    return (length + kStreamPacketPayloadBytes - 1) / kStreamPacketPayloadBytes;
}

void FillStreamPacketHeader(uint8_t* header, const StreamPacketInfo& info, uint16_t count, uint16_t index);

// Key frame: the byte after the unit's leading 4-byte start code opens an
// H.264 sequence parameter set (0x67) or an H.265 video parameter set (0x40).
bool StreamUnitIsKeyFrame(const uint8_t* data, size_t length);

// Cuts one unit into packets. The header is built once per unit; each
// packet only changes its index and takes its piece of the unit.
class StreamPacketCutter {
public:
    // False, with no packets, for an empty unit or one too long to number.
    bool Start(const StreamPacketInfo& info, const uint8_t* data, size_t length);
    size_t count() const { return count_; }
    // Builds packet `index` (below count()) and returns its size in bytes;
    // the packet is at packet() until the next Build.
    size_t Build(size_t index);
    const uint8_t* packet() const { return packet_; }
    // For senders that gather header and piece without copying: writes the
    // header of packet `index` to `header` (16 bytes), points *piece at its
    // bytes in the unit and returns their number.
    size_t Piece(size_t index, uint8_t* header, const uint8_t** piece) const;

private:
    uint8_t packet_[kStreamPacketBytes] = {};
    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    size_t count_ = 0;
};

// Sends the unit's packets back to back to address:port; returns the
// packets sent (0 for an empty or unnumberable unit).
int SendStreamPackets(UDPSocket* socket, const char* address, unsigned port, const uint8_t* data, size_t length,
                      const StreamPacketInfo& info);

// Copies the packs of one encoded frame (each from its data offset to its
// end) one after the other into buffer. False, with *length 0 and nothing
// copied, when they do not fit: a unit is sent whole or not at all.
// Works on the platform's stream record (pstPack, u32PackCount; each pack
// pu8Addr, u32Len, u32Offset).
template <class Stream>
bool ConcatStreamPacks(const Stream& stream, uint8_t* buffer, size_t capacity, size_t* length) {
    if (length == nullptr) return false;
    *length = 0;
    size_t total = 0;
    for (unsigned i = 0; i < stream.u32PackCount; ++i) {
        const auto& p = stream.pstPack[i];
        if (p.u32Offset > p.u32Len || p.pu8Addr == nullptr) continue;
        total += p.u32Len - p.u32Offset;
    }
    if (total > capacity || (total > 0 && buffer == nullptr)) return false;
    size_t at = 0;
    for (unsigned i = 0; i < stream.u32PackCount; ++i) {
        const auto& p = stream.pstPack[i];
        if (p.u32Offset > p.u32Len || p.pu8Addr == nullptr) continue;
        memcpy(buffer + at, p.pu8Addr + p.u32Offset, p.u32Len - p.u32Offset);
        at += p.u32Len - p.u32Offset;
    }
    *length = at;
    return true;
}
