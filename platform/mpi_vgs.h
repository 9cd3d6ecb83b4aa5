#pragma once

#include "hi_comm_vgs.h"
#include "hi_common.h"

// Graphics engine jobs: tasks added to a job run when the job ends.
HI_S32 HI_MPI_VGS_BeginJob(VGS_HANDLE* phHandle);
HI_S32 HI_MPI_VGS_EndJob(VGS_HANDLE hHandle);
HI_S32 HI_MPI_VGS_CancelJob(VGS_HANDLE hHandle);
// Scales the whole input picture into the whole output picture.
HI_S32 HI_MPI_VGS_AddScaleTask(VGS_HANDLE hHandle, VGS_TASK_ATTR_S* pstTask);
// Draws lines into the output picture.
HI_S32 HI_MPI_VGS_AddDrawLineTask(VGS_HANDLE hHandle, VGS_TASK_ATTR_S* pstTask, VGS_LINE_S astVgsDrawLine[],
                                  HI_U32 u32ArraySize);
