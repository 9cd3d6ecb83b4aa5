#include "snap_packets.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "udp_socket.h"

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

long long MonotonicUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

}  // namespace

size_t AppendSnapLevels(uint8_t* data, size_t length, int16_t left, int16_t right) {
    const int16_t levels[2] = {left, right};
    for (int16_t level : levels) {
        const uint16_t v = static_cast<uint16_t>(level);
        data[length++] = static_cast<uint8_t>(v & 0xFF);
        data[length++] = static_cast<uint8_t>(v >> 8);
    }
    return length;
}

size_t SnapPieceChunk(long configured) {
    if (configured < 1) return 1;
    return std::min(static_cast<size_t>(configured), kSnapPieceMaxDataBytes);
}

uint32_t SnapPieceCount(size_t length, size_t chunk) {
    chunk = std::max<size_t>(1, std::min(chunk, kSnapPieceMaxDataBytes));
    return static_cast<uint32_t>((length + chunk - 1) / chunk);
}

int SendSnapPieces(UDPSocket* socket, const char* address, unsigned port, const uint8_t* data, size_t length,
                   long chunkSetting, unsigned intervalUs) {
    if (socket == nullptr || data == nullptr || length == 0) return 0;
    const size_t chunk = SnapPieceChunk(chunkSetting);
    const uint32_t count = SnapPieceCount(length, chunk);
    const bool toAddress = address != nullptr && address[0] != '\0' && port != 0;
    std::vector<uint8_t> piece(kSnapPieceHeaderBytes + std::min(chunk, length));
    size_t offset = 0;
    int sent = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const size_t n = std::min(chunk, length - offset);
        PutLe32(piece.data(), count);
        PutLe32(piece.data() + 4, index);
        memcpy(piece.data() + kSnapPieceHeaderBytes, data + offset, n);
        const long bytes = static_cast<long>(kSnapPieceHeaderBytes + n);
        if (toAddress)
            socket->SendTo(address, port, reinterpret_cast<const char*>(piece.data()), bytes);
        else
            socket->EchoTo(reinterpret_cast<const char*>(piece.data()), bytes, false);
        const long long sentAt = MonotonicUs();
        offset += n;
        ++sent;
        if (intervalUs != 0)
            while (MonotonicUs() - sentAt < static_cast<long long>(intervalUs)) {
            }
    }
    return sent;
}
