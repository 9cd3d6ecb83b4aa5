#pragma once

// tolvane's settings, ./tolvane.ini: the serial line, the HID port, the
// chip and mouse mode, the arbitration switch and the persisted control
// right. One instance per process: Singleton<SoftwareConfig>.

#include <string>

#include "settings_store.h"

namespace tolvane {

class SoftwareConfig {
public:
    enum SoftWareConfigID {
        kComPort = 0,
        kBaudRate,
        kDataBits,
        kParity,
        kStopBits,
        kVTime,
        kVMin,
        kUdpServerPort,
        kPerEnable,
        kUsbPower,
        kKvmIsLinkPc,
        kIp,
        kDelay,
        kChipVersion,
        kChipModel,
        kConnectName,
        kConnectPer,
        kConnectIp0,
        kConnectIp1,
        kConnectIp2,
        kConnectIp3,
        kConnectIp4,
        kConnectIp5,
        kConnectIp6,
        kConnectIp7,
        kSoftWareConfigIDMax,
    };

    SoftwareConfig();
    ~SoftwareConfig();
    SoftwareConfig(const SoftwareConfig&) = delete;
    SoftwareConfig& operator=(const SoftwareConfig&) = delete;

    // Loads the file over the current values; always true.
    bool ReadConfig();
    // Replaces the file with "[serial]" and the 25 settings; false when it
    // cannot be written (the values stay in memory).
    bool SaveConfig();
    void PrintConfig();
    // A copy of the value; kSoftWareConfigIDMax gives the whole file text as
    // SaveConfig writes it; any other id an empty text.
    std::string GetConfig(SoftWareConfigID id);
    // False for an id that is no setting and for a value that cannot stand
    // on one line.
    bool SetConfig(SoftWareConfigID id, const std::string& text);
    bool LoadConfigToGlobal(bool) { return true; }

private:
    std::string FileText() const;

    const char* const filepath_ = "./tolvane.ini";
    box::SettingsStore store_;
};

}  // namespace tolvane
