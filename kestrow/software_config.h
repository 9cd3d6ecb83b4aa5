#pragma once

// kestrow's store of persistent settings, /data/kestrow.ini: the base port
// of the input boxes, the hotkey list, the output maps of the video wall and
// their number, and a few keys that are only carried along. Setting ids run
// from 0 to 4095; ids 7 and up are the output maps kOutIpmap0, kOutIpmap1...
// One instance per process: Singleton<SoftwareConfig>.
//
// The store serialises its own operations; a caller that changes several
// settings and saves holds Lock() around the whole sequence.

#include <mutex>
#include <string>

#include "settings_store.h"

class SoftwareConfig {
public:
    enum SW_CFG_ID_E : unsigned {
        kUdpServerPort = 0,
        kActKeyEvent = 1,
        kHotkeymap = 2,
        kHotCmd0 = 3,
        kHotCmd1 = 4,
        kHotCmd2 = 5,
        kOutNum = 6,
        kOutIpmap0 = 7,
        kFixedIds = 23,  // ids 0..22 always stand in the file
        kIdLimit = 4096,
    };

    SoftwareConfig();
    ~SoftwareConfig();
    SoftwareConfig(const SoftwareConfig&) = delete;
    SoftwareConfig& operator=(const SoftwareConfig&) = delete;

    bool ReadConfig();
    bool SaveConfig();
    void PrintConfig();
    // "error" for an id of 4096 or more.
    std::string GetConfig(unsigned id);
    // A text beginning "clear" empties the value. False for an id of 4096 or
    // more, or a text that cannot stand on one line.
    bool SetConfig(unsigned id, const std::string& text);
    bool SetConfigChar(unsigned id, const std::string& text) { return SetConfig(id, text); }
    bool SetConfig(unsigned id, int number);
    bool LoadConfigToGlobal(bool) { return true; }

    // The file text SaveConfig writes: ids 0..22 always, later ids when they
    // hold a value (a gap does not end the maps).
    std::string FileText();

    std::recursive_mutex& Lock() { return lock_; }

    // Number of output maps as last loaded or stored.
    int outNum_ = 0;

private:
    const char* filepath_ = "/data/kestrow.ini";
    std::recursive_mutex lock_;
    box::SettingsStore store_;
};
