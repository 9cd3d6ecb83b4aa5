// Configuration commands of the JSON dialect: advanced and basic settings, network and naming.

#define LOG_TAG "COMMAND_JSON"

#include "commandmap.h"

#include "elog.h"

// Not built yet: logged and refused.
bool CommandMap::SetAdvancedConfigHandler(cJSON*) {
    log_w("setAdvancedConfigHandler: not built");
    return false;
}

bool CommandMap::SetNetHandler(cJSON*) {
    log_w("setNetHandler: not built");
    return false;
}

bool CommandMap::SetBasicConfigHandler(cJSON*) {
    log_w("setBasicConfigHandler: not built");
    return false;
}

bool CommandMap::SetHardwareNameHandler(cJSON*) {
    log_w("setHardwareNameHandler: not built");
    return false;
}
