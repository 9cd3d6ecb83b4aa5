#pragma once

#include "hi_comm_ive.h"
#include "hi_common.h"

// Image engine. Every call runs to completion before it returns, so a query
// always finds its task finished. In set modes the area written is pstDst's
// (pstSrc's when pstDst has no address).
HI_S32 HI_MPI_IVE_DMA(IVE_HANDLE* pIveHandle, IVE_DATA_S* pstSrc, IVE_DST_DATA_S* pstDst, IVE_DMA_CTRL_S* pstDmaCtrl,
                      HI_BOOL bInstant);
HI_S32 HI_MPI_IVE_Add(IVE_HANDLE* pIveHandle, IVE_SRC_IMAGE_S* pstSrc1, IVE_SRC_IMAGE_S* pstSrc2,
                      IVE_DST_IMAGE_S* pstDst, IVE_ADD_CTRL_S* pstAddCtrl, HI_BOOL bInstant);
HI_S32 HI_MPI_IVE_And(IVE_HANDLE* pIveHandle, IVE_SRC_IMAGE_S* pstSrc1, IVE_SRC_IMAGE_S* pstSrc2,
                      IVE_DST_IMAGE_S* pstDst, HI_BOOL bInstant);
HI_S32 HI_MPI_IVE_Or(IVE_HANDLE* pIveHandle, IVE_SRC_IMAGE_S* pstSrc1, IVE_SRC_IMAGE_S* pstSrc2,
                     IVE_DST_IMAGE_S* pstDst, HI_BOOL bInstant);
HI_S32 HI_MPI_IVE_Query(IVE_HANDLE IveHandle, HI_BOOL* pbFinish, HI_BOOL bBlock);
