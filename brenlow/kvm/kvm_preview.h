#pragma once

// Live JPEG previews of sources in the seat's ten tiles, the encoder
// input-size query and the OSD redraw request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class UDPSocket;

constexpr unsigned kSnapRequestPort = 19997;  // an encoder's stream-request port
constexpr unsigned kEncoderJsonPort = 12345;  // an encoder's JSON command port
constexpr int kSnapMaxPackets = 400;
constexpr int kSnapPictureBytes = 480000;
constexpr int kSnapDatagramBytes = 12040;

// Fills the tiles' sources and rectangles for the current OSD page.
void SetPreview(UDPSocket* sock);
// Receiver thread of tile (intptr_t)arg.
void* RecvJpegAndShow(void* arg);
// Asks the input box of source `name` for its input size.
int seq_vi_wh(UDPSocket* sock, const std::string& name);
// Takes an encoder's input-size answer; 1 used (or malformed), 0 from a
// box that does not serve the own cell.
int fun_kChn0_VI_WH(const std::string& text, const std::string& from);
// Asks for an OSD redraw; 0 when the display loop does not take it.
int set_ui_true();

// Reassembly of one tile's snapshot pictures from snapshot packets
// {u32 count, u32 index, data}. Pieces are placed by their index; index 0
// starts a picture and gives the piece size; a picture is whole when every
// index arrived once. Bad packets drop the picture, never write outside it.
class SnapAssembler {
public:
    SnapAssembler();
    enum Result { kNone, kComplete, kDropped };
    // One datagram; kComplete when it finished a picture (then Picture()
    // holds it until the next call).
    Result Add(const uint8_t* data, size_t len);
    const uint8_t* Picture() const { return picture_.data(); }
    size_t Length() const { return length_; }
    void Reset();

private:
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> have_;
    uint32_t count_ = 0;
    uint32_t received_ = 0;
    size_t chunk_ = 0;
    size_t length_ = 0;
    bool started_ = false;
};
