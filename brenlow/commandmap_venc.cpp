// Encoder stream, multicast and snapshot commands of the JSON dialect.

#define LOG_TAG "COMMAND_JSON"

#include "commandmap.h"

#include "elog.h"

// Not built yet: logged and refused.
bool CommandMap::SetVencHandler(cJSON*) {
    log_w("setVencHandler: not built");
    return false;
}

bool CommandMap::SetVencMuticastHandler(cJSON*) {
    log_w("setVencMuticastHandler: not built");
    return false;
}

bool CommandMap::SetUvcMuticastHandler(cJSON*) {
    log_w("setUvcMuticastHandler: not built");
    return false;
}

bool CommandMap::SetSnapHandler(cJSON*) {
    log_w("setSnapHandler: not built");
    return false;
}
