// Display and OSD commands: the loop-out and output picture settings with
// the board's loop-through switch, and the OSD title.

#define LOG_TAG "COMMANDMAP"

#include "media/osd_title.h"
#include "commands/commandmap.h"
#include "commands/commandmap_support.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"
#include "settings/global.h"
#include "media/himpp_master.h"
#include "media/pipeline_lock.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "media/media_state.h"

using ostrel_cmd::FieldKind;
using ostrel_cmd::FieldRow;
using ostrel_cmd::StoreField;

namespace {

typedef SoftwareConfig C;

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
    std::lock_guard<std::mutex> lock(PipelineLock());
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->VoModuleDestroy();
    himpp->VoModeuleInit();
}

}  // namespace

bool CommandMap::SetVoHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    for (const FieldRow& row : kVoRows) {
        int n = 0;
        if (StoreField(*cfg, value, row, &n) && row.id == C::kOut_SameIn) g_params.viParam.out_same_in = n;
    }
    // The sender hears back before the output is touched: a rebuild blanks
    // the output for a moment.
    AckSaved(cfg->SaveConfig() != 0);

    const bool loopThrough = str2int(cfg->GetConfig(C::kHW_Loop_Enable)) != 0;
    const char* line = LoopThroughGpioLine();
    if (line != nullptr) {
        char command[64];
        snprintf(command, sizeof(command), "/home/public/gpio %s out %s\n", line, loopThrough ? "low" : "high");
        Shell(command);
    }
    // While the loop-through is on the output is left as it is, also on a
    // board without a line to switch: a rebuild would only blank it.
    if (!loopThrough) RebuildDisplay();
    return true;
}

bool CommandMap::SetOsdHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    g_media.l_startloop.store(false);
    g_params.viParam.osd_enable = 0;
    for (const FieldRow& row : kOsdRows) {
        int n = 0;
        if (!StoreField(*cfg, value, row, &n)) continue;
        if (row.id == C::kChn0_Osd_Mode) g_params.viParam.osd_mode = n;
        if (row.id == C::kChn0_Osd_X) g_params.viParam.osd_x = n;
        if (row.id == C::kChn0_Osd_Y) g_params.viParam.osd_y = n;
        if (row.id == C::kChn0_Osd_High) g_params.viParam.osd_high = n;
    }
    AckSaved(cfg->SaveConfig() != 0);
    {
        std::lock_guard<std::mutex> lock(PipelineLock());
        Singleton<HimppMaster>::instance()->ReSetUserPic();
    }
    g_media.osd_chng = 1;
    g_params.viParam.osd_enable = str2int(cfg->GetConfig(C::kChn0_Osd_Enable));
    g_media.l_startloop.store(true);
    return true;
}

