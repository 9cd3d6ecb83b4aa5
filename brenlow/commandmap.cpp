#include "commandmap.h"

#include <cstring>

#include "network_info.h"

namespace {

// A "Type" or "Function" that is not text is remembered as "null", which
// names no command, so a following Value runs nothing.
std::string ItemText(const cJSON* item) {
    if (cJSON_IsString(item) && item->valuestring) return item->valuestring;
    return "null";
}

}  // namespace

// The keys of a JSON command, in the order a command lists them.
const CommandMap::KeyEntry CommandMap::kKeyTable[] = {
    {"Type", &CommandMap::TypeHandler},
    {"Function", &CommandMap::FuncHandler},
    {"Params", &CommandMap::ParamsHandler},
    {"Value", &CommandMap::ValueHandler},
};

CommandMap::CommandMap() {
    char ip[NetworkInfo::kInfoTextSize] = {0};
    NetworkInfo info;
    if (info.GetNetworkInfo("eth0", NetworkInfo::kADDR, ip)) {
        ip[sizeof(ip) - 1] = '\0';
        local_ip_ = ip;
    }
    for (const KeyEntry& entry : kKeyTable) keymap_[entry.key] = entry.handler;
}

bool CommandMap::ProcessCmd(std::string key, cJSON* item) {
    auto it = keymap_.find(key);
    if (it == keymap_.end()) return false;
    return (this->*(it->second))(item);
}

void CommandMap::AutoSaveCommandCnt() {
    // The media layout store is not kept yet, so there is nothing to count.
}

bool CommandMap::TypeHandler(cJSON* item) {
    type_ = ItemText(item);
    return true;
}

bool CommandMap::FuncHandler(cJSON* item) {
    function_ = ItemText(item);
    return true;
}

bool CommandMap::ParamsHandler(cJSON* item) {
    const cJSON* controlled = cJSON_GetObjectItemCaseSensitive(item, "controlled");
    if (cJSON_IsArray(controlled)) {
        b_controlled_ = false;
        const cJSON* ip = nullptr;
        cJSON_ArrayForEach(ip, controlled) {
            if (cJSON_IsString(ip) && ip->valuestring && local_ip_ == ip->valuestring) {
                b_controlled_ = true;
            }
        }
    }
    if (function_ == "setWindowList") {
        const cJSON* clear = cJSON_GetObjectItemCaseSensitive(item, "clear");
        if (cJSON_IsBool(clear)) b_clear_ = cJSON_IsTrue(clear);
        const cJSON* merge = cJSON_GetObjectItemCaseSensitive(item, "merge");
        if (cJSON_IsBool(merge)) b_merge_ = cJSON_IsTrue(merge);
    } else if (function_ == "closeWindowList") {
        const cJSON* update = cJSON_GetObjectItemCaseSensitive(item, "update");
        if (cJSON_IsBool(update)) b_update_ = cJSON_IsTrue(update);
    }
    return true;
}

bool CommandMap::ValueHandler(cJSON* item) {
    // A Params whose list lacks this box holds back exactly one Value.
    if (!b_controlled_) {
        b_controlled_ = true;
        return true;
    }
    auto it = cmdmap_.find(function_);
    if (it == cmdmap_.end()) return false;
    return (this->*(it->second))(item);
}
