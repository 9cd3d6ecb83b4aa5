#pragma once

// Test fixture support: the encoder's settings and parameter block as the
// start-up leaves them, from a venc.ini written into the test's root.

#include <cstdio>
#include <string>

#include "settings/global.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "testing/temp_root.h"
#include "shell/shell_state.h"

namespace ostrel_testing {

// Board text, venc.ini, a fresh store read from it and para_init run.
inline void StartSettings(const box::testing::TempRoot& root, const std::string& venc, const char* board) {
    ResetOstrelState();
    snprintf(g_params.hw_info_, sizeof(g_params.hw_info_), "%s", board);
    root.WriteFile("/data/venc.ini", venc);
    auto cfg = Singleton<SoftwareConfig>::instance();
    cfg->Reset();
    cfg->ReadConfig();
    para_init();
}

// The title font: a CJK font from Debian (fonts-wqy-zenhei) as the box's
// /font/font.ttc. False when Debian's font is missing.
inline bool InstallTitleFont(const box::testing::TempRoot& root) {
    FILE* in = fopen("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "rb");
    if (in == nullptr) return false;
    std::string font;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) font.append(buf, n);
    fclose(in);
    root.WriteFile("/font/font.ttc", font);
    return true;
}

}  // namespace ostrel_testing
