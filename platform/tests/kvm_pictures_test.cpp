// The seat's pictures drawn for a seat file: item order, cells and sprites
// where the seat reads them, decoded back by ffmpeg's own tools.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kvm_pictures.h"
#include "mpp_pixels.h"
#include "testing/run_tool.h"
#include "testing/temp_root.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

const char* kSeatFile =
    "Local{\r\nScale=1x1\r\nNodeIP=0,0,127.0.0.2\r\nUserList=0\r\n}\r\n"
    "InNodes{\r\n127.0.0.3-0,rtsp://127.0.0.3/0,rtsp://127.0.0.3/1,127.0.0.3:5000,ctrl+1\r\n"
    "127.0.0.4-0,rtsp://127.0.0.4/0,rtsp://127.0.0.4/1,127.0.0.4:5000\r\n}\r\n"
    "MultiInNodes{\r\n1,127.0.0.3-0|127.0.0.4-0\r\n}\r\n"
    "SignalGroup{\r\nSignalID=127.0.0.3-0,127.0.0.4-0\r\n}\r\n"
    "Panel{\r\nSize=3840x2160\r\nUUID=100\r\nIP=127.0.0.2\r\nDock{\r\nDockPos=0,0,1920x1080\r\n}\r\n}\r\n"
    "KVM{\r\nScale=1x1\r\nNodeIP=0,0,127.0.0.2\r\n}\r\n"
    "User{\r\nName=admin\r\nPassword=123\r\n}\r\n";

std::string Shell(const std::string& cmd) {
    return box::testing::RunShell(cmd, 0).output;
}

class KvmPicturesTest : public box::testing::BoxTest {};

TEST_F(KvmPicturesTest, ItemsInItemNumberOrder) {
    const std::vector<std::string> items = platform::SeatListItems(kSeatFile);
    const std::vector<std::string> expected = {"Group 1", "127.0.0.3-0", "127.0.0.4-0", "Multi 1", "Wall 100", "Seat 1"};
    EXPECT_EQ(expected, items);
    EXPECT_EQ(1, platform::SeatListPictureCount(0));
    EXPECT_EQ(1, platform::SeatListPictureCount(147));
    EXPECT_EQ(2, platform::SeatListPictureCount(148));
    EXPECT_EQ(4, platform::SeatListPictureCount(10000));
}

TEST_F(KvmPicturesTest, CellsAndSpritesWhereTheSeatReadsThem) {
    std::vector<std::string> items;
    for (int i = 0; i < 150; ++i) items.push_back("Item " + std::to_string(i));
    const platform::Screen p0 = platform::DrawSeatListPicture(0, items, kFont);
    ASSERT_EQ(1920, p0.width);
    ASSERT_EQ(1080, p0.height);
    const mpp::Yuv itemBack = mpp::RgbToYuv(32, 56, 100);
    const mpp::Yuv selBack = mpp::RgbToYuv(255, 192, 0);
    // Item 0: normal cell {0, 48, 220, 24}, highlighted 24 lower; its right
    // end has no text.
    EXPECT_EQ(itemBack.y, p0.Y(210, 60));
    EXPECT_EQ(selBack.y, p0.Y(210, 84));
    // Item 22 is column 1, row 1: {220, 96}.
    EXPECT_EQ(itemBack.y, p0.Y(220 + 210, 100));
    // Some glyph pixels in item 0's name.
    int bright = 0;
    for (int x = 0; x < 80; ++x)
        for (int y = 48; y < 72; ++y) bright += p0.Y(x, y) > 200;
    EXPECT_GT(bright, 20);
    // Glyph rows: 'A' in row 0 is light on dark, in row 1 dark on amber.
    int light = 0, dark = 0;
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 24; ++y) {
            light += p0.Y((65 - 32) * 12 + x, y) > 200;
            dark += p0.Y((65 - 32) * 12 + x, 24 + y) < 60;
        }
    EXPECT_GT(light, 10);
    EXPECT_GT(dark, 10);
    // Each sprite's last pixel has its colour unless a later sprite lies on it.
    const auto& sprites = platform::SeatListSprites();
    for (size_t i = 0; i < sprites.size(); ++i) {
        const platform::SpriteColour& s = sprites[i];
        if (std::string(s.name).find("login") != std::string::npos) continue;  // captioned
        const int x = s.x + s.w - 1, y = s.y + s.h - 1;
        bool covered = false;
        for (size_t j = i + 1; j < sprites.size(); ++j)
            covered = covered || (x >= sprites[j].x && x < sprites[j].x + sprites[j].w && y >= sprites[j].y &&
                                  y < sprites[j].y + sprites[j].h);
        if (covered) continue;
        EXPECT_EQ(mpp::RgbToYuv(s.r, s.g, s.b).y, p0.Y(x, y)) << s.name;
    }
    // Picture 1 holds items 147 to 149 from its first cell.
    const platform::Screen p1 = platform::DrawSeatListPicture(1, items, kFont);
    EXPECT_EQ(itemBack.y, p1.Y(210, 60));
    EXPECT_NE(itemBack.y, p1.Y(210, 48 * 4 + 5));
}

TEST_F(KvmPicturesTest, FilesDecodeAsTheSeatExpects) {
    const std::string dir = root_.path();
    ASSERT_EQ(0, platform::WriteSeatPictures(kSeatFile, dir, kFont));
    const std::string probe =
        Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + dir + "/kvm_list.jpg");
    EXPECT_EQ("mjpeg,1920,1080\n", probe);
    EXPECT_EQ("mjpeg,1920,1080\n",
              Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + dir + "/bk.jpg"));
    std::ifstream jpg(dir + "/kvm_list.jpg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(jpg)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ('\xFF', bytes[0]);
    EXPECT_EQ('\xD8', bytes[1]);
    EXPECT_EQ('\xD9', bytes[bytes.size() - 1]);
    std::ifstream yuv(dir + "/char_32x58.yuv", std::ios::binary | std::ios::ate);
    EXPECT_EQ(1920 * 1080 * 3 / 2, static_cast<long>(yuv.tellg()));
    std::ifstream more(dir + "/kvm_list_1.jpg");
    EXPECT_FALSE(more.good()) << "six items fit into one picture";
}

TEST_F(KvmPicturesTest, SpinnerPhasesLightOneDotEach) {
    const platform::Screen g = platform::DrawGlyphPicture(kFont);
    // Phase d lights dot d of its ring; dot 0 is above the centre.
    for (int d = 0; d < 8; ++d) {
        const int cx = 1100 + (d % 4) * 186 + 93, cy = (d / 4) * 186 + 93;
        EXPECT_EQ(d == 0 ? 255 : 90, g.Y(cx, cy - 60)) << d;
    }
}

}  // namespace
