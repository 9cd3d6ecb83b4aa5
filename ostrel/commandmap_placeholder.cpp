#include "commandmap.h"

bool CommandMap::ProcessCmd(const std::string& /*key*/, cJSON* /*item*/) { return false; }
