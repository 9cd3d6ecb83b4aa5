// Decoder, display, base-map, audio-setting and subtitle commands of the JSON dialect.

#define LOG_TAG "COMMAND_JSON"

#include "commandmap.h"

#include "elog.h"

// Not built yet: logged and refused.
bool CommandMap::SetVdecHandler(cJSON*) {
    log_w("setVdecHandler: not built");
    return false;
}

bool CommandMap::SetVoHandler(cJSON*) {
    log_w("setVoHandler: not built");
    return false;
}

bool CommandMap::SetBaseMapHandler(cJSON*) {
    log_w("setBaseMapHandler: not built");
    return false;
}

bool CommandMap::SetWhiteBalanceHandler(cJSON*) {
    log_w("setWhiteBalanceHandler: not built");
    return false;
}

bool CommandMap::SetAudioHandler(cJSON*) {
    log_w("setAudioHandler: not built");
    return false;
}

bool CommandMap::SetHdmiAoTestHandler(cJSON*) {
    log_w("setHdmiAoTestHandler: not built");
    return false;
}

bool CommandMap::SetSubtitleOSDHandler(cJSON*) {
    log_w("setSubtitleOSDHandler: not built");
    return false;
}

bool CommandMap::CtrlSubtitleOSDHandler(cJSON*) {
    log_w("ctrlSubtitleOSDHandler: not built");
    return false;
}
