#include "stream_packet.h"

#include <algorithm>

#include "udp_socket.h"

namespace {

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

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
    header[14] = info.channel;
    header[15] = static_cast<uint8_t>(info.kind);
}

bool StreamUnitIsKeyFrame(const uint8_t* data, size_t length) {
    return data != nullptr && length > 4 && (data[4] == 0x67 || data[4] == 0x40);
}

bool StreamPacketCutter::Start(const StreamPacketInfo& info, const uint8_t* data, size_t length) {
    data_ = data;
    length_ = length;
    count_ = data == nullptr ? 0 : StreamPacketCount(length);
    if (count_ > kStreamPacketMaxCount) count_ = 0;
    if (count_ == 0) return false;
    FillStreamPacketHeader(packet_, info, static_cast<uint16_t>(count_), 0);
    return true;
}

size_t StreamPacketCutter::Build(size_t index) {
    if (index >= count_) return 0;
    const size_t offset = index * kStreamPacketPayloadBytes;
    const size_t piece = std::min(kStreamPacketPayloadBytes, length_ - offset);
    PutLe16(packet_ + 5, static_cast<uint16_t>(index));
    memcpy(packet_ + kStreamPacketHeaderBytes, data_ + offset, piece);
    return kStreamPacketHeaderBytes + piece;
}

size_t StreamPacketCutter::Piece(size_t index, uint8_t* header, const uint8_t** piece) const {
    if (index >= count_) return 0;
    const size_t offset = index * kStreamPacketPayloadBytes;
    memcpy(header, packet_, kStreamPacketHeaderBytes);
    PutLe16(header + 5, static_cast<uint16_t>(index));
    *piece = data_ + offset;
    return std::min(kStreamPacketPayloadBytes, length_ - offset);
}

int SendStreamPackets(UDPSocket* socket, const char* address, unsigned port, const uint8_t* data, size_t length,
                      const StreamPacketInfo& info) {
    if (socket == nullptr) return 0;
    StreamPacketCutter cutter;
    if (!cutter.Start(info, data, length)) return 0;
    for (size_t i = 0; i < cutter.count(); ++i) {
        const size_t bytes = cutter.Build(i);
        socket->SendTo(address, port, reinterpret_cast<const char*>(cutter.packet()), static_cast<long>(bytes));
    }
    return static_cast<int>(cutter.count());
}
