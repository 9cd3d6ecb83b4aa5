// Configuration commands of the JSON dialect: advanced and basic settings, network and naming.

#define LOG_TAG "COMMAND_JSON"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "box_root.h"
#include "json/commandmap.h"
#include "commandmap_values.h"
#include "common_fun.h"
#include "elog.h"
#include "network_info.h"
#include "shell/global.h"
#include "media/himpp_master.h"
#include "interface_names.h"
#include "settings_store.h"
#include "players/signalsource.h"
#include "sim_registers.h"
#include "singleton.h"
#include "shell/software_config.h"

namespace {

using Cfg = SoftwareConfig;

// The display timing threshold: a 13-bit field at the bottom of the register.
constexpr unsigned kVoTthRegister = 0x1302C01C;
constexpr unsigned kVoTthMask = 0x1FFF;
// The subtitle text buffer covers a fixed area; its sides are bounded.
constexpr int kOsdArea = 6000000;
constexpr int kOsdMaxSide = 20000;
// Frame-lock count set by "locked".
constexpr int kLockedFrames = 120;

// Longest texts the commands accept. Names and users are short labels; the
// password arrives enciphered and Base64-encoded, so it is longer than
// what the user typed.
constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxUserLength = 64;
constexpr size_t kMaxPasswordLength = 256;
constexpr size_t kMaxColorText = 10;  // "0x" and eight digits
constexpr size_t kMaxInterfaceName = 15;
constexpr size_t kMaxPathLength = 255;

const char* const kNodeNameFile = "/data/node_name";
const char* const kHardwareNameFile = "/version/hardware_name";

// Characters that make a shell do more than pass an argument on, or that
// start a comment. Names are written to files other tools read and may be
// put on their command lines.
const char* const kShellSpecial = "`$&;|<>()\\\"'*?[]{}!#~";

bool HasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A node or hardware name: one line of printable text without shell
// syntax. Letters of other scripts (UTF-8) and blanks are fine.
bool IsSafeName(const std::string& text) {
    if (text.empty() || text.size() > kMaxNameLength || HasControl(text)) return false;
    return text.find_first_of(kShellSpecial) == std::string::npos;
}

using box::IsDottedQuad;
using box::IsMacText;
using box::IsNetmask;

bool IsInterfaceName(const std::string& text) {
    if (text.empty() || text.size() > kMaxInterfaceName) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-' && c != ':') return false;
    return true;
}

// The folder as one shell word: left as it is when it holds nothing a shell
// would read, else in single quotes (a quote inside becomes '\'').
std::string ShellWord(const std::string& text) {
    bool plain = !text.empty();
    for (unsigned char c : text)
        if (!std::isalnum(c) && std::strchr("/._+-,:@%", c) == nullptr) plain = false;
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

const char* TextOf(const cJSON* item) {
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : nullptr;
}

// The keys of one settings command's Value, read by exact name. A key that
// is absent or of another JSON type is skipped without a word; a key of the
// right type whose value is refused is logged "set sys-><name> set failed".
class KeyReader {
public:
    KeyReader(const cJSON* value, Cfg& cfg) : value_(value), cfg_(cfg) {}

    const cJSON* Item(const char* key) const { return cJSON_GetObjectItemCaseSensitive(value_, key); }

    bool Bool(const char* key, bool* on) const {
        const cJSON* item = Item(key);
        if (!cJSON_IsBool(item)) return false;
        *on = cJSON_IsTrue(item);
        return true;
    }

    // A number that is no whole number in int range, or outside
    // min..max, is refused and logged.
    bool Number(const char* key, int* out, const char* logName, int min = INT_MIN, int max = INT_MAX) const {
        const cJSON* item = Item(key);
        if (!cJSON_IsNumber(item)) return false;
        int v = 0;
        if (!cmdvalue::WholeNumber(item, INT_MIN, INT_MAX, &v) || v < min || v > max) {
            Failed(logName);
            return false;
        }
        *out = v;
        return true;
    }

    bool Text(const char* key, std::string* out) const {
        const char* text = TextOf(Item(key));
        if (!text) return false;
        *out = text;
        return true;
    }

    bool Put(Cfg::SW_CFG_ID_E id, const std::string& text, const char* logName) const {
        if (cfg_.SetConfig(id, text)) return true;
        Failed(logName);
        return false;
    }
    bool Put(Cfg::SW_CFG_ID_E id, int number, const char* logName) const {
        return Put(id, std::to_string(number), logName);
    }
    bool PutBool(Cfg::SW_CFG_ID_E id, bool on, const char* logName) const {
        return Put(id, std::string(on ? "1" : "0"), logName);
    }

    static void Failed(const char* logName) { log_e("set sys->%s set failed", logName); }
    static void Invalid(const char* logName) { log_e("set sys->%s Invalid format", logName); }

private:
    const cJSON* value_;
    Cfg& cfg_;
};

// The display timing threshold register with its low 13 bits replaced.
void WriteVoTth(unsigned value) {
    unsigned oldValue = 0;
    SAMPLE_SYS_GetReg(kVoTthRegister, &oldValue);
    unsigned newValue = (oldValue & ~kVoTthMask) | (value & kVoTthMask);
    SAMPLE_SYS_SetReg(kVoTthRegister, newValue);
    log_d("---------------------------votth old value: %x\n", oldValue);
    log_d("---------------------------votth new value: %x\n", newValue);
}

hiRECT_S FullOutput() {
    hiRECT_S rect;
    memset(&rect, 0, sizeof(rect));
    rect.u32Width = g_shell.gVoSize.u32Width;
    rect.u32Height = g_shell.gVoSize.u32Height;
    return rect;
}

// Writes "<text>\n" to a box file so that it holds either the old or the
// new name, never half of one.
bool WriteNameFile(const char* boxPath, const std::string& text) {
    return box::ReplaceFileAtomically(boxPath, text + "\n");
}

}  // namespace

void CommandMap::CloseAllStreamsForExit() {
    for (auto& entry : signals_)
        if (entry.second) entry.second->CloseNetStream("");
    // The audio-only players are signals too: none may be left feeding the
    // platform that main is about to tear down.
    for (auto& source : audio_signals_)
        if (source) source->CloseNetStream("");
}

void CommandMap::DeleteStoredLayout() {
    // Emptied first, so that neither the status multicast nor a later write
    // brings the deleted layout back. Each module goes under the store's
    // lock.
    std::vector<std::string> names;
    cJSON* modules = cJSON_Parse(media_save_->Print(false).c_str());
    const cJSON* module = nullptr;
    cJSON_ArrayForEach(module, modules) {
        const char* name = TextOf(cJSON_GetObjectItemCaseSensitive(module, "Function"));
        if (name) names.push_back(name);
    }
    cJSON_Delete(modules);
    for (const std::string& name : names) media_save_->SmartClearJsonModule(name, -1);

    // The file is removed directly: the path is the store's own, and no
    // shell is needed to unlink it.
    const std::string path = media_save_->Path();
    if (unlink(box::HostPath(path).c_str()) != 0 && errno != ENOENT)
        log_e("delete media config failed: %s: %s", path.c_str(), strerror(errno));
}

bool CommandMap::SetAdvancedConfigHandler(cJSON* value) {
    const char* const kName = "setAdvancedConfig";
    if (!cJSON_IsObject(value)) {
        log_e("set sys Invalid format");
        ACK(kAckOk, kName);
        return true;
    }
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    const KeyReader keys(value, *cfg);
    int number = 0;
    bool on = false;
    std::string text;

    if (keys.Number("sync_compensation", &number, "sync_compensation", 0)) {
        g_shell.gSyncCompensation = number;
        keys.Put(Cfg::kSysSyncCompensation, number, "sync_compensation");
    }
    if (keys.Bool("en_encode", &on)) {
        g_shell.gbEnEncodeMode = on ? 1 : 0;
        keys.PutBool(Cfg::kEnEncode, on, "en_encode");
    }
    if (keys.Bool("en_uvc", &on)) {
        g_shell.gbEnUVCMode = on ? 1 : 0;
        keys.PutBool(Cfg::kUVC_En, on, "en_uvc");
    }
    if (keys.Number("edid", &number, "edid", 0)) keys.Put(Cfg::kEdid, number, "edid");
    if (keys.Bool("en_boot_logo", &on)) keys.PutBool(Cfg::kEnBootLogo, on, "en_boot_logo");
    if (keys.Bool("en_title_osd", &on)) keys.PutBool(Cfg::kEnTitleOSD, on, "en_title_osd");
    if (keys.Bool("en_kvm_osd", &on)) {
        // The KVM seat draws for these two output sizes only.
        const bool fits = (g_shell.gVoSize.u32Width == 1920 && g_shell.gVoSize.u32Height == 1080) ||
                          (g_shell.gVoSize.u32Width == 3840 && g_shell.gVoSize.u32Height == 2160);
        const bool kvm = on && fits;
        g_shell.gbEnKvmMode = kvm ? 1 : 0;
        keys.PutBool(Cfg::kEnKvmOSD, kvm, "en_kvm_osd");
    }
    if (keys.Bool("loop_out", &on) && keys.PutBool(Cfg::kEnLoopOut, on, "loop_out")) {
        std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
        if (on) {
            if (himpp->StartViVoLoopOut(1, 4, FullOutput(), 1) != 0) log_e("HimppMaster::StartViVoLoopOut() failed");
        } else {
            if (himpp->StopViVoLoopOut(1, 4, 1) != 0) log_e("HimppMaster::StopViVoLoopOut() failed");
        }
    }
    // Reports are sent every so many seconds; zero or less would send one
    // on every pass of the player's loop.
    if (keys.Number("igmp_send_interval", &number, "igmp_send_interval", 1)) {
        g_shell.gIgmpSendINVL = number;
        keys.Put(Cfg::kIgmpSendInterval, number, "igmp_send_interval");
    }
    if (keys.Bool("igmp_reply", &on)) {
        g_shell.gbIgmpReply = on ? 1 : 0;
        keys.PutBool(Cfg::kIgmpReply, on, "igmp_reply");
    }
    if (keys.Number("subtitle_max_height", &number, "subtitle_max_height")) {
        const int height = number & ~3;
        const int width = height > 0 ? (kOsdArea / height) & ~15 : 0;
        if (height < 1 || height > kOsdMaxSide || width < 1 || width > kOsdMaxSide) {
            KeyReader::Failed("subtitle_max_height");
        } else {
            keys.Put(Cfg::kOsdMaxWidth, width, "subtitle_max_width");
            keys.Put(Cfg::kOsdMaxHeight, height, "subtitle_max_height");
        }
    }
    if (keys.Number("osd_debug", &number, "osd_debug")) {
        g_shell.gDebugLevel = number;
        keys.Put(Cfg::kOsdDebug, number, "osd_debug");
        b_wndchanged_ = true;
    }
    if (keys.Text("background_color", &text)) {
        if (text.size() > kMaxColorText)
            KeyReader::Failed("background_color");
        else
            keys.Put(Cfg::kVoBackGround, text, "background_color");
    }
    // The rotation is one of the four right angles.
    if (keys.Number("video_rotate", &number, "video rotate", 0, 270)) {
        if (number % 90 != 0)
            KeyReader::Failed("video rotate");
        else
            keys.Put(Cfg::kSysRotate, number, "video rotate");
    }
    if (keys.Number("sync_cntdown", &number, "sync_cntdown", 0)) keys.Put(Cfg::kSyncCntDown, number, "sync_cntdown");
    if (keys.Number("base_lockedframe", &number, "base_lockedframe", 0))
        keys.Put(Cfg::kBaseLockedFrame, number, "base_lockedframe");
    if (keys.Text("eth_user", &text)) {
        if (IsInterfaceName(text))
            keys.Put(Cfg::kSysEthUser, text, "eth user");
        else
            KeyReader::Failed("eth user");
    }
    if (keys.Bool("fix_mac", &on)) keys.PutBool(Cfg::kSysFixMac, on, "fix_mac");
    if (keys.Number("vo_tth", &number, "vo tth", 0, static_cast<int>(kVoTthMask))) {
        WriteVoTth(static_cast<unsigned>(number));
        keys.Put(Cfg::kVoTth, number, "vo tth");
    }

    if (const cJSON* reload = keys.Item("reload")) {
        if (cJSON_IsTrue(reload))
            LoadInitialMediaJson();
        else
            KeyReader::Invalid("reload");
    }
    if (const cJSON* restart = keys.Item("safe_restart")) {
        if (cJSON_IsTrue(restart)) {
            // Main sees the flag, stops feeding the watchdog, tears the
            // platform down and leaves; what earlier keys changed is not
            // saved and nobody is answered.
            CloseAllStreamsForExit();
            b_exit_ = true;
            return true;
        }
        KeyReader::Invalid("safe_restart");
    }
    if (const cJSON* restart = keys.Item("force_restart")) {
        if (cJSON_IsTrue(restart)) {
            LinuxShell("sync");
            LinuxShell("sync");
            LinuxShell("reboot -f");
            return true;
        }
        KeyReader::Invalid("force_restart");
    }
    if (const cJSON* remove = keys.Item("delete_media_config")) {
        if (cJSON_IsTrue(remove))
            DeleteStoredLayout();
        else
            log_e("delete media config Invalid format");
    }
    if (keys.Text("media_ctrl_protocol", &text)) {
        const char* protocol = nullptr;
        if (strcasecmp(text.c_str(), "json") == 0) protocol = "json";
        if (strcasecmp(text.c_str(), "kalve") == 0) protocol = "kalve";
        if (protocol) keys.Put(Cfg::kMCtrlProtocol, std::string(protocol), "media_ctrl_protocol");
    }
    if (keys.Number("mlt_ttl", &number, "ttl", 0, 255)) keys.Put(Cfg::kSysTTL, number, "ttl");
    const struct {
        const char* key;
        Cfg::SW_CFG_ID_E id;
    } colors[] = {{"nosignal_color", Cfg::kNoSignalColor}, {"noinput_color", Cfg::kNoInputColor}};
    for (const auto& color : colors) {
        if (!keys.Text(color.key, &text)) continue;
        std::string stored;
        if (cmdvalue::ColourText(text.c_str(), &stored))
            keys.Put(color.id, stored, color.key);
        else
            KeyReader::Invalid(color.key);
    }
    if (cJSON_IsNumber(keys.Item("rtsp_encrypt"))) {
        const bool encrypt = keys.Item("rtsp_encrypt")->valuedouble == 1;
        g_shell.gbRtspPWEnable = encrypt ? 1 : 0;
        keys.PutBool(Cfg::kRtspPWEnable, encrypt, "rtsp_encrypt");
    }
    if (keys.Text("rtsp_user", &text)) {
        if (text.size() > kMaxUserLength || HasControl(text))
            KeyReader::Failed("rtsp_user");
        else
            keys.Put(Cfg::kRtspUser, text, "rtsp_user");
    }
    // The password is stored as it came (enciphered) and never logged.
    if (keys.Text("rtsp_passwd", &text)) {
        if (text.size() > kMaxPasswordLength || HasControl(text))
            KeyReader::Failed("rtsp_passwd");
        else
            keys.Put(Cfg::kRtspPasswd, text, "rtsp_passwd");
        explicit_bzero(&text[0], text.size());
    }
    if (keys.Text("server_ip", &text)) {
        if (!IsDottedQuad(text)) {
            KeyReader::Invalid("server_ip");
        } else {
            std::lock_guard<std::mutex> lock(g_shell.ast_server_mutex);
            if (text != g_shell.ast_server_ip) {
                cfg->SetConfig(Cfg::kASPSvIp, text);
                g_shell.ast_server_ip = text;
            }
        }
    }
    if (cJSON_IsNumber(keys.Item("server_port"))) {
        if (!cmdvalue::WholeNumber(keys.Item("server_port"), INT_MIN, INT_MAX, &number) || number < 1 || number > 65535) {
            KeyReader::Invalid("server_port");
        } else if (number != g_shell.ast_server_port) {
            cfg->SetConfig(Cfg::kASPSvPort, number);
            g_shell.ast_server_port = number;
        }
    }
    if (cJSON_IsNumber(keys.Item("en_sdvoe"))) {
        if (!cmdvalue::WholeNumber(keys.Item("en_sdvoe"), INT_MIN, INT_MAX, &number)) {
            KeyReader::Invalid("en_sdvoe");
        } else if ((number != 0 ? 1 : 0) != g_shell.gEnableSdvoe) {
            cfg->SetConfig(Cfg::kSdvoeEnable, number);
            g_shell.gEnableSdvoe = number != 0 ? 1 : 0;
        }
    }
    if (keys.Bool("tftpd", &on)) {
        if (on)
            LinuxShell("udpsvd -vE 0 69 tftpd -c " + ShellWord(CurrentDir()) + " &");
        else
            LinuxShell("killall -9 udpsvd");
    }

    if (!cfg->SaveConfig(false)) {
        ACK(kAckError1, kAckSettingsNotSaved, kName);
        return true;
    }
    ACK(kAckOk, kName);
    return true;
}

bool CommandMap::SetNetHandler(cJSON* value) {
    if (!cJSON_IsArray(value)) {
        log_e("set net Invalid format");
        return false;
    }
    std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
    struct Interface {
        const char* name;
        Cfg::SW_CFG_ID_E ip, mask, gateway, dns, mac;
    };
    static const Interface kInterfaces[] = {
        {"eth0", Cfg::kEth0Ip, Cfg::kEth0Mask, Cfg::kEth0Gateway, Cfg::kEth0Dns, Cfg::kEth0Mac},
        {"eth1", Cfg::kEth1Ip, Cfg::kEth1Mask, Cfg::kEth1Gateway, Cfg::kEth1Dns, Cfg::kEth1Mac},
    };

    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, value) {
        const char* name = TextOf(cJSON_GetObjectItemCaseSensitive(entry, "name"));
        const Interface* eth = nullptr;
        for (const Interface& candidate : kInterfaces)
            if (name && strcmp(name, candidate.name) == 0) eth = &candidate;
        if (!eth) {
            log_e("set net->name Invalid format");
            continue;
        }

        // Start-up hands these texts to ifconfig and route: only what those
        // read as an address may be stored.
        const struct {
            const char* key;
            Cfg::SW_CFG_ID_E id;
            bool (*valid)(const std::string&);
        } fields[] = {
            {"ip", eth->ip, IsDottedQuad},          {"mask", eth->mask, IsNetmask},
            {"gateway", eth->gateway, IsDottedQuad}, {"dns", eth->dns, IsDottedQuad},
            {"mac", eth->mac, IsMacText},
        };
        for (const auto& field : fields) {
            const char* text = TextOf(cJSON_GetObjectItemCaseSensitive(entry, field.key));
            if (!text) continue;
            if (!field.valid(text) || !cfg->SetConfig(field.id, std::string(text)))
                log_e("set net->%s set failed", field.key);
        }

        const cJSON* speed = cJSON_GetObjectItemCaseSensitive(entry, "speed");
        if (cJSON_IsNumber(speed)) {
            int mbps = 0;
            if (!cmdvalue::WholeNumber(speed, INT_MIN, INT_MAX, &mbps) || mbps < 1 || mbps > 100000) {
                log_e("set net->speed Invalid format");
            } else {
                char cmd[128];
                snprintf(cmd, sizeof(cmd), "ethtool -s %s autoneg off speed %d", box::InterfaceName(eth->name).c_str(),
                         mbps);
                LinuxShell(cmd);
            }
        }
    }

    if (!cfg->SaveConfig(false)) {
        ACK(kAckError1, kAckSettingsNotSaved, "setNet");
        return true;
    }
    ACK(kAckOk, "setNet");
    return true;
}

bool CommandMap::SetBasicConfigHandler(cJSON* value) {
    if (!cJSON_IsObject(value)) {
        log_e("sys Invalid format");
        return false;
    }
    const KeyReader keys(value, *Singleton<Cfg>::instance());
    // Whether everything the command was to write has been written.
    bool saved = true;

    if (const cJSON* locked = keys.Item("locked")) {
        if (cJSON_IsBool(locked))
            g_shell.gCmdLock = cJSON_IsTrue(locked) ? kLockedFrames : 0;
        else
            log_e("sys->locked Invalid format");
    }
    if (const cJSON* save = keys.Item("media_save")) {
        if (!cJSON_IsTrue(save))
            log_e("sys->media_save Invalid format");
        else if (!SaveCommand())
            saved = false;
    }
    if (const cJSON* lighten = keys.Item("lighten_screen")) {
        if (cJSON_IsBool(lighten))
            g_shell.gbBk_on = cJSON_IsTrue(lighten) ? 1 : 0;
        else
            log_e("sys->lighten_screen Invalid format");
    }
    if (const cJSON* autosave = keys.Item("meidaconfig_autosave")) {
        if (cJSON_IsBool(autosave))
            setAutoSave(cJSON_IsTrue(autosave));
        else
            log_e("sys->meidaconfig_autosave Invalid format");
    }
    std::string text;
    if (keys.Text("node_name", &text)) {
        // The name goes into net.ini and its own file, which other tools
        // read and may put on a command line.
        if (!IsSafeName(text)) {
            log_e("set net->node_name set failed");
        } else {
            if (!WriteNameFile(kNodeNameFile, text)) {
                log_e("write %s failed", kNodeNameFile);
                saved = false;
            }
            std::shared_ptr<Cfg> cfg = Singleton<Cfg>::instance();
            if (!cfg->SetConfig(Cfg::kNodeName, text))
                log_e("set net->node_name set failed");
            else if (!cfg->SaveConfig(true))
                saved = false;
        }
    }
    if (keys.Text("bottom_pic", &text)) {
        if (text.empty() || text.size() > kMaxPathLength || HasControl(text) ||
            access(box::HostPath(text).c_str(), R_OK | W_OK) != 0) {
            log_e("%s is not found!", text.c_str());
            return false;
        }
        hiRECT_S rect = FullOutput();
        if (Singleton<HimppMaster>::instance()->ShowJpeg(g_shell.gVoChnMax, text, rect, 1) != 0)
            log_e("HimppMaster::ShowJpeg() failed");
    }

    AckSaved(saved, "setBasicConfig");
    return true;
}

bool CommandMap::SetHardwareNameHandler(cJSON* value) {
    const char* name = TextOf(cJSON_GetObjectItemCaseSensitive(value, "hardware_name"));
    if (!name) {
        log_e("set hardware_name Invalid format");
        return false;
    }
    if (!IsSafeName(name)) {
        log_e("set hardware_name set failed");
        return false;
    }
    if (!WriteNameFile(kHardwareNameFile, name)) {
        log_e("write %s failed", kHardwareNameFile);
        return false;
    }
    ACK(kAckOk, "setHardwareName");
    return true;
}
