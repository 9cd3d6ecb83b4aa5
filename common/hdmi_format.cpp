#include "hdmi_format.h"

namespace {

struct TimingFormat {
    int timing;
    int format;
};

constexpr TimingFormat kTimingFormats[] = {
    {0, 11},  {1, 14},  {4, 4},   {5, 3},   {6, 2},   {7, 8},   {8, 7},   {9, 6},   {10, 5},
    {11, 1},  {12, 0},  {13, 9},  {14, 10}, {16, 20}, {17, 21}, {18, 25}, {19, 26}, {20, 27},
    {21, 24}, {22, 31}, {24, 30}, {26, 35}, {28, 37}, {30, 41}, {32, 43},
};

constexpr int kTiming22 = 22;

}  // namespace

int HdmiVideoFormatOfTiming(int timing, bool withTiming22) {
    if (timing == kTiming22 && !withTiming22) return -1;
    for (const TimingFormat& row : kTimingFormats)
        if (row.timing == timing) return row.format;
    return -1;
}
