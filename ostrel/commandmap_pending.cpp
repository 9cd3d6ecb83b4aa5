// Commands whose handlers are not written yet: each answers nothing and
// reports itself as not handled. A group's file replaces its lines here.

#include "commandmap.h"

#include "prt.h"

namespace {
bool NotYet(const char* name) {
    PRT("%s is not available yet\n", name);
    return false;
}
}  // namespace

bool CommandMap::SetVencHandler(cJSON*) { return NotYet("setVenc"); }
bool CommandMap::SetSnapHandler(cJSON*) { return NotYet("setSnap"); }
bool CommandMap::SetViCropHandler(cJSON*) { return NotYet("setViCrop"); }
bool CommandMap::SetGop(cJSON*) { return NotYet("setGop"); }
bool CommandMap::InsertIDR(cJSON*) { return NotYet("insertIDR"); }
bool CommandMap::SetMulticastHandler(cJSON*) { return NotYet("setMulticast"); }
bool CommandMap::SetAuMulticastHandler(cJSON*) { return NotYet("setAuMulticast"); }
bool CommandMap::SetSnapMulticastHandler(cJSON*) { return NotYet("setSnapMulticast"); }
bool CommandMap::SetMcastConnect(cJSON*) { return NotYet("connect"); }
bool CommandMap::SetAudioHandler(cJSON*) { return NotYet("setAudio"); }

