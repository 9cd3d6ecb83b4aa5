// The compositor's frames and the tables the display loop shares with the
// feeding threads, the stream players and the drawing code.

#include "compositor/hi_lowlatency_state.h"

#include <cstddef>

CompositorState g_compositor;

namespace {

// Gives `to` the value of `from`, element by element for arrays and by
// load and store for atomics, which cannot be assigned from one another.
template <typename T>
void SetTo(T& to, const T& from) {
    to = from;
}
template <typename T>
void SetTo(std::atomic<T>& to, const std::atomic<T>& from) {
    to.store(from.load());
}
void SetTo(VDEC_SEPARATE_S& to, const VDEC_SEPARATE_S& from) {
    SetTo(to.active, from.active);
    SetTo(to.toggle, from.toggle);
    SetTo(to.srcChn, from.srcChn);
    SetTo(to.sepChn, from.sepChn);
    SetTo(to.grpNum, from.grpNum);
    for (int i = 0; i < kMaxLayers; ++i) to.grp[i] = from.grp[i];
}
template <typename T, std::size_t N>
void SetTo(T (&to)[N], const T (&from)[N]) {
    for (std::size_t i = 0; i < N; ++i) SetTo(to[i], from[i]);
}

}  // namespace

void CompositorState::Reset() {
    // The start values, the one place they are written down.
    static const CompositorState fresh;
    SetTo(stVoFrmInfo, fresh.stVoFrmInfo);
    SetTo(in_layers, fresh.in_layers);
    SetTo(bk_in_layers, fresh.bk_in_layers);
    SetTo(out_cuts, fresh.out_cuts);
    SetTo(layer_num, fresh.layer_num);
    SetTo(cuts_num, fresh.cuts_num);
    SetTo(vdec_win_num, fresh.vdec_win_num);
    SetTo(vdec_vpss_map, fresh.vdec_vpss_map);
    SetTo(vpss_crop, fresh.vpss_crop);
    SetTo(vpss_size, fresh.vpss_size);
    SetTo(vpss_update, fresh.vpss_update);
    SetTo(vpss_index, fresh.vpss_index);
    SetTo(dma_offset, fresh.dma_offset);
    SetTo(vdec_show_wait, fresh.vdec_show_wait);
    SetTo(l_vdecFrame, fresh.l_vdecFrame);
    SetTo(gdVdecPicNum, fresh.gdVdecPicNum);
    SetTo(stVpssFrmInfo, fresh.stVpssFrmInfo);
    SetTo(vpss_ring_flush, fresh.vpss_ring_flush);
    SetTo(stVdecFrmInfo, fresh.stVdecFrmInfo);
    SetTo(u32VoDevFrameRate, fresh.u32VoDevFrameRate);
    SetTo(isUpdateBasemap, fresh.isUpdateBasemap);
    SetTo(irqfd, fresh.irqfd);
    SetTo(kodata, fresh.kodata);
    SetTo(is_finishthd, fresh.is_finishthd);
    SetTo(stVdecSeparate, fresh.stVdecSeparate);
    SetTo(vpss_attach_pool, fresh.vpss_attach_pool);
}
