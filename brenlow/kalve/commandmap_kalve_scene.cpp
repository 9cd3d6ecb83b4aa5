// Scenes, the scene map, scene calling and scene polling of the KALVe
// dialect.

#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "box_clock.h"
#include "box_root.h"
#include "common_fun.h"
#include "elog.h"
#include "settings_store.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "log_mask.h"
#include "udp_socket.h"

namespace {

constexpr const char* kFieldSep = " | ";
constexpr const char* kWallGroup = "224.168.1.1";
constexpr unsigned kWallPort = 41234;
constexpr int kSceneDevice = 2;  // /dev/interrupt2
// Longest key and name a scene may have: each listing and every line of
// the map carries them whole.
constexpr size_t kMaxSceneKey = 64;
constexpr size_t kMaxSceneName = 128;
// Longest stored command a scene line may carry.
constexpr size_t kMaxSceneCommand = 64 * 1024;
// How long the polling thread waits for one sync before it looks at its
// run flag again: a stop never hangs on a stalled device.
constexpr int kSyncWaitMs = 100;

// Replaced in one step, so a reader (the seat, the next start) never sees
// half of the file and a failed write leaves the old file whole.
bool WriteWholeFile(const std::string& boxPath, const std::string& content) {
    return box::ReplaceFileAtomically(boxPath, content);
}

// The plain split at " | " (no empty last piece), except that a line
// ending in a separator gets its empty last field back: a scene without
// audio is written so and must read back as the same four fields.
std::vector<std::string> SplitSceneLine(const std::string& line) {
    std::vector<std::string> fields;
    SplitString(line, fields, kFieldSep);
    const std::string sep = kFieldSep;
    if (fields.size() == 3 && line.size() >= sep.size() && line.compare(line.size() - sep.size(), sep.size(), sep) == 0)
        fields.emplace_back();
    return fields;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// ---------------------------------------------------------------- table ----

std::map<std::string, CommandMap_KALVe::SCENE_INFO_S> CommandMap_KALVe::Scenes() const {
    std::lock_guard<std::mutex> lock(scenes_mutex_);
    return scenes_;
}

void CommandMap_KALVe::NoteSceneWallId() {
    std::lock_guard<std::mutex> lock(scenes_mutex_);
    scene_wall_id_ = videowall_id_;
}

bool CommandMap_KALVe::SceneFieldFits(const std::string& text, size_t max, bool command, const char* what) const {
    // A line break would split the scene's line; the separator, or a field
    // that ends in its first two characters, would shift the fields after it.
    bool breaks = HasLineBreak(text) || text.find(kFieldSep) != std::string::npos;
    if (!command && text.size() >= 2 && text.compare(text.size() - 2, 2, " |") == 0) breaks = true;
    if (breaks) {
        log_e("KALVe CMD Format Error! the scene %s holds a line break or \"%s\"", what, kFieldSep);
        return false;
    }
    if (text.size() > max) {
        log_e("KALVe CMD Format Error! the scene %s is longer than %u bytes", what, static_cast<unsigned>(max));
        return false;
    }
    return true;
}

void CommandMap_KALVe::SaveSceneMap() {
    std::lock_guard<std::mutex> lock(scenes_mutex_);
    std::string text;
    for (const auto& entry : scenes_) {
        text += entry.first;
        text += kFieldSep;
        text += entry.second.name;
        text += kFieldSep;
        text += entry.second.windows;
        text += kFieldSep;
        text += entry.second.audios;
        text += "\n";
    }
    text += "\n";
    if (!WriteWholeFile(scenes_map_path_, text)) log_e("Write Error!(%s)", scenes_map_path_.c_str());
}

void CommandMap_KALVe::LoadSceneMap() {
    NoteSceneWallId();
    {
        std::lock_guard<std::mutex> lock(scenes_mutex_);
        scenes_.clear();
    }
    // A missing file leaves the table empty and is not created here.
    std::string check = box::HostPath(scenes_map_path_);
    if (access(check.c_str(), R_OK) != 0) return;
    std::string text = ReadSthFile(scenes_map_path_, true);

    std::vector<std::string> lines;
    SplitString(text, lines, "\n");
    auto ownCommand = [this](const std::string& field) {
        std::vector<std::string> items = kalve_->GetKALVeItems(field);
        return items.size() >= 2 && items[1] == videowall_id_ ? field : std::string();
    };
    std::map<std::string, SCENE_INFO_S> table;
    for (const std::string& line : lines) {
        std::vector<std::string> fields = SplitSceneLine(line);
        if (fields.size() != 4) {
            log_e("KALVe CMD Format Error!");
            continue;
        }
        SCENE_INFO_S scene{fields[1], ownCommand(fields[2]), ownCommand(fields[3])};
        if (scene.windows.empty() && scene.audios.empty()) continue;
        table.emplace(fields[0], scene);  // the first line of a key wins
    }
    {
        std::lock_guard<std::mutex> lock(scenes_mutex_);
        scenes_.swap(table);
    }
    SaveSceneMap();
}

// ----------------------------------------------------------------- lock ----

bool CommandMap_KALVe::isSceneEditable() {
    if (scene_state_ == -1) return true;
    int64_t elapsed = box::NowMs() / 1000 - scene_stamp_ms_ / 1000;
    if (static_cast<int64_t>(scene_state_) + 29 >= elapsed) {
        log_e("Operate Error!");
        return false;
    }
    scene_state_ = -1;
    scene_stamp_ms_ = 0;
    return true;
}

int CommandMap_KALVe::SetSceneStateHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    scene_state_ = str2int(items[2]);
    scene_stamp_ms_ = box::NowMs();
    return 1;
}

int CommandMap_KALVe::GetSceneStateHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    int64_t left = static_cast<int64_t>(scene_state_) + scene_stamp_ms_ / 1000 - box::NowMs() / 1000;
    if (left < 0) left = 0;
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    kalve_->AddItem(reply, videowall_id_.c_str());
    kalve_->AddItem(reply, std::to_string(left).c_str());
    kalve_->CreateKALVeStr(reply);
    ACK(reply.c_str(), items, 2);
    return 1;
}

// ------------------------------------------------------------- commands ----

int CommandMap_KALVe::SaveSceneHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items) || !isSceneEditable()) {
        TellSeat("Scene", items[1]);
        return 1;
    }
    if (!kalve_->isArray(items[2])) {
        log_e("KALVe CMD Format Error!");
        return 0;
    }
    std::vector<std::string> values = kalve_->GetKALVeValues(items[2]);
    if (values.size() != 2) return 1;

    SCENE_INFO_S scene;
    scene.name = values[1];
    scene.windows = windows_cmd_.empty() ? "{SetWindows;" + videowall_id_ + "}" : windows_cmd_;
    scene.audios = audios_cmd_.empty() ? "{SetAudios;" + videowall_id_ + "}" : audios_cmd_;
    // Whatever would not read back as this one scene stays out of the map,
    // and the scenes already stored stay as they are.
    if (!SceneFieldFits(values[0], kMaxSceneKey, false, "key") ||
        !SceneFieldFits(scene.name, kMaxSceneName, false, "name") ||
        !SceneFieldFits(scene.windows, kMaxSceneCommand, true, "window set") ||
        !SceneFieldFits(scene.audios, kMaxSceneCommand, true, "audio set"))
        return 1;
    {
        std::lock_guard<std::mutex> lock(scenes_mutex_);
        scenes_[values[0]] = scene;
    }
    SaveSceneMap();
    return 1;
}

int CommandMap_KALVe::DeleteSceneHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items) || !isSceneEditable()) {
        TellSeat("Scene", items[1]);
        return 1;
    }
    for (const std::string& key : kalve_->GetKALVeValues(items[2])) {
        size_t removed = 0;
        {
            std::lock_guard<std::mutex> lock(scenes_mutex_);
            removed = scenes_.erase(key);
        }
        if (removed == 0) {
            log_w("The scene(%s) was not found", key.c_str());
            continue;
        }
        SaveSceneMap();
    }
    return 1;
}

int CommandMap_KALVe::ClearScenesHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items) || !isSceneEditable()) return 1;
    {
        std::lock_guard<std::mutex> lock(scenes_mutex_);
        scenes_.clear();
    }
    SaveSceneMap();
    return 1;
}

int CommandMap_KALVe::GetSceneHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    kalve_->AddItem(reply, videowall_id_.c_str());
    kalve_->AddItem(reply, items[2].c_str());
    {
        std::lock_guard<std::mutex> lock(scenes_mutex_);
        auto it = scenes_.find(items[2]);
        if (it != scenes_.end()) {
            kalve_->AddValueToItem(reply, it->second.name.c_str());
            kalve_->AddValueToItem(reply, it->second.windows.c_str());
            kalve_->AddValueToItem(reply, it->second.audios.c_str());
        }
    }
    reply = "{" + reply + "}";
    ACK(reply.c_str(), items, 3);
    return 1;
}

// The scene list in key order: key and name of each, and its layout texts
// too when asked.
int CommandMap_KALVe::ReplySceneList(const std::vector<std::string>& items, bool withLayout) {
    if (!IsOwnWall(items)) return 1;
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    kalve_->AddItem(reply, videowall_id_.c_str());
    {
        std::lock_guard<std::mutex> lock(scenes_mutex_);
        for (const auto& entry : scenes_) {
            std::string item;
            kalve_->AddValueToItem(item, entry.first.c_str());
            kalve_->AddValueToItem(item, entry.second.name.c_str());
            if (withLayout) {
                kalve_->AddValueToItem(item, entry.second.windows.c_str());
                kalve_->AddValueToItem(item, entry.second.audios.c_str());
            }
            kalve_->AddItem(reply, item.c_str());
        }
    }
    kalve_->CreateKALVeStr(reply);
    ACK(reply.c_str(), items, 2);
    return 1;
}

int CommandMap_KALVe::GetScenesHandler(std::vector<std::string> items) { return ReplySceneList(items, true); }

int CommandMap_KALVe::GetSceneNamesHandler(std::vector<std::string> items) { return ReplySceneList(items, false); }

int CommandMap_KALVe::CallSceneHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) {
        TellSeat("Panel", items[1]);
        return 1;
    }
    SCENE_INFO_S scene;
    {
        std::lock_guard<std::mutex> lock(scenes_mutex_);
        auto it = scenes_.find(items[2]);
        if (it == scenes_.end()) {
            log_w("The scene(%s) was not found", items[2].c_str());
            return 1;
        }
        scene = it->second;
    }
    // Replayed as if received: windows first, then audio.
    std::vector<std::string> windows = kalve_->GetKALVeItems(scene.windows);
    if (!windows.empty()) {
        log_d("Scene-cmd1: %s", MaskUrlCredentials(scene.windows).c_str());
        ProcessCmd(windows[0], windows);
    }
    std::vector<std::string> audios = kalve_->GetKALVeItems(scene.audios);
    if (!audios.empty()) {
        log_d("Scene-cmd2: %s", MaskUrlCredentials(scene.audios).c_str());
        ProcessCmd(audios[0], audios);
    }
    return 1;
}

// -------------------------------------------------------------- polling ----

void CommandMap_KALVe::SaveScenesCommand(const std::string& path, const std::vector<std::string>& items) {
    if (!WriteWholeFile(path, BuildCommand(items) + "\n")) log_e("Write Error!(%s)", path.c_str());
}

void CommandMap_KALVe::StopScenesPolling() {
    polling_run_ = 0;
    if (polling_thread_ != 0) {
        pthread_join(polling_thread_, nullptr);
        polling_thread_ = 0;
    }
}

int CommandMap_KALVe::PauseScenesPollingHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    int value = str2int(items[2]);
    if (value == 0 || value == 1) polling_pause_ = value;
    for (const std::string& item : items)
        if (HasLineBreak(item)) {
            log_e("KALVe CMD Format Error! a line break in %s", items[0].c_str());
            return 1;
        }
    SaveScenesCommand(polling_pause_path_, items);
    return 1;
}

int CommandMap_KALVe::SetScenesPollingHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    // The file holds the last command, also one refused below, but never
    // one that would not read back as a single line.
    for (const std::string& item : items)
        if (HasLineBreak(item)) {
            log_e("KALVe CMD Format Error! a line break in %s", items[0].c_str());
            return 0;
        }
    SaveScenesCommand(scenes_polling_path_, items);

    if (items[2] == "0") {
        PauseScenesPollingHandler({"PauseScenesPolling", items[1], "0"});
        StopScenesPolling();
        return 1;
    }
    if (items.size() != 4 || !kalve_->isArray(items[3])) {
        log_e("KALVe CMD Format Error!");
        return 0;
    }
    if (polling_thread_ != 0 || g_shell.gMCtrllProtocol != 1) {
        log_e("Scene polling has been started. If it is repeated, close the current polling first");
        return 1;
    }
    NoteSceneWallId();
    // Raised before the thread exists, so a stop that comes at once is
    // never overtaken by the thread raising it itself.
    polling_run_ = 1;
    polling_alive_ = 1;
    polling_thread_ = CreateThread(&CommandMap_KALVe::AutoPollingScenes, 99, SCHED_FIFO, false, this);
    if (polling_thread_ == 0) {
        polling_run_ = 0;
        polling_alive_ = 0;
        log_e("pthread_create() failed: AutoPollingScenes");
    }
    return 1;
}

void* CommandMap_KALVe::AutoPollingScenes(void* arg) {
    CommandMap_KALVe* self = static_cast<CommandMap_KALVe*>(arg);
    self->RunScenesPolling();
    self->polling_alive_ = 0;
    return nullptr;
}

namespace {

// Closes the sync device on every way out of the polling thread.
struct DeviceGuard {
    int fd;
    ~DeviceGuard() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

void CommandMap_KALVe::RunScenesPolling() {
    UDPSocket sock;
    if (sock.CreateUDPClient(kWallGroup, kWallPort, true, false) < 0) return;
    sock.SetRevBuf(32);
    sock.AddMemberShip(kWallGroup, g_shell.gSysEthUser.c_str(), true);
    sock.BindLocalAddr(g_shell.gSysEthUser.c_str(), 0, true);

    std::string text = ReadSthFile(scenes_polling_path_, true);
    if (!kalve_->CheckKALVeFormat(text, true)) return;
    std::vector<std::string> items = kalve_->GetKALVeItems(text);
    if (items.size() < 4 || !kalve_->isArray(items[3])) {
        log_e("KALVe CMD Format Error!");
        return;
    }
    const int period = str2int(items[2]);
    const std::vector<std::string> keys = kalve_->GetKALVeValues(items[3]);
    if (period <= 0) return;

    DeviceGuard device{OpenVSInterruptFile(kSceneDevice)};
    if (device.fd < 0) return;

    // The first scene comes at the first record.
    int count = period;
    bool handled = false;
    for (;;) {
        int sent = 0;
        for (const std::string& key : keys) {
            for (;;) {
                // A record is done with once the thread waits for the next.
                if (handled) {
                    ++polling_reads_;
                    handled = false;
                }
                if (!polling_run_) {
                    log_d("Stop AutoPollingScenes!");
                    return;
                }
                pollfd pfd{device.fd, POLLIN, 0};
                int ready = poll(&pfd, 1, kSyncWaitMs);
                if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
                KoData ko;
                if (ready < 0 || read(device.fd, &ko, sizeof ko) != static_cast<ssize_t>(sizeof ko)) {
                    log_e("read /dev/interrupt%d error: %s.", kSceneDevice, strerror(errno));
                    return;
                }
                handled = true;
                if (!polling_run_) {
                    log_d("Stop AutoPollingScenes!");
                    return;
                }
                if (polling_pause_ == 1) {
                    count = -1;
                } else {
                    if (ko.frame_num == 0) ++count;
                    if (count >= period) break;
                }
            }
            std::string step;
            {
                std::lock_guard<std::mutex> lock(scenes_mutex_);
                if (scenes_.find(key) == scenes_.end()) continue;
                kalve_->AddItem(step, "CallScene");
                kalve_->AddItem(step, scene_wall_id_.c_str());
                kalve_->AddItem(step, key.c_str());
            }
            kalve_->CreateKALVeStr(step);
            // A lost step is not retried: the next one follows on time.
            sock.SendTo(step.c_str(), static_cast<long>(step.size()));
            log_d("%s", step.c_str());
            count = 0;
            ++sent;
        }
        if (sent <= 1 || !polling_run_) {
            log_d("Stop AutoPollingScenes!");
            return;
        }
    }
}
