#include "software_config.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "box_root.h"
#include "common.h"
#include "common_fun.h"
#include "global.h"
#include "singleton.h"

namespace {

const box::SettingDef kDefinitions[] = {
    {SoftwareConfig::kctlip, "kctlip", "0.0.0.0"},
    {SoftwareConfig::kctl232port, "kctl232port", "0"},
    {SoftwareConfig::kctl485port, "kctl485port", "0"},
    {SoftwareConfig::kctlrelayport, "kctlrelayport", "0"},
    {SoftwareConfig::kctlinfraredport, "kctlinfraredport", "0"},
    {SoftwareConfig::kctlIO0port, "kctlIO0port", "0"},
    {SoftwareConfig::kctlIO1port, "kctlIO1port", "0"},
    {SoftwareConfig::ksv232port, "ksv232port", "16232"},
    {SoftwareConfig::ksv485port, "ksv485port", "16485"},
    {SoftwareConfig::ksvrelayport, "ksvrelayport", "16456"},
    {SoftwareConfig::kinfraredport, "kinfraredport", "16457"},
    {SoftwareConfig::ksvIOport, "ksvIOport", "16458"},
    {SoftwareConfig::ken232, "ken232", "1"},
    {SoftwareConfig::k232port, "k232port", "com1"},
    {SoftwareConfig::k232uartspeed, "k232uartspeed", "115200"},
    {SoftwareConfig::k232nbit, "k232nbit", "8"},
    {SoftwareConfig::k232nstop, "k232nstop", "1"},
    {SoftwareConfig::k232event, "k232event", "N"},
    {SoftwareConfig::k232vtime, "k232vtime", "3"},
    {SoftwareConfig::k232vmin, "k232vmin", "10"},
    {SoftwareConfig::ken485, "ken485", "0"},
    {SoftwareConfig::k485port, "k485port", "com2"},
    {SoftwareConfig::k485uartspeed, "k485uartspeed", "9600"},
    {SoftwareConfig::k485nbit, "k485nbit", "8"},
    {SoftwareConfig::k485nstop, "k485nstop", "1"},
    {SoftwareConfig::k485event, "k485event", "N"},
    {SoftwareConfig::k485vtime, "k485vtime", "3"},
    {SoftwareConfig::k485vmin, "k485vmin", "10"},
    {SoftwareConfig::kenrelay, "kenrelay", "0"},
    {SoftwareConfig::krelayst, "krelayst", "0"},
    {SoftwareConfig::kenInfrared, "kenInfrared", "0"},
    {SoftwareConfig::kInfraredport, "kInfraredport", "com2"},
    {SoftwareConfig::kInfrareduartspeed, "kInfrareduartspeed", "9600"},
    {SoftwareConfig::kInfrarednbit, "kInfrarednbit", "8"},
    {SoftwareConfig::kInfrarednstop, "kInfrarednstop", "1"},
    {SoftwareConfig::kInfraredevent, "kInfraredevent", "N"},
    {SoftwareConfig::kInfraredvtime, "kInfraredvtime", "3"},
    {SoftwareConfig::kInfraredvmin, "kInfraredvmin", "10"},
    {SoftwareConfig::kSet0IO, "kSet0IO", "0"},
    {SoftwareConfig::kIO0st, "kIO0st", "0"},
    {SoftwareConfig::kSet1IO, "kSet1IO", "0"},
    {SoftwareConfig::kIO1st, "kIO1st", "0"},
    {SoftwareConfig::kTcpEnable, "kTcpEnable", "1"},
    {SoftwareConfig::kTcpServerPort, "kTcpServerPort", "8899"},
    {SoftwareConfig::kTcpLinkMax, "kTcpLinkMax", "32"},
};

std::vector<box::SettingDef> Definitions() {
    return std::vector<box::SettingDef>(std::begin(kDefinitions), std::end(kDefinitions));
}

constexpr int kLast = SoftwareConfig::kSettingCount - 1;

// Copies a text setting into its field, cut to the field's room.
void CopyText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

}  // namespace

SoftwareConfig::SoftwareConfig() : store_(Definitions(), ";!#") {
    // Settings live in /data; a box whose /data cannot be made keeps them
    // in the working folder. The folder is ours alone: no one else writes it.
    struct stat st{};
    if (stat(box::HostPath("/data").c_str(), &st) == 0) {
        std::snprintf(filepath_, sizeof filepath_, "%s", "/data/quillon.ini");
    } else if (mkdir(box::HostPath("/data").c_str(), 0755) == 0) {
        printf("make \"%s\" successfully\n", "/data");
        std::snprintf(filepath_, sizeof filepath_, "%s", "/data/quillon.ini");
    } else {
        printf("make \"%s\" errorly\n", "/data");
        std::snprintf(filepath_, sizeof filepath_, "./%s", "quillon.ini");
    }
}

SoftwareConfig::~SoftwareConfig() { printf("SoftwareConfig Normal Exit!\n"); }

int SoftwareConfig::ReadConfig() {
    printf("read_config:%s\n", filepath_);
    store_.ReadFile(filepath_, 0, kLast);
    return 1;
}

std::string SoftwareConfig::FileText() const { return store_.Lines(0, kLast); }

int SoftwareConfig::SaveConfig() {
    // Written beside and renamed over the old file: a power cut leaves the
    // old settings or the new ones, never half a file.
    if (!box::ReplaceFileAtomically(filepath_, FileText())) {
        QL_LOG("save config failed");
        fflush(stdout);
        return 0;
    }
    QL_LOG("save config succeed");
    fflush(stdout);
    return 1;
}

void SoftwareConfig::PrintConfig() {
    std::string text = FileText();
    fwrite(text.data(), 1, text.size(), stdout);
}

std::string SoftwareConfig::GetConfig(int id) {
    if (id < 0 || id > kLast) return "error";
    return store_.Get(id);
}

bool SoftwareConfig::SetConfig(int id, const std::string& text) {
    if (id < 0 || id > kLast) return false;
    return store_.Set(id, text);
}

bool SoftwareConfig::SetConfig(int id, int number) {
    if (id < 0 || id > kLast) return false;
    return store_.Set(id, number);
}

void SoftwareConfig::reset() {
    for (const box::SettingDef& def : kDefinitions) store_.Set(def.id, def.value);
    SaveConfig();
}

#define QL_FIELD(name, isText) {offsetof(configdata_, name), sizeof(configdata_::name), isText}

const ConfigField kFields[SoftwareConfig::kSettingCount] = {
    QL_FIELD(kctlip, true),           QL_FIELD(kctl232port, false),     QL_FIELD(kctl485port, false),
    QL_FIELD(kctlrelayport, false),   QL_FIELD(kctlinfraredport, false), QL_FIELD(kctlIO0port, false),
    QL_FIELD(kctlIO1port, false),     QL_FIELD(ksv232port, false),      QL_FIELD(ksv485port, false),
    QL_FIELD(ksvrelayport, false),    QL_FIELD(kinfraredport, false),   QL_FIELD(ksvIOport, false),
    QL_FIELD(ken232, false),          QL_FIELD(k232port, true),         QL_FIELD(k232uartspeed, false),
    QL_FIELD(k232nbit, false),        QL_FIELD(k232nstop, false),       QL_FIELD(k232event, true),
    QL_FIELD(k232vtime, false),       QL_FIELD(k232vmin, false),        QL_FIELD(ken485, false),
    QL_FIELD(k485port, true),         QL_FIELD(k485uartspeed, false),   QL_FIELD(k485nbit, false),
    QL_FIELD(k485nstop, false),       QL_FIELD(k485event, true),        QL_FIELD(k485vtime, false),
    QL_FIELD(k485vmin, false),        QL_FIELD(kenrelay, false),        QL_FIELD(krelayst, false),
    QL_FIELD(kenInfrared, false),     QL_FIELD(kInfraredport, true),    QL_FIELD(kInfrareduartspeed, false),
    QL_FIELD(kInfrarednbit, false),   QL_FIELD(kInfrarednstop, false),  QL_FIELD(kInfraredevent, true),
    QL_FIELD(kInfraredvtime, false),  QL_FIELD(kInfraredvmin, false),   QL_FIELD(kSet0IO, false),
    QL_FIELD(kIO0st, false),          QL_FIELD(kSet1IO, false),         QL_FIELD(kIO1st, false),
    QL_FIELD(kTcpEnable, false),      QL_FIELD(kTcpServerPort, false),  QL_FIELD(kTcpLinkMax, false),
};

const ConfigField& FieldOf(int id) { return kFields[id < 0 || id >= SoftwareConfig::kSettingCount ? 0 : id]; }

std::string FieldText(const configdata_& record, int id) {
    const ConfigField& f = FieldOf(id);
    const char* at = reinterpret_cast<const char*>(&record) + f.offset;
    if (f.text) return std::string(at, strnlen(at, f.size));
    int32_t number = 0;
    std::memcpy(&number, at, sizeof number);
    return std::to_string(number);
}

void SetFieldText(configdata_& record, int id, const std::string& text) {
    const ConfigField& f = FieldOf(id);
    char* at = reinterpret_cast<char*>(&record) + f.offset;
    if (f.text) {
        CopyText(at, f.size, text);
        return;
    }
    int32_t number = str2int(text, IntLead::kStream);
    std::memcpy(at, &number, sizeof number);
}

int iniParam() {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    std::memset(&global_data, 0, sizeof global_data);
    for (int id = 0; id < SoftwareConfig::kSettingCount; ++id) SetFieldText(global_data, id, cfg->GetConfig(id));
    return 1;
}
