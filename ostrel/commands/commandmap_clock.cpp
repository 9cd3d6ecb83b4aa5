// Clock commands: the settings of the two frame-clock programs beside the
// encoder (display vsync "vo", capture timing "vi") and the capture-timing
// sync between encoders.

#define LOG_TAG "COMMANDMAP"

#include "commands/commandmap.h"
#include "commands/commandmap_support.h"

#include <climits>
#include <memory>
#include <vector>

#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"
#include "settings/global.h"
#include "network_info.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"

namespace {

typedef SoftwareConfig C;

// The longest address text the capture-timing state holds, and the longest
// address table it takes.
constexpr size_t kMaxAddress = 19;
constexpr size_t kMaxIpTable = 1023;
constexpr int kMaxSlaves = 20;

struct ClockIds {
    int autoId, module, rate, offset, delay, ip, port;
};
const ClockIds kViClock = {C::kViTickAuto,   C::kViTickModule,   C::kViTickRate,      C::kViTickOffset,
                           C::kViTickMDelay, C::kViTickServerIp, C::kViTickServerPort};
const ClockIds kVoClock = {C::kTickAuto,   C::kTickModule,   C::kTickRate,      C::kTickOffset,
                           C::kTickMDelay, C::kTickServerIp, C::kTickServerPort};

void Shell(const char* command) {
    std::string ignored;
    LinuxShell(command, ignored);
}

void Store(SoftwareConfig& cfg, int id, const std::string& text, const char* what) {
    if (!cfg.SetConfig(id, text)) PRT("set corvale->%s set failed\n", what);
}

// The members of "setCorvale" into one clock's settings.
void StoreClock(SoftwareConfig& cfg, const cJSON* value, const ClockIds& ids) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, "auto");
    if (cJSON_IsBool(item)) Store(cfg, ids.autoId, cJSON_IsTrue(item) ? "1" : "0", "auto");

    item = cJSON_GetObjectItemCaseSensitive(value, "module");
    if (cJSON_IsString(item) && item->valuestring) {
        const std::string module = item->valuestring;
        if (module == "master" || module == "slave")
            Store(cfg, ids.module, module, "module");
        else
            PRT("corvale->module Invalid format\n");
    }

    int n = 0;
    item = cJSON_GetObjectItemCaseSensitive(value, "rate");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, 1, 1023, &n))
            Store(cfg, ids.rate, std::to_string(n), "rate");
        else
            PRT("corvale->rate Invalid format\n");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "offset");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, -899, 899, &n))
            Store(cfg, ids.offset, std::to_string(n), "offset");
        else
            PRT("corvale->offset Invalid format\n");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "master_delay");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, -1, 16699, &n))
            Store(cfg, ids.delay, std::to_string(n), "master_delay");
        else
            log_e("corvale->master_delay Invalid format");
    }

    // The supervisor hands the master's address and port to the clock
    // program's command line: only an address and a port may stand there.
    item = cJSON_GetObjectItemCaseSensitive(value, "master_ip");
    if (cJSON_IsString(item) && item->valuestring) {
        if (box::IsDottedQuad(item->valuestring))
            Store(cfg, ids.ip, item->valuestring, "master_ip");
        else
            PRT("corvale->master_ip Invalid format\n");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "master_port");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, 0, 65535, &n))
            Store(cfg, ids.port, std::to_string(n), "master_port");
        else
            PRT("corvale->master_port Invalid format\n");
    }
}

// One address of the capture-timing state: a dotted quad that fits.
bool TimingAddress(const std::string& text) { return text.size() <= kMaxAddress && box::IsDottedQuad(text); }

}  // namespace

bool CommandMap::SetCorvaleHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(value, "name");
    if (cJSON_IsString(name) && name->valuestring) {
        const std::string clock = name->valuestring;
        if (clock == "vi") {
            StoreClock(*cfg, value, kViClock);
            Shell("killall vi_corvale\n");
        } else if (clock == "vo") {
            StoreClock(*cfg, value, kVoClock);
        }
    }
    const bool saved = cfg->SaveConfig() != 0;

    // The display clock restarts only when its role changes.
    const bool storedMaster = cfg->GetConfig(C::kTickModule) == "master";
    if (storedMaster != g_params.gb_master) {
        Shell("killall corvale\n");
        g_params.gb_master = storedMaster;
    }
    AckSaved(saved);
    return true;
}

bool CommandMap::SetViSyncHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    int n = 0;
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, "g_params.varne_rtsp");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, INT_MIN, INT_MAX, &n) && cfg->SetConfig(C::kVarneRtsp, n))
            g_params.varne_rtsp = n;
        else
            PRT("set vimaster->varne_rtsp set failed\n");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "vi_sync");
    if (cJSON_IsNumber(item) && !(cmdvalue::WholeNumber(item, INT_MIN, INT_MAX, &n) && cfg->SetConfig(C::kViSyncEnable, n)))
        PRT("set vimaster->vi_sync set failed\n");

    item = cJSON_GetObjectItemCaseSensitive(value, "master_ip");
    if (cJSON_IsString(item) && item->valuestring) {
        const std::string master = item->valuestring;
        if (!TimingAddress(master) || !cfg->SetConfig(C::kViSyncMasterIp, master)) {
            PRT("set vimaster->master_ip set failed\n");
        } else if (master == cfg->GetConfig(C::kEth0Ip) || master == "127.0.0.1") {
            // The whole address decides: 192.168.1.10 is not 192.168.1.1.
            cfg->SetConfig(C::kViSyncModule, std::string("master"));
            g_params.vi_master = true;
            printf("1111111111111 master mode\n");
        } else {
            cfg->SetConfig(C::kViSyncModule, std::string("slave"));
            g_params.vi_master = false;
        }
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "times");
    if (cJSON_IsNumber(item)) {
        if (cmdvalue::WholeNumber(item, 1, 2, &n))
            cfg->SetConfig(C::kViSyncTime, n);
        else
            PRT("vimaster->times Invalid format\n");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "ip_table");
    if (cJSON_IsString(item) && item->valuestring) {
        const std::string table = item->valuestring;
        std::vector<std::string> pieces;
        SplitString(table, pieces, "#");
        bool ok = !table.empty() && table.size() <= kMaxIpTable;
        // Only the first 20 addresses are used; each must fit its entry.
        for (size_t i = 0; ok && i < pieces.size() && i < static_cast<size_t>(kMaxSlaves); ++i)
            ok = TimingAddress(pieces[i]);
        if (!ok || !cfg->SetConfig(C::kViSyncIpMap, table)) PRT("set vimaster->ip_table set failed\n");
    }

    const bool saved = cfg->SaveConfig() != 0;
    RefreshViSyncState(*cfg);
    AckSaved(saved);
    return true;
}

