// Draws a seat's pictures for a seat file:
//   box-kvm-pictures <kvm.txt> <folder> [font]
// writes kvm_list.jpg (and kvm_list_1.jpg to kvm_list_3.jpg when the items
// need them), bk.jpg and char_32x58.yuv into the folder.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kvm_pictures.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <kvm.txt> <folder> [font]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string font = argc > 3 ? argv[3] : "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (platform::WriteSeatPictures(text.str(), argv[2], font) != 0) {
        std::fprintf(stderr, "%s: writing the pictures into %s failed\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
