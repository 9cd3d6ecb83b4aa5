// Display and OSD commands: the loop-out and output picture settings with
// the board's loop-through switch, and the OSD title.

#define LOG_TAG "COMMANDMAP"

#include "commandmap_handlers.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"
#include "global.h"
#include "himpp_master.h"
#include "prt.h"
#include "singleton.h"
#include "software_config.h"

namespace ostrel_cmd {

namespace {

typedef SoftwareConfig C;

constexpr size_t kMaxFieldText = 255;

bool PlainText(const char* text) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, ++n)
        if (*p < 0x20 || *p == 0x7F) return false;
    return n <= kMaxFieldText;
}

const FieldRow kVoRows[] = {
    {"vo_output_model", FieldKind::kText, C::kVoOutputModel, "vo->outputmodel"},
    {"force_output", FieldKind::kBool, C::kForceOutput, "vo->force_output"},
    {"hw_loop_enable", FieldKind::kNumber, C::kHW_Loop_Enable, "vo->hw_loop_enable"},
    {"out_same_in", FieldKind::kNumber, C::kOut_SameIn, "vo->out_same_in"},
    {"luma", FieldKind::kNumber, C::kLuma, "vo->luma"},
    {"contrast", FieldKind::kNumber, C::kContrast, "vo->contrast"},
    {"hue", FieldKind::kNumber, C::kHue, "vo->hue"},
    {"saturation", FieldKind::kNumber, C::kSaturation, "vo->saturation"},
};

const FieldRow kOsdRows[] = {
    {"osd_mode", FieldKind::kNumber, C::kChn0_Osd_Mode, "osd_mode"},
    {"osd_enable", FieldKind::kNumber, C::kChn0_Osd_Enable, "osd_enable"},
    {"osd_name", FieldKind::kText, C::kChn0_Osd_Name, "osd_name"},
    {"osd_color", FieldKind::kText, C::kChn0_Osd_Color, "osd_color"},
    {"osd_x", FieldKind::kNumber, C::kChn0_Osd_X, "osd_x"},
    {"osd_y", FieldKind::kNumber, C::kChn0_Osd_Y, "osd_y"},
    {"osd_high", FieldKind::kNumber, C::kChn0_Osd_High, "osd_high"},
    {"osd_size", FieldKind::kNumber, C::kChn0_Osd_Size, "osd_size"},
    {"osd_transparent", FieldKind::kNumber, C::kChn0_Osd_Transparent, "osd_transparent"},
    {"osd_bgcolor", FieldKind::kText, C::kChn0_Osd_BGColor, "osd_bgcolor"},
};

void Shell(const char* command) {
    std::string ignored;
    LinuxShell(command, ignored);
}

// The display output anew: it reads its settings when it starts.
void RebuildDisplay() {
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->VoModuleDestroy();
    himpp->VoModeuleInit();
}

}  // namespace

bool StoreField(SoftwareConfig& cfg, const cJSON* value, const FieldRow& row, int* number) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, row.member);
    if (item == nullptr) return false;
    bool stored = false;
    switch (row.kind) {
        case FieldKind::kText:
            if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
            stored = PlainText(item->valuestring) && cfg.SetConfig(row.id, std::string(item->valuestring)) != 0;
            break;
        case FieldKind::kBool:
            if (!cJSON_IsBool(item)) return false;
            stored = cfg.SetConfig(row.id, std::string(cJSON_IsTrue(item) ? "1" : "0")) != 0;
            break;
        case FieldKind::kNumber: {
            if (!cJSON_IsNumber(item)) return false;
            int n = 0;
            stored = cmdvalue::WholeNumber(item, INT_MIN, INT_MAX, &n) && cfg.SetConfig(row.id, n) != 0;
            if (stored && number) *number = n;
            break;
        }
    }
    if (!stored) log_e("set %s set failed", row.what);
    return stored;
}

bool SetVoHandler(CommandReply& reply, cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    for (const FieldRow& row : kVoRows) {
        int n = 0;
        if (StoreField(*cfg, value, row, &n) && row.id == C::kOut_SameIn) viParam.out_same_in = n;
    }
    cfg->SaveConfig();
    // The sender hears back before the output is touched: a rebuild blanks
    // the output for a moment.
    AckOk(reply);

    const bool loopThrough = str2int(cfg->GetConfig(C::kHW_Loop_Enable)) != 0;
    const char* line = LoopThroughGpioLine();
    if (line != nullptr) {
        char command[64];
        snprintf(command, sizeof(command), "/home/public/gpio %s out %s\n", line, loopThrough ? "low" : "high");
        Shell(command);
    }
    if (line == nullptr || !loopThrough) RebuildDisplay();
    return true;
}

bool SetOsdHandler(CommandReply& reply, cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    l_startloop.store(false);
    viParam.osd_enable = 0;
    for (const FieldRow& row : kOsdRows) {
        int n = 0;
        if (!StoreField(*cfg, value, row, &n)) continue;
        if (row.id == C::kChn0_Osd_Mode) viParam.osd_mode = n;
        if (row.id == C::kChn0_Osd_X) viParam.osd_x = n;
        if (row.id == C::kChn0_Osd_Y) viParam.osd_y = n;
        if (row.id == C::kChn0_Osd_High) viParam.osd_high = n;
    }
    cfg->SaveConfig();
    AckOk(reply);
    Singleton<HimppMaster>::instance()->ReSetUserPic();
    osd_chng = 1;
    viParam.osd_enable = str2int(cfg->GetConfig(C::kChn0_Osd_Enable));
    l_startloop.store(true);
    return true;
}

}  // namespace ostrel_cmd
