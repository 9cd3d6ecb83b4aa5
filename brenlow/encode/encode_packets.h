#pragma once

// Encode mode's wire formats: stream packets (16-byte header beginning
// 'V','N' and at most 1300 payload bytes, for video access units and
// captured PCM) and snapshot datagrams (8-byte {count, index} header and at
// most 1200 JPEG bytes). The state its threads share (the last captured
// audio levels and the current HDMI input format) is encode_state.h's.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "hi_comm_venc.h"
#include "encode/encode_state.h"
#include "encode/venc_info.h"
#include "snap_packets.h"
#include "stream_packet.h"

class UDPSocket;

// ---- stream packets (layout and cutting: stream_packet.h) ----

// Header byte 8 of a video unit: key frame by its first NAL, H.265 by the
// channel's payload type 265.
uint8_t StreamPacketFlags(const uint8_t* data, size_t length, int payloadType);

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

// ---- snapshot datagrams: common/snap_packets.h ----

// ---- shared state: encode_state.h ----

std::string num2str(const unsigned& value);
// The line of /tmp/vi0 for a format (without its line feed): "VI0:w*h@fP"
// with a signal, "VI0:0@f" without one (w or h 0).
std::string InputStatusText(unsigned width, unsigned height, unsigned frameRate);
