// HDMI transmitter of the software platform: state and attributes only.

#include <cstring>
#include <mutex>

#include "mpi_hdmi.h"
#include "mpp_core.h"

namespace {

struct Hdmi {
    std::mutex mutex;
    platform::HdmiState state;
    HI_HDMI_ATTR_S attr{};
};

Hdmi& H() {
    static Hdmi* h = new Hdmi;
    return *h;
}

HI_S32 Done(const char* call, HI_S32 rc) {
    mpp::Trace(call, rc);
    return rc;
}

HI_HDMI_ATTR_S Defaults() {
    HI_HDMI_ATTR_S a{};
    a.bEnableHdmi = HI_TRUE;
    a.bEnableVideo = HI_TRUE;
    a.enVideoFmt = HI_HDMI_VIDEO_FMT_1080P_60;
    a.enVidOutMode = HI_HDMI_VIDEO_MODE_YCBCR444;
    a.enDeepColorMode = HI_HDMI_DEEP_COLOR_OFF;
    a.bEnableAudio = HI_TRUE;
    a.enSampleRate = HI_HDMI_SAMPLE_RATE_48K;
    a.enBitDepth = HI_HDMI_BIT_DEPTH_16;
    a.bEnableAviInfoFrame = HI_TRUE;
    a.bEnableAudInfoFrame = HI_TRUE;
    return a;
}

void ResetAll() {
    Hdmi& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.state = platform::HdmiState();
    h.attr = HI_HDMI_ATTR_S{};
}

struct Registration {
    Registration() { mpp::RegisterReset(ResetAll, false); }  // the transmitter outlives a system exit
} registration;

}  // namespace

namespace platform {
HdmiState GetHdmiState() {
    Hdmi& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.state;
}
}  // namespace platform

HI_S32 HI_MPI_HDMI_Init(HI_HDMI_INIT_PARA_S* para) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    if (!para) return Done(__func__, HI_ERR_HDMI_NULL_PTR);
    if (para->enForceMode < HI_HDMI_FORCE_NULL || para->enForceMode >= HI_HDMI_FORCE_BUTT)
        return Done(__func__, HI_ERR_HDMI_ILLEGAL_PARAM);
    Hdmi& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.state.initialised = true;
    h.state.forceMode = para->enForceMode;
    h.state.hasCallback = para->pfnHdmiEventCallback != nullptr;
    return Done(__func__, HI_SUCCESS);
}

HI_S32 HI_MPI_HDMI_DeInit(HI_VOID) {
    if (HI_S32 e = mpp::Injected(__func__)) return e;
    Hdmi& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.state.initialised) return Done(__func__, HI_ERR_HDMI_NOT_INIT);
    h.state = platform::HdmiState();
    return Done(__func__, HI_SUCCESS);
}

namespace {

// A call on transmitter `id`: a staged error, the id and the caller's
// argument checks (`argError`, 0 when they pass) first; then, under the
// lock, the transmitter must be open (unless `needOpen` is false) and
// `body(h)` runs. The result is journalled.
template <typename Body>
HI_S32 OnTransmitter(const char* call, HI_HDMI_ID_E id, HI_S32 argError, Body body, bool needOpen = true) {
    if (HI_S32 e = mpp::Injected(call)) return e;
    if (id != HI_HDMI_ID_0) return Done(call, HI_ERR_HDMI_INVALID_DEVID);
    if (argError) return Done(call, argError);
    Hdmi& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (needOpen && !h.state.open) return Done(call, HI_ERR_HDMI_DEV_NOT_OPEN);
    return Done(call, body(h));
}

HI_S32 CheckAttr(const HI_HDMI_ATTR_S* attr) {
    if (!attr) return HI_ERR_HDMI_NULL_PTR;
    // Read as plain integers: a caller's out-of-range value must be refused,
    // not loaded as an enumeration.
    HI_S32 fmt, mode;
    std::memcpy(&fmt, &attr->enVideoFmt, sizeof fmt);
    std::memcpy(&mode, &attr->enVidOutMode, sizeof mode);
    if (fmt < 0 || fmt >= HI_HDMI_VIDEO_FMT_BUTT || mode < 0 || mode >= HI_HDMI_VIDEO_MODE_BUTT) {
        return HI_ERR_HDMI_ILLEGAL_PARAM;
    }
    return 0;
}

}  // namespace

HI_S32 HI_MPI_HDMI_Open(HI_HDMI_ID_E id) {
    return OnTransmitter(__func__, id, 0, [](Hdmi& h) -> HI_S32 {
        if (!h.state.initialised) return HI_ERR_HDMI_NOT_INIT;
        if (!h.state.open) h.attr = Defaults();
        h.state.open = true;
        return HI_SUCCESS;
    }, false);
}

HI_S32 HI_MPI_HDMI_Close(HI_HDMI_ID_E id) {
    return OnTransmitter(__func__, id, 0, [](Hdmi& h) -> HI_S32 {
        h.state.open = false;
        h.state.started = false;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_HDMI_Start(HI_HDMI_ID_E id) {
    return OnTransmitter(__func__, id, 0, [](Hdmi& h) -> HI_S32 {
        h.state.started = true;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_HDMI_Stop(HI_HDMI_ID_E id) {
    return OnTransmitter(__func__, id, 0, [](Hdmi& h) -> HI_S32 {
        h.state.started = false;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_HDMI_SetAttr(HI_HDMI_ID_E id, HI_HDMI_ATTR_S* attr) {
    return OnTransmitter(__func__, id, CheckAttr(attr), [&](Hdmi& h) -> HI_S32 {
        h.attr = *attr;
        return HI_SUCCESS;
    });
}

HI_S32 HI_MPI_HDMI_GetAttr(HI_HDMI_ID_E id, HI_HDMI_ATTR_S* attr) {
    return OnTransmitter(__func__, id, attr ? 0 : HI_ERR_HDMI_NULL_PTR, [&](Hdmi& h) -> HI_S32 {
        *attr = h.attr;
        return HI_SUCCESS;
    });
}
