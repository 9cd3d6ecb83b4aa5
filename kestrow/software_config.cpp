#include "software_config.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "box_root.h"

namespace {

std::vector<box::SettingDef> Definitions() {
    static std::vector<std::string> keys;
    if (keys.empty()) {
        const char* fixed[] = {"kUdpServerPort", "kActKeyEvent", "kHotkeymap", "kHotCmd0", "kHotCmd1", "kHotCmd2",
                               "kOutNum"};
        for (const char* k : fixed) keys.push_back(k);
        for (unsigned id = SoftwareConfig::kOutIpmap0; id < SoftwareConfig::kIdLimit; ++id)
            keys.push_back("kOutIpmap" + std::to_string(id - SoftwareConfig::kOutIpmap0));
    }
    std::vector<box::SettingDef> defs;
    for (unsigned id = 0; id < keys.size(); ++id) {
        const char* value = "";
        if (id == SoftwareConfig::kUdpServerPort) value = "80";
        if (id == SoftwareConfig::kOutNum) value = "0";
        defs.push_back({static_cast<int>(id), keys[id].c_str(), value});
    }
    return defs;
}

}  // namespace

SoftwareConfig::SoftwareConfig() : store_(Definitions(), ";!*") {}

SoftwareConfig::~SoftwareConfig() { printf("[%s]-%d: SoftwareConfig Normal Exit!\n", __func__, __LINE__); }

bool SoftwareConfig::ReadConfig() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    printf("[%s]-%d: read_config:%s\n", __func__, __LINE__, filepath_);
    // Every key present is taken, wherever the file has a gap: a map stored
    // behind a missing key is still a map of the wall.
    store_.ReadFile(filepath_, 0, kIdLimit - 1);
    outNum_ = static_cast<int>(strtol(store_.Get(kOutNum).c_str(), nullptr, 10));
    return true;
}

std::string SoftwareConfig::FileText() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::string text = store_.Lines(0, kFixedIds - 1);
    for (unsigned id = kFixedIds; id < kIdLimit; ++id) {
        std::string value = store_.Get(static_cast<int>(id));
        if (!value.empty()) text += store_.KeyText(static_cast<int>(id)) + value + "\n";
    }
    return text;
}

bool SoftwareConfig::SaveConfig() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    box::MakeBoxDirs("/data");
    if (!box::ReplaceFileAtomically(filepath_, FileText())) {
        printf("[%s]-%d: save config failed\n", __func__, __LINE__);
        return false;
    }
    printf("[%s]-%d: save config succeed\n", __func__, __LINE__);
    return true;
}

void SoftwareConfig::PrintConfig() {
    std::string text = FileText();
    fwrite(text.data(), 1, text.size(), stdout);
}

std::string SoftwareConfig::GetConfig(unsigned id) {
    if (id >= kIdLimit) return "error";
    return store_.Get(static_cast<int>(id));
}

bool SoftwareConfig::SetConfig(unsigned id, const std::string& text) {
    printf("set string\n");
    if (id >= kIdLimit) return false;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (text.compare(0, 5, "clear") == 0) return store_.Set(static_cast<int>(id), std::string());
    return store_.Set(static_cast<int>(id), text);
}

bool SoftwareConfig::SetConfig(unsigned id, int number) {
    printf("setconfig int\n");
    if (id >= kIdLimit) return false;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return store_.Set(static_cast<int>(id), number);
}
