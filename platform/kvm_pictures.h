#pragma once

// The seat-list pictures a seat box reads (kvm_list.jpg, kvm_list_1.jpg to
// kvm_list_3.jpg), its background picture bk.jpg and the glyph and spinner
// picture char_32x58.yuv, drawn here for a seat file: small glyph rows,
// every item's name in its normal and highlighted cell, the menu's sprites
// as flat colours. The boxes get these from outside; this draws our own.

#include <string>
#include <vector>

#include "monitor.h"

namespace platform {

// The seat file's items in item-number order: groups, sources, multi-views,
// walls, seats. Sources are named by their identity; the others have no
// name in the file and get one from their kind and number.
std::vector<std::string> SeatListItems(const std::string& kvmTxt);

// Picture `index` (0 to 3) of the seat list, 1920 x 1080.
Screen DrawSeatListPicture(int index, const std::vector<std::string>& items, const std::string& fontPath);
// How many seat-list pictures the items need (1 to 4).
int SeatListPictureCount(size_t items);
Screen DrawBackgroundPicture();
// Large glyph bands (32 x 58) and the eight spinner phases (186 x 186 cells).
Screen DrawGlyphPicture(const std::string& fontPath);

// 0 written, -1 failed; host paths.
int WriteJpegFile(const Screen& s, const std::string& hostPath);
int WriteRawYuvFile(const Screen& s, const std::string& hostPath);

// Everything for a seat file into a folder: 0, or -1 at the first failure.
int WriteSeatPictures(const std::string& kvmTxt, const std::string& hostDir, const std::string& fontPath);

// Flat colours of the sprites, so a picture shows which sprite went where.
struct SpriteColour {
    const char* name;
    int x, y, w, h;  // in the 1920 x 1080 picture
    uint8_t r, g, b;
};
const std::vector<SpriteColour>& SeatListSprites();

}  // namespace platform
