#include "encode_packets.h"

#include <time.h>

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

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void BusyWaitUs(unsigned us) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsed =
            (now.tv_sec - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000;
        if (elapsed >= us) return;
    }
}

uint8_t CurrentFrameId() { return static_cast<uint8_t>(gFrameID.load() & 0xFF); }

}  // namespace

uint8_t StreamPacketFlags(const uint8_t* data, size_t length, int payloadType) {
    uint8_t flags = 0;
    if (StreamUnitIsKeyFrame(data, length)) flags |= kStreamFlagKeyFrame;
    if (payloadType == 265) flags |= kStreamFlagH265;
    return flags;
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

int SendSnapPieces(UDPSocket* socket, const char* address, unsigned port, const uint8_t* data, size_t length,
                   unsigned intervalUs) {
    if (socket == nullptr || data == nullptr || length == 0) return 0;
    const uint32_t count = static_cast<uint32_t>((length + kSnapPieceDataBytes - 1) / kSnapPieceDataBytes);
    const bool toAddress = address != nullptr && address[0] != '\0' && port != 0;
    uint8_t piece[kSnapPieceHeaderBytes + kSnapPieceDataBytes];
    size_t offset = 0;
    int sent = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const size_t chunk = std::min(kSnapPieceDataBytes, length - offset);
        PutLe32(piece, count);
        PutLe32(piece + 4, index);
        memcpy(piece + kSnapPieceHeaderBytes, data + offset, chunk);
        const long bytes = static_cast<long>(kSnapPieceHeaderBytes + chunk);
        if (toAddress)
            socket->SendTo(address, port, reinterpret_cast<const char*>(piece), bytes);
        else
            socket->EchoTo(reinterpret_cast<const char*>(piece), bytes, false);
        offset += chunk;
        ++sent;
        if (intervalUs != 0) BusyWaitUs(intervalUs);
    }
    return sent;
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
