#pragma once

// Records that start-up, the command handlers and the media engine hand to
// one another: encoder channel settings (encode mode's own record, since its
// stream packets read them too), multicast destinations and the small
// enumerations of the engine's interface.

#include <cstdint>

#include "encode/venc_info.h"

// One multicast destination of the encoders.
struct MCAST_STREAM_PARAM_S {
    uint8_t bEnable;
    char szIp[24];  // NUL-terminated, at most 23 characters
    int s32Port;
    int s32Freq;    // frames per second (snapshot slot)
};

// Slots of the multicast destinations; 2 is not used.
enum VENC_MULTICAST_MOD_E {
    VENC_MCAST_MAIN = 0,
    VENC_MCAST_SUB = 1,
    VENC_MCAST_AUDIO = 3,
    VENC_MCAST_SNAP = 4,
};

enum AUDIO_DEV_E {
    AUDIO_DEV_HDMI = 0,
    AUDIO_DEV_JACK = 1,  // 3.5 mm
    AUDIO_DEV_I2S = 2,
    AUDIO_DEV_NONE = 3,  // nothing chosen yet
};

enum MODULE_NAME_E {
    MODULE_AI = 0,
    MODULE_AO = 1,
    MODULE_VDEC = 2,
    MODULE_VENC = 3,
    MODULE_VPSS = 4,
    MODULE_VO = 5,
};

// Display output model from the settings; 1 is HDMI.
typedef int OUTPUT_MODEL_E;
