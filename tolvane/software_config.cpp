#include "software_config.h"

#include <cstdio>

#include "readini.h"

namespace tolvane {

namespace {

const std::vector<box::SettingDef>& Defs() {
    static const std::vector<box::SettingDef> defs = {
        {SoftwareConfig::kComPort, "com_port", "COM3"},
        {SoftwareConfig::kBaudRate, "buad_rate", "9600"},
        {SoftwareConfig::kDataBits, "data_bits", "8"},
        {SoftwareConfig::kParity, "parity", "N"},
        {SoftwareConfig::kStopBits, "stop_bits", "1"},
        {SoftwareConfig::kVTime, "vtime", "10"},
        {SoftwareConfig::kVMin, "vmin", "1"},
        {SoftwareConfig::kUdpServerPort, "udpserver_port", "80"},
        {SoftwareConfig::kPerEnable, "per_enable", "0"},
        {SoftwareConfig::kUsbPower, "usb_power", "0"},
        {SoftwareConfig::kKvmIsLinkPc, "kvm_is_link_pc", ""},
        {SoftwareConfig::kIp, "ip", "128.0.111.55"},
        {SoftwareConfig::kDelay, "delay", "20"},
        {SoftwareConfig::kChipVersion, "chip_vision", "CH9329"},
        {SoftwareConfig::kChipModel, "chip_model", "abs"},
        {SoftwareConfig::kConnectName, "connect_name", ""},
        {SoftwareConfig::kConnectPer, "connect_per", "0"},
        {SoftwareConfig::kConnectIp0, "connect_ip0", ""},
        {SoftwareConfig::kConnectIp1, "connect_ip1", ""},
        {SoftwareConfig::kConnectIp2, "connect_ip2", ""},
        {SoftwareConfig::kConnectIp3, "connect_ip3", ""},
        {SoftwareConfig::kConnectIp4, "connect_ip4", ""},
        {SoftwareConfig::kConnectIp5, "connect_ip5", ""},
        {SoftwareConfig::kConnectIp6, "connect_ip6", ""},
        {SoftwareConfig::kConnectIp7, "connect_ip7", ""},
    };
    return defs;
}

constexpr int kLast = SoftwareConfig::kSoftWareConfigIDMax - 1;

}  // namespace

SoftwareConfig::SoftwareConfig() : store_(Defs()) {}

SoftwareConfig::~SoftwareConfig() { printf("[%s]-%d: SoftwareConfig Normal Exit!\n", __func__, __LINE__); }

std::string SoftwareConfig::FileText() const { return "[serial]\n" + store_.Lines(0, kLast); }

bool SoftwareConfig::ReadConfig() {
    printf("read_config:%s\n", filepath_);
    // A save killed mid-write leaves its temporary file; the file itself
    // still holds the last whole save.
    box::RemoveLeftoverTemp(filepath_);
    read_ini ini(filepath_);
    store_.Apply(ini.lines, 0, kLast);
    return true;
}

bool SoftwareConfig::SaveConfig() {
    if (!box::ReplaceFileAtomically(filepath_, FileText())) {
        printf("save %s failed\n", filepath_);
        return false;
    }
    printf("save %s succeed\n", filepath_);
    return true;
}

void SoftwareConfig::PrintConfig() {
    std::string text = FileText();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        printf("%s\n", text.substr(start, end - start).c_str());
        fflush(stdout);
        start = end + 1;
    }
}

std::string SoftwareConfig::GetConfig(SoftWareConfigID id) {
    if (id == kSoftWareConfigIDMax) return FileText();
    if (id < 0 || id > kLast) return "";
    return store_.Get(id);
}

bool SoftwareConfig::SetConfig(SoftWareConfigID id, const std::string& text) {
    if (id < 0 || id > kLast) return false;
    return store_.Set(id, text);
}

}  // namespace tolvane
