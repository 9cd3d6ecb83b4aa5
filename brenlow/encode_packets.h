#pragma once

// Encode mode's wire formats and the process-wide state its threads share:
// stream packets (16-byte header beginning 'V','N' and at most 1300 payload
// bytes, for video access units and captured PCM), snapshot datagrams
// (8-byte {count, index} header and at most 1200 JPEG bytes), the last
// captured audio levels and the current HDMI input format.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "hi_comm_venc.h"
#include "himpp_types.h"
#include "snap_packets.h"

class UDPSocket;

// ---- stream packets ----

constexpr size_t kStreamPacketHeaderBytes = 16;
constexpr size_t kStreamPacketPayloadBytes = 1300;
constexpr size_t kStreamPacketBytes = kStreamPacketHeaderBytes + kStreamPacketPayloadBytes;
// Flags of header byte 8.
constexpr uint8_t kStreamFlagKeyFrame = 0x01;
constexpr uint8_t kStreamFlagH265 = 0x02;

// What the header of every packet of one unit carries besides count and index.
struct StreamPacketInfo {
    uint8_t frameCounter;  // byte 2
    uint8_t frameId;       // byte 7: low byte of gFrameID when sent
    uint8_t flags;         // byte 8
    uint8_t frameRate;     // byte 9
    uint16_t width;        // bytes 10-11
    uint16_t height;       // bytes 12-13
    char kind;             // byte 15: 'V' video, 'A' audio
};

// Packets of a unit of n bytes: (n + 1299) / 1300.
inline unsigned StreamPacketCount(size_t length) {
    return static_cast<unsigned>((length + kStreamPacketPayloadBytes - 1) / kStreamPacketPayloadBytes);
}
void FillStreamPacketHeader(uint8_t* header, const StreamPacketInfo& info, uint16_t count, uint16_t index);
// Key frame: the byte after the unit's leading 4-byte start code is an H.264
// sequence parameter set (0x67) or an H.265 video parameter set (0x40).
uint8_t StreamPacketFlags(const uint8_t* data, size_t length, int payloadType);
// Sends the unit back to back as packets; returns the packets sent. A unit
// of length 0 sends nothing.
int SendStreamPackets(UDPSocket* socket, const char* address, unsigned port, const uint8_t* data, size_t length,
                      const StreamPacketInfo& info);

class calc_pts;
// One video access unit as stream packets: the counter is advanced first,
// the header takes the channel's payload, destination rate and size and the
// current display frame number. The last argument is not used. Returns 0.
int H26xDataSendto(unsigned char* data, int length, const VENC_INFO_S* info, unsigned* frameCounter,
                   UDPSocket* socket, const char* address, unsigned port, calc_pts* pts);
// One captured frame of one channel's 16-bit PCM as 'A' packets; the counter
// is advanced first (1 for the first frame, 0 after 255).
int AudioDataSendto(const unsigned char* data, int length, uint8_t* frameCounter, UDPSocket* socket,
                    const char* address, unsigned port);

// Copies the packs of one encoded frame (each from its offset) one after the
// other into buffer; false, with nothing copied, when they would not fit.
bool ConcatStreamPacks(const VENC_STREAM_S& stream, unsigned char* buffer, size_t capacity, size_t* length);

// ---- snapshot datagrams: common/snap_packets.h ----

// ---- shared state ----

// First samples of the last captured left and right frames; the preview
// JPEGs carry them behind the picture.
extern std::atomic<int16_t> audio_left;
extern std::atomic<int16_t> audio_right;

// The HDMI input: width and height (0 = no signal) and frame-rate class
// (30 or 60, kept through a signal loss).
extern std::atomic<unsigned> now_w;
extern std::atomic<unsigned> now_h;
extern std::atomic<unsigned> now_f;
// Netlink protocol and group of the HDMI receiver's driver.
extern int NETLINK_IT66021FN;
extern int GROUP_IT66021FN;

std::string num2str(const unsigned& value);
// The line of /tmp/vi0 for a format (without its line feed): "VI0:w*h@fP"
// with a signal, "VI0:0@f" without one (w or h 0).
std::string InputStatusText(unsigned width, unsigned height, unsigned frameRate);
