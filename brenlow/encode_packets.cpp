#include "encode_packets.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "global.h"
#include "udp_socket.h"

std::atomic<int16_t> audio_left{0};
std::atomic<int16_t> audio_right{0};
std::atomic<unsigned> now_w{0};
std::atomic<unsigned> now_h{0};
std::atomic<unsigned> now_f{0};
int NETLINK_IT66021FN = 21;
int GROUP_IT66021FN = 5;

namespace {

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint8_t CurrentFrameId() { return static_cast<uint8_t>(gFrameID.load() & 0xFF); }

}  // namespace

void FillStreamPacketHeader(uint8_t* header, const StreamPacketInfo& info, uint16_t count, uint16_t index) {
    header[0] = 'V';
    header[1] = 'N';
    header[2] = info.frameCounter;
    PutLe16(header + 3, count);
    PutLe16(header + 5, index);
    header[7] = info.frameId;
    header[8] = info.flags;
    header[9] = info.frameRate;
    PutLe16(header + 10, info.width);
    PutLe16(header + 12, info.height);
    header[14] = 0;
    header[15] = static_cast<uint8_t>(info.kind);
}

uint8_t StreamPacketFlags(const uint8_t* data, size_t length, int payloadType) {
    uint8_t flags = 0;
    if (data != nullptr && length > 4 && (data[4] == 0x67 || data[4] == 0x40)) flags |= kStreamFlagKeyFrame;
    if (payloadType == 265) flags |= kStreamFlagH265;
    return flags;
}

int SendStreamPackets(UDPSocket* socket, const char* address, unsigned port, const uint8_t* data, size_t length,
                      const StreamPacketInfo& info) {
    if (socket == nullptr || data == nullptr || length == 0) return 0;
    const unsigned count = StreamPacketCount(length);
    if (count > 0xFFFF) return 0;  // cannot be numbered in 16 bits
    uint8_t packet[kStreamPacketBytes];
    size_t offset = 0;
    int sent = 0;
    for (unsigned index = 0; index < count; ++index) {
        const size_t chunk = std::min(kStreamPacketPayloadBytes, length - offset);
        FillStreamPacketHeader(packet, info, static_cast<uint16_t>(count), static_cast<uint16_t>(index));
        memcpy(packet + kStreamPacketHeaderBytes, data + offset, chunk);
        socket->SendTo(address, port, reinterpret_cast<const char*>(packet),
                       static_cast<long>(kStreamPacketHeaderBytes + chunk));
        offset += chunk;
        ++sent;
    }
    return sent;
}

int H26xDataSendto(unsigned char* data, int length, const VENC_INFO_S* info, unsigned* frameCounter,
                   UDPSocket* socket, const char* address, unsigned port, calc_pts* /*pts*/) {
    if (info == nullptr || frameCounter == nullptr || length <= 0) return 0;
    ++*frameCounter;
    StreamPacketInfo p;
    p.frameCounter = static_cast<uint8_t>(*frameCounter & 0xFF);
    p.frameId = CurrentFrameId();
    p.flags = StreamPacketFlags(data, static_cast<size_t>(length), info->s32PayloadType);
    p.frameRate = static_cast<uint8_t>(info->s32DstFrmRate & 0xFF);
    p.width = static_cast<uint16_t>(info->s32DstWidth);
    p.height = static_cast<uint16_t>(info->s32DstHeight);
    p.kind = 'V';
    SendStreamPackets(socket, address, port, data, static_cast<size_t>(length), p);
    return 0;
}

int AudioDataSendto(const unsigned char* data, int length, uint8_t* frameCounter, UDPSocket* socket,
                    const char* address, unsigned port) {
    if (frameCounter == nullptr || length <= 0) return 0;
    ++*frameCounter;
    StreamPacketInfo p{};
    p.frameCounter = *frameCounter;
    p.frameId = CurrentFrameId();
    p.kind = 'A';
    return SendStreamPackets(socket, address, port, data, static_cast<size_t>(length), p);
}

bool ConcatStreamPacks(const VENC_STREAM_S& stream, unsigned char* buffer, size_t capacity, size_t* length) {
    if (length == nullptr) return false;
    *length = 0;
    size_t total = 0;
    for (HI_U32 i = 0; i < stream.u32PackCount; ++i) {
        const VENC_PACK_S& p = stream.pstPack[i];
        if (p.u32Offset > p.u32Len || p.pu8Addr == nullptr) continue;
        total += p.u32Len - p.u32Offset;
    }
    if (total > capacity || (total > 0 && buffer == nullptr)) return false;
    size_t at = 0;
    for (HI_U32 i = 0; i < stream.u32PackCount; ++i) {
        const VENC_PACK_S& p = stream.pstPack[i];
        if (p.u32Offset > p.u32Len || p.pu8Addr == nullptr) continue;
        memcpy(buffer + at, p.pu8Addr + p.u32Offset, p.u32Len - p.u32Offset);
        at += p.u32Len - p.u32Offset;
    }
    *length = at;
    return true;
}

std::string num2str(const unsigned& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string InputStatusText(unsigned width, unsigned height, unsigned frameRate) {
    if (width == 0 || height == 0) return "VI0:0@" + num2str(frameRate);
    return "VI0:" + num2str(width) + "*" + num2str(height) + "@" + num2str(frameRate) + "P";
}
