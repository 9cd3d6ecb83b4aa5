// System settings commands: network settings, basic settings (node name,
// EDID source, multicast level and TTL, forced restart, MAC fixing, TFTP
// service, capture and RTSP options), the hardware name file, file removal,
// the settings file's removal and settings read back by key name.

#define LOG_TAG "COMMANDMAP"

#include "commands/commandmap.h"
#include "commands/commandmap_support.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "box_files.h"
#include "box_root.h"
#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"
#include "settings/global.h"
#include "network_info.h"
#include "settings/prt.h"
#include "remove_file.h"
#include "singleton.h"
#include "settings/software_config.h"

using ostrel_cmd::FieldKind;
using ostrel_cmd::FieldRow;
using ostrel_cmd::StoreField;

namespace {

typedef SoftwareConfig C;

const char kNoMac[] = "00:00:00:00:00:00";
const char kNodeNameFile[] = "/data/in_node_name";
const char kHardwareNameFile[] = "/version/hardware_name";
constexpr size_t kMaxNodeName = 64;
constexpr size_t kMaxHardwareName = 127;

void Shell(const std::string& command) {
    std::string ignored;
    LinuxShell(command, ignored);
}

// A name that is written as one line of a file: printable, no line break.
bool NameText(const std::string& text, size_t longest) {
    if (text.empty() || text.size() > longest) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// An interface name as the kernel takes it.
bool InterfaceText(const std::string& text) {
    if (text.empty() || text.size() > 15) return false;
    for (unsigned char c : text)
        if (!isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// A folder that can stand on a command line as it is.
bool PlainFolder(const std::string& text) {
    if (text.empty() || text[0] != '/') return false;
    for (unsigned char c : text)
        if (!isalnum(c) && c != '/' && c != '_' && c != '-' && c != '.') return false;
    return text.find("..") == std::string::npos;
}

struct NetRow {
    const char* member;
    int eth0;
    int eth1;
    bool (*valid)(const std::string&);
};

bool Quad(const std::string& t) { return box::IsDottedQuad(t); }
bool Mask(const std::string& t) { return box::IsNetmask(t); }
bool Mac(const std::string& t) { return box::IsMacText(t); }

const NetRow kNetRows[] = {
    {"ip", C::kEth0Ip, C::kEth1Ip, Quad},
    {"mask", C::kEth0Mask, C::kEth1Mask, Mask},
    {"gateway", C::kEth0Gateway, C::kEth1Gateway, Quad},
    {"dns", C::kEth0Dns, C::kEth1Dns, Quad},
    {"mac", C::kEth0Mac, C::kEth1Mac, Mac},
};

// Numbers of "setBasicConfig" that are stored only.
const FieldRow kBasicEdidFrom = {"edid_from", FieldKind::kNumber, C::kEdid_From, "sys->edid_from"};
const FieldRow kBasicGain = {"gain", FieldKind::kNumber, C::kHdmiGain, "sys->gain"};
const FieldRow kBasicTail[] = {
    {"g_params.vi_module", FieldKind::kNumber, C::kChn0_VI_Module, "sys->vi_module"},
    {"i_capsel", FieldKind::kNumber, C::kChn0_VI_ICapSel, "sys->i_capsel"},
    {"rtsp_encrypt", FieldKind::kNumber, C::kRtspPWEnable, "sys->rtsp_encrypt"},
    {"rtsp_port", FieldKind::kNumber, C::kRtspPort, "sys->rtsp_port"},
    {"rtsp_user", FieldKind::kText, C::kRtspUser, "sys->rtsp_user"},
    {"rtsp_passwd", FieldKind::kText, C::kRtspPasswd, "sys->rtsp_passwd"},
    {"bg_mode", FieldKind::kNumber, C::kBGMode, "sys->bg_mode"},
    {"oled_en", FieldKind::kNumber, C::kOled, "sys->oled_en"},
};

// The hardware address of a box interface, or none.
std::string InterfaceMac(const char* name) {
    char text[NetworkInfo::kInfoTextSize] = {0};
    NetworkInfo info;
    if (!info.GetNetworkInfo(name, NetworkInfo::kHWADDR, text) || !box::IsMacText(text)) {
        log_w("Get mac failed!");
        return kNoMac;
    }
    return text;
}

// The stored eth0 address takes the interface's own when none is stored
// yet; one already stored is never replaced. False when the change could
// not be written.
bool FixMac(SoftwareConfig& cfg) {
    const std::string eth0 = InterfaceMac("eth0");
    const std::string eth1 = InterfaceMac("eth1");
    log_d("mac[0]: %s mac[1]: %s", eth0.c_str(), eth1.c_str());
    if (cfg.GetConfig(C::kEth0Mac) == kNoMac) {
        cfg.SetConfig(C::kEth0Mac, eth0);
        return cfg.SaveNetConfig() != 0;
    }
    return true;
}

// The folder of a box file path ("/data/net.ini" -> "/data/").
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const box::RemoveFileRules kRemoveRules = {
    {"media.json", "software.ini", "net.ini", "node_name", "quillon.ini", "venc.ini"},
    {"load", "dog.sh", "trellan", "ostrel", "ostrelb"},
    {"/data", "/tmp"},
    false,
};

}  // namespace

bool CommandMap::SetNetHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    const cJSON* list = cJSON_IsArray(value) ? value : nullptr;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, list) {
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(element, "name");
        const std::string eth = cJSON_IsString(name) && name->valuestring ? name->valuestring : "";
        if (eth != "eth0" && eth != "eth1") {
            PRT("set net->name Invalid format\n");
            continue;
        }
        for (const NetRow& row : kNetRows) {
            const cJSON* item = cJSON_GetObjectItemCaseSensitive(element, row.member);
            if (!cJSON_IsString(item) || item->valuestring == nullptr) continue;
            if (!row.valid(item->valuestring) || !cfg->SetConfig(eth == "eth0" ? row.eth0 : row.eth1, item->valuestring))
                log_e("set net->%s set failed", row.member);
        }
        const cJSON* speed = cJSON_GetObjectItemCaseSensitive(element, "speed");
        if (eth == "eth0" && cJSON_IsNumber(speed)) {
            int n = 0;
            if (cmdvalue::WholeNumber(speed, 1, 100000, &n)) {
                char command[64];
                snprintf(command, sizeof(command), "ethtool -s eth0 autoneg off speed %d\n", n);
                Shell(command);
            } else {
                log_e("set net->speed set failed");
            }
        }
    }
    const bool written = cfg->SaveNetConfig() != 0;
    // The last network settings written, kept beside them.
    std::string saved;
    if (!box::ReadWholeFile(cfg->NetFilePath(), &saved) ||
        !box::ReplaceFileAtomically(FolderOf(cfg->NetFilePath()) + "net_old.ini", saved))
        log_e("keep net_old.ini failed");
    AckSaved(written);
    return true;
}

bool CommandMap::SetBasicConfigHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    // Whether everything the command was to write has been written.
    bool saved = true;
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, "node_name");
    if (cJSON_IsString(item) && item->valuestring) {
        const std::string name = item->valuestring;
        if (!NameText(name, kMaxNodeName)) {
            log_e("set net->node_name set failed");
        } else {
            if (!box::ReplaceFileAtomically(kNodeNameFile, name + "\n")) {
                PRT("open %s failed\n", kNodeNameFile);
                saved = false;
            }
            if (!cfg->SetConfig(C::kNodeName, name)) log_e("set net->node_name set failed");
            if (cfg->SaveNetConfig() == 0) saved = false;
        }
    }

    int n = 0;
    item = cJSON_GetObjectItemCaseSensitive(value, "edid");
    if (cJSON_IsNumber(item) && cmdvalue::WholeNumber(item, INT_MIN, INT_MAX, &n)) {
        if (n == 2) {
            const bool processor = strcmp(g_params.hw_info_, "KTPB23015d_400_V1") == 0 ||
                                   strcmp(g_params.hw_info_, "KTPB23015d_100_V1") == 0 ||
                                   strcmp(g_params.hw_info_, "KTPB23015d_100_V2") == 0;
            const std::string from = processor ? "/home/processor/custom_edid.bin" : "/home/input/custom_edid.bin";
            if (rename(box::HostPath(from).c_str(), box::HostPath("/home/public/custom_edid.bin").c_str()) != 0)
                PRT("move %s failed: %s\n", from.c_str(), strerror(errno));
        }
        cfg->SetConfig(C::kEdid, n);
    } else if (item) {
        log_e("set sys->edid set failed");
    }
    StoreField(*cfg, value, kBasicEdidFrom);
    StoreField(*cfg, value, kBasicGain);

    if (StoreField(*cfg, value, {"mcast_level", FieldKind::kNumber, C::kMcastLevel, "sys->mcast_level"}, &n))
        g_params.MultCastCtrl_num = n;
    if (StoreField(*cfg, value, {"mlt_ttl", FieldKind::kNumber, C::kSysTTL, "sys->mlt_ttl"}, &n)) g_params.ttl = n;

    item = cJSON_GetObjectItemCaseSensitive(value, "force_restart");
    if (cJSON_IsTrue(item)) {
        Shell("sync\n");
        Shell("sync\n");
        Shell("reboot -f\n");
        return true;
    }
    if (item && !cJSON_IsBool(item)) log_e("set sys->force_restart Invalid format");

    if (StoreField(*cfg, value, {"fix_mac", FieldKind::kNumber, C::kSysFixMac, "sys->fix_mac"}, &n) && n != 0 &&
        !FixMac(*cfg))
        saved = false;

    item = cJSON_GetObjectItemCaseSensitive(value, "eth_user");
    if (cJSON_IsString(item) && item->valuestring) {
        if (!InterfaceText(item->valuestring) || !cfg->SetConfig(C::kSysEthUser, item->valuestring))
            log_e("set sys->eth_user set failed");
    }

    item = cJSON_GetObjectItemCaseSensitive(value, "tftpd");
    if (cJSON_IsFalse(item)) {
        Shell("killall -9 udpsvd");
    } else if (cJSON_IsTrue(item)) {
        // The program's folder stands on the command line: only a plain
        // folder name may, so nothing in it can extend the line.
        const std::string dir = CurrentDir();
        if (PlainFolder(dir))
            Shell("udpsvd -vE 0 69 tftpd -c " + dir + " &");
        else
            log_e("set sys->tftpd refused: the program folder is no plain folder name");
    }

    for (const FieldRow& row : kBasicTail) StoreField(*cfg, value, row);

    if (strcmp(g_params.hw_info_, "KTPA23010a_200_V1") == 0)
        StoreField(*cfg, value, {"vi_input_model", FieldKind::kText, C::kViInputModel, "sys->vi_input_model"});
    StoreField(*cfg, value, {"auto_save", FieldKind::kNumber, C::kAutoSave, "sys->auto_save"});

    if (cfg->SaveConfig() == 0) saved = false;
    AckSaved(saved);
    return true;
}

bool CommandMap::SetHardwareNameHandler(cJSON* value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, "hardware_name");
    // A name that is no text, or that would not stay one line, is refused
    // like a missing one.
    if (!cJSON_IsString(item) || item->valuestring == nullptr || !NameText(item->valuestring, kMaxHardwareName))
        return false;
    char path[64];
    snprintf(path, sizeof(path), "%s/%s", "/version", "hardware_name");
    if (!box::ReplaceFileAtomically(path, std::string(item->valuestring) + "\n")) return false;
    AckOk();
    return true;
}

bool CommandMap::RemoveFileHandler(cJSON* value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, "filename");
    if (cJSON_IsString(item) && item->valuestring) {
        const std::string name = item->valuestring;
        std::string shown;
        const box::RemoveResult result = box::RemoveNamedFile(name, kRemoveRules, &shown);
        if (result == box::RemoveResult::kRefused) {
            PRT("Host want to remove [%s] was prevented.\n", name.c_str());
            AckError(kErrProtectedFile);
            return true;
        }
        PRT("Host want to remove [%s]\n", shown.c_str());
        if (result == box::RemoveResult::kFailed || result == box::RemoveResult::kNotAFile)
            log_e("remove [%s] failed", shown.c_str());
    }
    AckOk();
    return true;
}

bool CommandMap::DeleteConfigHandler(cJSON*) {
    // The settings in memory stay; the next save writes the file again.
    const std::string path = Singleton<SoftwareConfig>::instance()->FilePath();
    if (unlink(box::HostPath(path).c_str()) != 0) PRT("rm %s failed: %s\n", path.c_str(), strerror(errno));
    return true;
}

bool CommandMap::SeqHandler(cJSON* value) {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    cJSON* reply = cJSON_CreateObject();
    cJSON_AddStringToObject(reply, "Type", cmdtype_.c_str());
    cJSON_AddStringToObject(reply, "Function", "ACK");
    cJSON* values = cJSON_AddObjectToObject(reply, "Value");
    const cJSON* list = cJSON_IsArray(value) ? value : nullptr;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, list) {
        if (!cJSON_IsString(element) || element->valuestring == nullptr) continue;
        const std::string asked = element->valuestring;
        for (int id = 0; id < C::kSwCfgIdNum; ++id) {
            const std::string key = cfg->KeyName(id);
            if (asked != key && asked != key + "=") continue;
            // The RTSP password, even enciphered, never leaves the box.
            const std::string stored = id == C::kRtspPasswd ? "******" : cfg->GetConfig(id);
            cJSON_AddStringToObject(values, asked.c_str(), stored.c_str());
            break;
        }
    }
    char* text = cJSON_PrintUnformatted(reply);
    if (text) LetMeTellYou(text);
    cJSON_free(text);
    cJSON_Delete(reply);
    return true;
}
