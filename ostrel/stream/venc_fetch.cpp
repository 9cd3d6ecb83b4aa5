#include "stream/venc_fetch.h"

#include <cstring>

#include "mpi_venc.h"
#include "settings/prt.h"

VencFetch FetchVencStream(VENC_CHN chn, int resetAfter, int* failures, std::vector<VENC_PACK_S>& packs,
                          VENC_STREAM_S* stream, HI_S32* rc) {
    VENC_CHN_STAT_S stat;
    *rc = HI_MPI_VENC_Query(chn, &stat);
    if (*rc != HI_SUCCESS) {
        PRT("HI_MPI_VENC_Query chn[%d] failed with %#x!\n", chn, *rc);
        if (++*failures >= resetAfter) {
            HI_MPI_VENC_StopRecvPic(chn);
            HI_MPI_VENC_ResetChn(chn);
            HI_MPI_VENC_StartRecvPic(chn);
            *failures = 1;
        }
        return VencFetch::kQueryFailed;
    }
    if (stat.u32CurPacks == 0) {
        PRT("NOTE: Current frame is NULL!\n");
        return VencFetch::kEmpty;
    }
    packs.assign(stat.u32CurPacks, VENC_PACK_S());
    memset(stream, 0, sizeof(*stream));
    stream->pstPack = packs.data();
    stream->u32PackCount = stat.u32CurPacks;
    *rc = HI_MPI_VENC_GetStream(chn, stream, -1);
    return *rc == HI_SUCCESS ? VencFetch::kGot : VencFetch::kGetFailed;
}
