// The display, clock, system, diagnostic and GPIO commands are written as
// free handlers against the dispatcher's reply side (commandmap_handlers.h);
// the dispatcher's rows lead to them here. Commands whose handlers are not
// written yet answer nothing and report themselves as not handled.

#include "commandmap.h"
#include "commandmap_handlers.h"

#include "prt.h"

namespace {
bool NotYet(const char* name) {
    PRT("%s is not available yet\n", name);
    return false;
}
}  // namespace


bool CommandMap::SetVoHandler(cJSON* value) { return ostrel_cmd::SetVoHandler(reply_, value); }
bool CommandMap::SetOsdHandler(cJSON* value) { return ostrel_cmd::SetOsdHandler(reply_, value); }
bool CommandMap::SetCorvaleHandler(cJSON* value) { return ostrel_cmd::SetCorvaleHandler(reply_, value); }
bool CommandMap::SetViSyncHandler(cJSON* value) { return ostrel_cmd::SetViSyncHandler(reply_, value); }
bool CommandMap::SetNetHandler(cJSON*) { return NotYet("setNet"); }
bool CommandMap::SetBasicConfigHandler(cJSON*) { return NotYet("setBasicConfig"); }
bool CommandMap::SetHardwareNameHandler(cJSON*) { return NotYet("setHardwareName"); }
bool CommandMap::RemoveFileHandler(cJSON*) { return NotYet("removeFile"); }
bool CommandMap::DeleteConfigHandler(cJSON*) { return NotYet("deleteConfig"); }
bool CommandMap::SeqHandler(cJSON*) { return NotYet("SEQ"); }
bool CommandMap::GetMsgHandler(cJSON*) { return NotYet("getSystemMsg"); }
bool CommandMap::GetShellHandler(cJSON*) { return NotYet("getShellMsg"); }
bool CommandMap::GetLogHandler(cJSON*) { return NotYet("getLog"); }
bool CommandMap::SetSysGPIOHandler(cJSON*) { return NotYet("setGpioReg"); }
