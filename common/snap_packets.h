#pragma once

// Snapshot datagrams, shared by the encoder and the processor's encode
// mode: an 8-byte header {count, index} (u32 little-endian each) followed
// by at most `chunk` bytes of the picture; the data of datagram i starts at
// i x chunk.

#include <cstddef>
#include <cstdint>

class UDPSocket;

constexpr size_t kSnapPieceHeaderBytes = 8;
// Data bytes per datagram unless configured otherwise.
constexpr size_t kSnapPieceDataBytes = 1200;
// The largest data length of one datagram: header and data must fit in one
// UDP datagram.
constexpr size_t kSnapPieceMaxDataBytes = 65000;

// Datagrams a picture of `length` bytes needs with `chunk` data bytes each
// (chunk taken within 1..65000).
uint32_t SnapPieceCount(size_t length, size_t chunk);
// The chunk length actually used for a configured one: below 1 counts as
// 1, above 65000 as 65000.
size_t SnapPieceChunk(long configured);

// Bytes of the audio levels carried behind a continuously sent picture.
constexpr size_t kSnapLevelBytes = 4;
// Writes the two levels (signed 16-bit little-endian, left first) at
// data + length; the new length.
size_t AppendSnapLevels(uint8_t* data, size_t length, int16_t left, int16_t right);

// Sends the picture as datagrams to address:port, or back to the socket's
// last peer when address is null or empty or port 0; after each datagram
// waits, polling the monotonic clock, until at least `intervalUs`
// microseconds have passed since it went out (below the scheduler's
// granularity, so no sleep). Returns the datagrams sent; nothing for an
// empty picture.
int SendSnapPieces(UDPSocket* socket, const char* address, unsigned port, const uint8_t* data, size_t length,
                   long chunk, unsigned intervalUs);
