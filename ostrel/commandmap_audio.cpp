// Audio commands: the capture, coding and output of the audio ("setAudio")
// and where the audio level is reported ("AudioReadBack").

#include "commandmap.h"

#include <cstring>

#include "global.h"
#include "network_info.h"
#include "prt.h"
#include "singleton.h"
#include "software_config.h"

namespace {

typedef SoftwareConfig C;

const cJSON* Number(const cJSON* value, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, name);
    return cJSON_IsNumber(item) ? item : nullptr;
}

const char* Text(const cJSON* value, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : nullptr;
}

int ConfigInt(C& cfg, int id) { return atoi(cfg.GetConfig(id).c_str()); }

}  // namespace

bool CommandMap::AuReadBackHandler(cJSON* value) {
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    if (const cJSON* item = Number(value, "rback_enable")) {
        if (cfg->SetConfig(C::kChn0_A_RBackEnable, item->valueint) == 0) PRT("set rback_enable set failed\n");
        viParam.rback_enable = ConfigInt(*cfg, C::kChn0_A_RBackEnable);
    }
    if (const char* ip = Text(value, "rback_ip")) {
        // The report address is a fixed field of 20 characters and lands on
        // a socket call: only a dotted quad that fits is taken.
        if (strlen(ip) + 1 > sizeof(viParam.rback_ip) || !box::IsDottedQuad(ip) ||
            cfg->SetConfig(C::kChn0_A_RBackIp, ip) == 0) {
            PRT("set rback_ip set failed\n");
        } else {
            memcpy(viParam.rback_ip, ip, strlen(ip) + 1);
        }
    }
    if (const cJSON* item = Number(value, "rback_port")) {
        if (cfg->SetConfig(C::kChn0_A_RBackPort, item->valueint) == 0)
            PRT("set rback_port len set failed\n");
        else
            viParam.rback_port = item->valueint;
    }
    if (const cJSON* item = Number(value, "reply_time")) {
        if (cfg->SetConfig(C::kChn0_A_RBackFreq, item->valueint) == 0)
            PRT("set reply_time set failed\n");
        else
            viParam.rback_freq = item->valueint;
    }
    cfg->SaveConfig();
    AckOk();
    return true;
}
