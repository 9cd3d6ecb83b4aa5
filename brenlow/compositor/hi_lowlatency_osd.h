#pragma once

// What the display loop draws besides windows and subtitle: the address
// title of the SD output, diagnostic text for service staff, the lighten-
// screen test picture and the SD copy of the output.

#include <cstdint>
#include <string>

#include "hi_comm_video.h"

class FreeType;

// The overlay region on scaler group 5 that carries the SD title.
constexpr int kAddressTitleRegion = 0;
// The scaler group that makes the SD picture.
constexpr int kSdVpssGroup = 5;

// Renders `ip` in large type (200 x 150 pixels) with the loop's FreeType
// object and paints it into overlay region 0: white glyphs on black blocks.
// 0, or -1 when a region call failed.
int DrawAddressTitle(FreeType* pFreeType, const std::string& ip);

// Colour index of the count line from the eth0 link speed text:
// "10" 1, "100" 2, "1000" 3, anything else 0.
int LinkSpeedColor(const std::string& speed);
// Reads "/sys/class/net/eth0/speed" (eth0 mapped to its host name) and
// maps it as above.
int ReadLinkSpeedColor();

// Debug overlay into `pstFrm`: the address at (20, 20) (colour 4 on a clock
// master, 3 while synchronised, else 5), and at level 2 the line
// "T:%02d,R:%03d,G:%03d" at (20, 78) in the link-speed colour.
void ShowDebugOverlay(VIDEO_FRAME_INFO_S* pstFrm, int level, const std::string& ip, bool master, bool synced,
                      int frameId, int packetSample, int speedColor);

// The diagnostic line of one cut: channel, layer position, the frame id of
// the shown ring entry (-1 none) against the target id, then the ring's 8
// frame ids (-1 empty). Drawn at (20, 58 x (chn + 2) + 20) in colour 3 for
// an exact match, else 1.
std::string FormatCutDebugLine(int chn, int layer, int shownId, int targetId, const int ring[8]);
void ShowCutDebugLine(VIDEO_FRAME_INFO_S* pstFrm, int chn, int layer, int shownId, int targetId, const int ring[8]);

// The verbose trace line of channel 0's ring: output frame id, vertical-
// sync frame number and tick delta, the ring's frame ids (-1 empty), then
// the delay with the target and shown ids (" X" when they differ), or
// "dma_using: -1" when no entry is shown. Printed by the loop when the log
// filter is verbose with a keyword beginning "buf".
std::string FormatVerboseTrace(int frameId, int vsyncFrame, int tickDelta, const int ring[8], int delay, int targetId,
                               int shownId);

// Lighten screen: cyan over the whole output while gbBk_on is set, one
// black frame when it goes off.
void LightenScreen(uint8_t* pu8LastBkOn);

// SD output, every third vertical sync: the display frame through scaler
// group 5 into the SD output frame.
void SendSdOutput(uint32_t u32FrameNum);
