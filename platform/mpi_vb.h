#pragma once

#include "hi_comm_vb.h"
#include "hi_common.h"
#include "hi_type.h"

// Pools of real memory blocks. A pool that has no free block left makes
// HI_MPI_VB_GetBlock return VB_INVALID_HANDLE.
VB_POOL HI_MPI_VB_CreatePool(HI_U32 u32BlkSize, HI_U32 u32BlkCnt, const HI_CHAR* pcMmzName);
HI_S32 HI_MPI_VB_DestroyPool(VB_POOL Pool);

// Pool VB_INVALID_POOLID takes a block of at least u32BlkSize bytes from
// the common pools.
VB_BLK HI_MPI_VB_GetBlock(VB_POOL Pool, HI_U32 u32BlkSize, const HI_CHAR* pcMmzName);
HI_S32 HI_MPI_VB_ReleaseBlock(VB_BLK Block);

HI_U32 HI_MPI_VB_Handle2PhysAddr(VB_BLK Block);
VB_POOL HI_MPI_VB_Handle2PoolId(VB_BLK Block);
VB_BLK HI_MPI_VB_PhysAddr2Handle(HI_U32 u32PhyAddr);
HI_S32 HI_MPI_VB_GetSupplementAddr(VB_BLK Block, HI_VOID** ppvSupplementAddr);

HI_S32 HI_MPI_VB_Init(HI_VOID);
HI_S32 HI_MPI_VB_Exit(HI_VOID);
HI_S32 HI_MPI_VB_SetConf(const VB_CONF_S* pstVbConf);
HI_S32 HI_MPI_VB_GetConf(VB_CONF_S* pstVbConf);

HI_S32 HI_MPI_VB_MmapPool(VB_POOL Pool);
HI_S32 HI_MPI_VB_MunmapPool(VB_POOL Pool);
HI_S32 HI_MPI_VB_GetBlkVirAddr(VB_POOL Pool, HI_U32 u32PhyAddr, HI_VOID** ppVirAddr);
HI_S32 HI_MPI_VB_QueryPoolStatus(VB_POOL Pool, VB_POOL_STATUS_S* pstPoolStatus);

HI_S32 HI_MPI_VB_InitModCommPool(VB_UID_E enVbUid);
HI_S32 HI_MPI_VB_ExitModCommPool(VB_UID_E enVbUid);
HI_S32 HI_MPI_VB_SetModPoolConf(VB_UID_E enVbUid, const VB_CONF_S* pstVbConf);
HI_S32 HI_MPI_VB_GetModPoolConf(VB_UID_E enVbUid, VB_CONF_S* pstVbConf);
