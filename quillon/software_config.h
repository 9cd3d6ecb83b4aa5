#pragma once

// quillon's 45 settings, kept as key=value lines in /data/quillon.ini (in
// the working folder when /data cannot be made), and the typed copy of the
// same values that the channels read, configdata_.

#include <cstdint>
#include <string>

#include "settings_store.h"

struct configdata_ {
    char kctlip[32];
    int32_t kctl232port;
    int32_t kctl485port;
    int32_t kctlrelayport;
    int32_t kctlinfraredport;
    int32_t kctlIO0port;
    int32_t kctlIO1port;
    int32_t ksv232port;
    int32_t ksv485port;
    int32_t ksvrelayport;
    int32_t kinfraredport;
    int32_t ksvIOport;
    int32_t ken232;
    char k232port[8];
    int32_t k232uartspeed;
    int32_t k232nbit;
    int32_t k232nstop;
    char k232event[4];
    int32_t k232vtime;
    int32_t k232vmin;
    int32_t ken485;
    char k485port[8];
    int32_t k485uartspeed;
    int32_t k485nbit;
    int32_t k485nstop;
    char k485event[4];
    int32_t k485vtime;
    int32_t k485vmin;
    int32_t kenrelay;
    int32_t krelayst;
    int32_t kenInfrared;
    char kInfraredport[8];
    int32_t kInfrareduartspeed;
    int32_t kInfrarednbit;
    int32_t kInfrarednstop;
    char kInfraredevent[4];
    int32_t kInfraredvtime;
    int32_t kInfraredvmin;
    int32_t kSet0IO;
    int32_t kIO0st;
    int32_t kSet1IO;
    int32_t kIO1st;
    int32_t kTcpEnable;
    int32_t kTcpServerPort;
    int32_t kTcpLinkMax;
};

class SoftwareConfig {
public:
    enum SoftWareConfigID : int {
        kctlip = 0,
        kctl232port,
        kctl485port,
        kctlrelayport,
        kctlinfraredport,
        kctlIO0port,
        kctlIO1port,
        ksv232port,
        ksv485port,
        ksvrelayport,
        kinfraredport,
        ksvIOport,
        ken232,
        k232port,
        k232uartspeed,
        k232nbit,
        k232nstop,
        k232event,
        k232vtime,
        k232vmin,
        ken485,
        k485port,
        k485uartspeed,
        k485nbit,
        k485nstop,
        k485event,
        k485vtime,
        k485vmin,
        kenrelay,
        krelayst,
        kenInfrared,
        kInfraredport,
        kInfrareduartspeed,
        kInfrarednbit,
        kInfrarednstop,
        kInfraredevent,
        kInfraredvtime,
        kInfraredvmin,
        kSet0IO,
        kIO0st,
        kSet1IO,
        kIO1st,
        kTcpEnable,
        kTcpServerPort,
        kTcpLinkMax,
        kSettingCount,
    };

    SoftwareConfig();
    ~SoftwareConfig();
    SoftwareConfig(const SoftwareConfig&) = delete;
    SoftwareConfig& operator=(const SoftwareConfig&) = delete;

    int ReadConfig();
    int SaveConfig();
    void PrintConfig();
    std::string GetConfig(int id);
    bool SetConfig(int id, const std::string& text);
    bool SetConfig(int id, int number);
    void reset();

    // The 45 lines as SaveConfig writes them.
    std::string FileText() const;
    // The file this store reads and writes (a box path or a relative one).
    std::string Path() const { return filepath_; }

private:
    // A box path, or "./quillon.ini" where /data cannot be made.
    char filepath_[36] = "";
    box::SettingsStore store_;
};

// Fills global_data from the settings store; 1.
int iniParam();

// Where setting `id` (0..44) lives in a configdata_: text fields are NUL
// terminated within `size` bytes, the others are int32.
struct ConfigField {
    size_t offset;
    size_t size;
    bool text;
};
const ConfigField& FieldOf(int id);
// The field as the settings file writes it.
std::string FieldText(const configdata_& record, int id);
// Stores a settings text into the field: texts cut to the field, numbers
// read as a stream reads them (0 when there is none).
void SetFieldText(configdata_& record, int id, const std::string& text);
