#pragma once

// Taking one encoded frame from an encoder channel whose descriptor became
// readable, as the push and snapshot loops both do: query the channel (a
// channel whose query fails `resetAfter` times in a row is stopped, reset
// and started again), then get the frame with one pack record per pack,
// waiting for it.

#include <vector>

#include "hi_comm_venc.h"

enum class VencFetch { kQueryFailed, kEmpty, kGetFailed, kGot };

// `failures` counts the failed queries in a row (1 again after a reset);
// on kGetFailed `rc` holds the platform's code. On kGot the stream's packs
// live in `packs` until the frame is released.
VencFetch FetchVencStream(VENC_CHN chn, int resetAfter, int* failures, std::vector<VENC_PACK_S>& packs,
                          VENC_STREAM_S* stream, HI_S32* rc);
