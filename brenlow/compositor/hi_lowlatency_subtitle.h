#pragma once

// The subtitle band of the display loop: a ready-made picture of one text
// line ("./osd1.yuv") laid over the composed output through a mask, still or
// scrolling. The boxes of a video wall each show their slice of the line and
// move it in step with the frame clock; the box at the wall's left edge
// multicasts "[<wall>]MakeZero" on 224.168.2.1:19998 when a pass ends so
// that all of them start the next one together.

#include <cstdint>
#include <string>

#include "hi_comm_video.h"

class UDPSocket;

constexpr const char* kSubtitleSyncGroup = "224.168.2.1";
constexpr unsigned kSubtitleSyncPort = 19998;

struct SubTitle {
    uint8_t loaded;      // set once UploadSubtitleParams has run
    uint8_t band_ready;  // the band frame holds a band composed during a hold
    uint8_t enable;
    uint8_t move;
    int32_t en_title_osd;
    int32_t videowall_id;
    int32_t moves_per_second;
    int32_t step;  // pixels per move
    int32_t cycle;
    int32_t pad_width;
    int32_t pad_height;
    int32_t total_length;  // width of the whole wall
    int32_t pos_x;         // this screen's left edge in the wall
    int32_t pos_y;
    int32_t osd_high;
    int32_t text_width;
    int32_t font_size;
    int32_t font_color;
    int32_t background_color;  // 0xRRGGBB
    int32_t transparent;
    int32_t text_x_start;
    int32_t offset;  // x of the text's left edge on this screen
    std::string direction;
    std::string text;
    char name[100];
};

// Display loop start-up: the record from the settings (loaded and step 0);
// asks for the first reload when the title OSD is on.
void InitSubTitle(SubTitle* pstSubTitle);
// Binds the scroll-sync socket (non-blocking, address reuse) and joins the
// group on the user interface. False when either fails.
bool OpenSubtitleSyncSocket(UDPSocket* sock);

// Reloads the settings, the background band colour and the text picture
// with its mask. `stSize` is the subtitle background area to fill.
void UploadSubtitleParams(SubTitle* pstSubTitle, SIZE_S stSize);

// Where the text lands on this screen: the destination rectangle (already
// enlarged to the engines' minimum of 64 x 128) and the first text column.
// Also sets pad_width and pad_height. False when nothing of it is visible.
bool SubtitlePlace(SubTitle* pstSubTitle, SIZE_S stScreen, RECT_S* pstDst, int32_t* ps32SrcX);

// Per output frame, before the cuts: a transparent subtitle's band of the
// merged frame goes back to the background picture.
void SubtitleRestoreBand(SubTitle* pstSubTitle);
// Per output frame, after the cuts: moves the text, keeps the wall in step
// and composes the band into the merged frame, or, while the display is
// held, into the band frame shown straight on the display frame.
void ShowSubtitle(SubTitle* pstSubTitle, UDPSocket* sock);
