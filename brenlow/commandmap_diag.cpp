// Diagnostic and maintenance commands of the JSON dialect: logs, system information, shell output, file removal, registers, GPIO pins and the frame-clock role.

#define LOG_TAG "COMMAND_JSON"

#include "commandmap.h"

#include "elog.h"

// Not built yet: logged and refused.
bool CommandMap::GetLogHandler(cJSON*) {
    log_w("getLogHandler: not built");
    return false;
}

bool CommandMap::GetMsgHandler(cJSON*) {
    log_w("getMsgHandler: not built");
    return false;
}

bool CommandMap::GetShellHandler(cJSON*) {
    log_w("getShellHandler: not built");
    return false;
}

bool CommandMap::RemoveFileHandler(cJSON*) {
    log_w("removeFileHandler: not built");
    return false;
}

bool CommandMap::OperateSysRegHandler(cJSON*) {
    log_w("operateSysRegHandler: not built");
    return false;
}

bool CommandMap::SetSysGPIOHandler(cJSON*) {
    log_w("setSysGPIOHandler: not built");
    return false;
}

bool CommandMap::SetCorvaleHandler(cJSON*) {
    log_w("setCorvaleHandler: not built");
    return false;
}
