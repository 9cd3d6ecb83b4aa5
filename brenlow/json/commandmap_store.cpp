#define LOG_TAG "COMMAND_JSON"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "box_root.h"
#include "json/commandmap.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "json/json_parse.h"
#include "log_mask.h"
#include "settings_store.h"
#include "udp_socket.h"

namespace {

constexpr int64_t kPollMs = 10;

// Merge key of a list module's elements; empty for the modules that are
// replaced whole.
const char* MergeKey(const std::string& name) {
    if (name == "setSignalList") return "id";
    if (name == "setWindowList") return "vochn";
    return "";
}

cJSON* FindModule(cJSON* modules, const std::string& name) {
    cJSON* module = nullptr;
    cJSON_ArrayForEach(module, modules) {
        const cJSON* function = cJSON_GetObjectItemCaseSensitive(module, "Function");
        if (cJSON_IsString(function) && function->valuestring && name == function->valuestring) return module;
    }
    return nullptr;
}

bool SameKey(const cJSON* a, const cJSON* b, const char* key) {
    const cJSON* ka = cJSON_GetObjectItemCaseSensitive(a, key);
    const cJSON* kb = cJSON_GetObjectItemCaseSensitive(b, key);
    return cJSON_IsNumber(ka) && cJSON_IsNumber(kb) && ka->valuedouble == kb->valuedouble;
}

std::string PrintUnformatted(const cJSON* item) {
    char* text = cJSON_PrintUnformatted(item);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

// The savers still running. At the end of the process they are stopped
// before any static object goes (the clock they read among them): a
// handler registered with atexit after start-up runs ahead of every static
// destructor.
struct RunningSavers {
    std::mutex mutex;
    std::set<MediaJsonSave*> savers;
};

RunningSavers& Savers() {
    static RunningSavers* savers = new RunningSavers();  // never freed: used at exit
    return *savers;
}

void StopSaversAtExit() {
    std::set<MediaJsonSave*> running;
    {
        std::lock_guard<std::mutex> lock(Savers().mutex);
        running = Savers().savers;
    }
    for (MediaJsonSave* saver : running) saver->Stop();
}

void Register(MediaJsonSave* saver, bool running) {
    static std::once_flag once;
    std::call_once(once, [] { atexit(StopSaversAtExit); });
    std::lock_guard<std::mutex> lock(Savers().mutex);
    if (running)
        Savers().savers.insert(saver);
    else
        Savers().savers.erase(saver);
}

}  // namespace

MediaJsonSave::MediaJsonSave() : modules_(cJSON_CreateArray()) {}

MediaJsonSave::~MediaJsonSave() {
    Stop();
    cJSON_Delete(params_);
    cJSON_Delete(modules_);
}

bool MediaJsonSave::Start() {
    if (thread_started_) return true;
    b_run_ = true;
    // The first period counts from here, not from whenever the thread runs.
    period_start_ = box::NowMs();
    start_cnt_ = cnt();
    thread_ = CreateThread(timer_autosave, 40, SCHED_FIFO, false, this);
    thread_started_ = thread_ != 0;
    if (!thread_started_) {
        b_run_ = false;
        log_e("CreateThread( timer_autosave ) failed");
        return false;
    }
    Register(this, true);
    return true;
}

void MediaJsonSave::Stop() {
    if (!thread_started_) return;
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        b_run_ = false;
    }
    wake_.notify_all();
    pthread_join(thread_, nullptr);
    thread_started_ = false;
    Register(this, false);
}

std::string MediaJsonSave::Path() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_decided_) {
        if (access(box::HostPath("/data").c_str(), F_OK) == 0) {
            path_ = "/data/media.json";
        } else if (box::MakeBoxDirs("/data") != 0) {
            printf("make \"%s\" errorly\n", "/data");
            char local[36] = {0};
            snprintf(local, sizeof(local), "./%s", "media.json");
            path_ = local;
        } else {
            printf("make \"%s\" successfully\n", "/data");
            path_ = "/data/media.json";
        }
        path_decided_ = true;
    }
    return path_;
}

void MediaJsonSave::SetParams(const cJSON* params) {
    std::lock_guard<std::mutex> lock(mutex_);
    cJSON_Delete(params_);
    params_ = params ? cJSON_Duplicate(params, 1) : nullptr;
}

void MediaJsonSave::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++cnt_;
}

int MediaJsonSave::cnt() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cnt_;
}

std::string MediaJsonSave::Print(bool formatted) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!formatted) return PrintUnformatted(modules_);
    char* text = cJSON_Print(modules_);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

int MediaJsonSave::SmartCopyJsonModule(const cJSON* value, const std::string& name, const std::string& type) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool isWindows = name == "setWindowList";
    cJSON* module = FindModule(modules_, name);
    if (!module) {
        module = cJSON_CreateObject();
        cJSON_AddStringToObject(module, "Type", type.c_str());
        cJSON_AddStringToObject(module, "Function", name.c_str());
        if (isWindows && params_) cJSON_AddItemToObject(module, "Params", cJSON_Duplicate(params_, 1));
        cJSON_AddItemToObject(module, "Value", value ? cJSON_Duplicate(value, 1) : cJSON_CreateNull());
        cJSON_AddItemToArray(modules_, module);
        return 1;
    }

    cJSON* stored = cJSON_GetObjectItemCaseSensitive(module, "Value");
    const char* key = MergeKey(name);
    if (stored) {
        if (key[0] == '\0' || cJSON_GetArraySize(stored) == 0 || !cJSON_IsArray(stored) || !cJSON_IsArray(value)) {
            cJSON_ReplaceItemInObjectCaseSensitive(module, "Value",
                                                   value ? cJSON_Duplicate(value, 1) : cJSON_CreateNull());
        } else {
            const cJSON* element = nullptr;
            cJSON_ArrayForEach(element, value) {
                int index = 0;
                bool replaced = false;
                cJSON* old = nullptr;
                cJSON_ArrayForEach(old, stored) {
                    if (SameKey(old, element, key)) {
                        log_d("[Replace]old: %s, new: %s", MaskUrlCredentials(PrintUnformatted(old)).c_str(),
                              MaskUrlCredentials(PrintUnformatted(element)).c_str());
                        cJSON_ReplaceItemInArray(stored, index, cJSON_Duplicate(element, 1));
                        replaced = true;
                        break;
                    }
                    ++index;
                }
                if (!replaced) {
                    log_d("[Add]new: %s", MaskUrlCredentials(PrintUnformatted(element)).c_str());
                    cJSON_AddItemToArray(stored, cJSON_Duplicate(element, 1));
                }
            }
        }
    }
    if (isWindows && params_) {
        if (cJSON_GetObjectItemCaseSensitive(module, "Params"))
            cJSON_ReplaceItemInObjectCaseSensitive(module, "Params", cJSON_Duplicate(params_, 1));
        else
            cJSON_AddItemToObject(module, "Params", cJSON_Duplicate(params_, 1));
    }
    return 1;
}

int MediaJsonSave::SmartClearJsonModule(std::string name, int key) {
    if (name.compare(0, 5, "close") == 0) name = "set" + name.substr(5);
    std::lock_guard<std::mutex> lock(mutex_);
    cJSON* module = FindModule(modules_, name);
    if (!module) return 1;
    if (key == -1) {
        cJSON_DetachItemViaPointer(modules_, module);
        cJSON_Delete(module);
        return 1;
    }
    cJSON* stored = cJSON_GetObjectItemCaseSensitive(module, "Value");
    const char* field = MergeKey(name);
    if (!cJSON_IsArray(stored) || field[0] == '\0') return 1;
    cJSON* element = nullptr;
    cJSON_ArrayForEach(element, stored) {
        const cJSON* k = cJSON_GetObjectItemCaseSensitive(element, field);
        if (cJSON_IsNumber(k) && k->valuedouble == key) {
            cJSON_DetachItemViaPointer(stored, element);
            cJSON_Delete(element);
            break;
        }
    }
    if (cJSON_GetArraySize(stored) == 0) {
        cJSON_DetachItemViaPointer(modules_, module);
        cJSON_Delete(module);
    }
    return 1;
}

int MediaJsonSave::ReplaceAudioWeight(const cJSON* weights, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    cJSON* module = FindModule(modules_, name);
    cJSON* value = cJSON_GetObjectItemCaseSensitive(module, "Value");
    cJSON* mix = cJSON_GetObjectItemCaseSensitive(value, "mix");
    if (!cJSON_IsArray(mix)) return 1;
    bool any = false;
    cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, mix) {
        if (cJSON_GetObjectItemCaseSensitive(entry, "weight")) {
            cJSON_ReplaceItemInObjectCaseSensitive(entry, "weight", cJSON_Duplicate(weights, 1));
            any = true;
        }
    }
    if (!any) {
        cJSON* holder = cJSON_CreateObject();
        cJSON_AddItemToObject(holder, "weight", cJSON_Duplicate(weights, 1));
        cJSON_AddItemToArray(mix, holder);
    }
    return 1;
}

bool MediaJsonSave::SaveJson() {
    std::string path = Path();
    std::lock_guard<std::mutex> lock(mutex_);
    return SaveJsonLocked();
}

bool MediaJsonSave::SaveJsonLocked() {
    char* text = cJSON_Print(modules_);
    std::string content = text ? text : "";
    cJSON_free(text);
    content += "\n";
    // A write that fails half-way (a full disk, a power cut) must leave the
    // previous layout whole rather than a truncated file the next start
    // cannot replay.
    if (!box::ReplaceFileAtomically(path_, content)) {
        elog_output(ELOG_LVL_ERROR, LOG_TAG, __FILE__, "SaveJson", __LINE__, "save media config failed.Can't open %s",
                    path_.c_str());
        return false;
    }
    elog_output(ELOG_LVL_INFO, LOG_TAG, __FILE__, "SaveJson", __LINE__, "save media.json config succeed");
    return true;
}

void* MediaJsonSave::timer_autosave(void* arg) {
    static_cast<MediaJsonSave*>(arg)->Run();
    return nullptr;
}

void MediaJsonSave::Run() {
    mcast_socket_.reset(new UDPSocket());
    mcast_socket_->CreateUDPClient(kStatusGroup, kStatusPort, true, false);
    mcast_socket_->AddMemberShip(kStatusGroup, g_shell.gSysEthUser.c_str(), true);
    mcast_socket_->BindLocalAddr(g_shell.gSysEthUser.c_str(), 0, true);
    mcast_socket_->SetRevBuf(32);

    int last = start_cnt_;
    bool pending = false;
    int64_t periodStart = period_start_;
    while (b_run_) {
        {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return !b_run_; });
        }
        if (!b_run_) break;
        int64_t now = box::NowMs();
        if (now - periodStart < kPeriodMs) continue;
        periodStart = now;
        Period(&last, &pending);
    }
    mcast_socket_->DropMemberShip();
    mcast_socket_->CloseUDPSocket();
    mcast_socket_.reset();
}

void MediaJsonSave::Period(int* last, bool* pending) {
    std::string status;
    {
        // The path is settled before the lock (deciding it may make /data),
        // and only once a write may follow: a box that was never sent a
        // layout command never touches its file system.
        if (*pending) Path();
        std::lock_guard<std::mutex> lock(mutex_);
        int now = cnt_;
        if (now != *last) {
            *pending = true;
        } else if (*pending && path_decided_) {
            // A whole period without a counted message: the burst is over.
            SaveJsonLocked();
            cnt_ = 0;
            now = 0;
            *pending = false;
        }
        *last = now;
        status = PrintUnformatted(modules_);
    }
    // The status goes out with its terminating NUL; peers read it as text.
    mcast_socket_->SendTo(status.c_str(), static_cast<long>(status.size() + 1));
    ++periods_;
}

// ---- the dispatcher's side of the store ----

bool CommandMap::SaveCommand() { return media_save_->SaveJson(); }

bool CommandMap::LoadInitialMediaJson() {
    std::string path = media_save_->Path();
    std::string text = ReadSthFile(path);
    if (text == "null") return false;
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root) {
        log_d("Illegal format of JSON");
        return false;
    }

    // Signals first, so the windows find them.
    if (cJSON_IsArray(root)) {
        cJSON* module = nullptr;
        int index = 0;
        cJSON_ArrayForEach(module, root) {
            const cJSON* function = cJSON_GetObjectItemCaseSensitive(module, "Function");
            if (cJSON_IsString(function) && function->valuestring &&
                strcmp(function->valuestring, "setSignalList") == 0) {
                if (index != 0) {
                    elog_output(ELOG_LVL_DEBUG, LOG_TAG, __FILE__, "StickJson", __LINE__, "stick SignalList Module");
                    cJSON_DetachItemViaPointer(root, module);
                    cJSON_InsertItemInArray(root, 0, module);
                }
                break;
            }
            ++index;
        }
    }

    // Each module is replayed as a message of its own.
    b_replaying_ = true;
    auto visit = [this](const char* key, cJSON* item) { return ProcessCmd(key, item); };
    ResetMessageState();
    if (cJSON_IsArray(root)) {
        cJSON* module = nullptr;
        cJSON_ArrayForEach(module, root) {
            JsonParse::Walk(module, visit);
            ResetMessageState();
        }
    } else {
        JsonParse::Walk(root, visit);
        ResetMessageState();
    }
    b_replaying_ = false;

    media_save_->SaveJson();
    cJSON_Delete(root);
    return true;
}
