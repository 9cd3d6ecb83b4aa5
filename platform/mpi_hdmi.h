#pragma once

#include "hi_comm_hdmi.h"

HI_S32 HI_MPI_HDMI_Init(HI_HDMI_INIT_PARA_S* pstHdmiPara);
HI_S32 HI_MPI_HDMI_DeInit(HI_VOID);
HI_S32 HI_MPI_HDMI_Open(HI_HDMI_ID_E enHdmi);
HI_S32 HI_MPI_HDMI_Close(HI_HDMI_ID_E enHdmi);
HI_S32 HI_MPI_HDMI_Start(HI_HDMI_ID_E enHdmi);
HI_S32 HI_MPI_HDMI_Stop(HI_HDMI_ID_E enHdmi);
HI_S32 HI_MPI_HDMI_SetAttr(HI_HDMI_ID_E enHdmi, HI_HDMI_ATTR_S* pstAttr);
HI_S32 HI_MPI_HDMI_GetAttr(HI_HDMI_ID_E enHdmi, HI_HDMI_ATTR_S* pstAttr);

namespace platform {
// Transmitter state for tests: initialised, open, started, and the forced mode.
struct HdmiState {
    bool initialised = false;
    bool open = false;
    bool started = false;
    int forceMode = 0;
    bool hasCallback = false;
};
HdmiState GetHdmiState();
}  // namespace platform
