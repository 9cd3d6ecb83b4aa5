// The compositor's frames and the tables the display loop shares with the
// feeding threads, the stream players and the drawing code.

#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"

// ---- Globals of the compositor ----
VIDEO_FRAME_INFO_S stVoFrmInfo[VO_FRAME_BUTT];
WND_INFO_S in_layers[kLayerArraySize];
WND_INFO_S bk_in_layers[kLayerArraySize];
WND_INFO_S out_cuts[kMaxCuts];
int layer_num = 0;
int cuts_num = 0;
int vdec_win_num[kVdecTableChn];
int vdec_vpss_map[kVdecTableChn][kMaxLayers];
RECT_S vpss_crop[kVdecTableChn][kMaxLayers];
RECT_S vpss_size[kVdecTableChn][kMaxLayers];
std::atomic<uint8_t> vpss_update[kVdecTableChn];
int vpss_index[kMaxLayers];
POINT_S dma_offset[kLayerArraySize];
std::atomic<int> vdec_show_wait[kVdecTableChn];
std::atomic<int> l_vdecFrame[kVdecTableChn];
double gdVdecPicNum[kVdecTableChn];
VIDEO_FRAME_INFO_S stVpssFrmInfo[kMaxLayers][kRingDepth];
std::atomic<uint8_t> vpss_ring_flush[kMaxLayers];
VIDEO_FRAME_INFO_S stVdecFrmInfo[kVdecTableChn];
std::atomic<HI_U32> u32VoDevFrameRate{60};
std::atomic<uint8_t> isUpdateBasemap{1};
int irqfd = -1;
KoData kodata = {0, 0, 0};
std::atomic<int> is_finishthd{0};

