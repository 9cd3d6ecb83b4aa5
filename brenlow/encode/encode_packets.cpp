#include "encode/encode_packets.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "shell/global.h"
#include "udp_socket.h"

namespace {

uint8_t CurrentFrameId() { return static_cast<uint8_t>(g_shell.gFrameID.load() & 0xFF); }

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

std::string num2str(const unsigned& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string InputStatusText(unsigned width, unsigned height, unsigned frameRate) {
    if (width == 0 || height == 0) return "VI0:0@" + num2str(frameRate);
    return "VI0:" + num2str(width) + "*" + num2str(height) + "@" + num2str(frameRate) + "P";
}
