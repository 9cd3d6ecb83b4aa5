// The KALVe media layout store: media.kalve with its autosave thread, the
// single-command files and their replay at start.

#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <chrono>

#include "box_clock.h"
#include "common_fun.h"
#include "elog.h"
#include "log_mask.h"

namespace {
constexpr int64_t kAutosavePeriodMs = 2000;
// How often the thread looks at the clock; also the longest a stop waits.
constexpr int kAutosaveTickMs = 20;
constexpr unsigned kSlotCount = 4;
}  // namespace

MediaKALVeSave::MediaKALVeSave(const std::string& path) : slots_(kSlotCount), path_(path) {}

MediaKALVeSave::~MediaKALVeSave() { Stop(); }

bool MediaKALVeSave::Start() {
    if (thread_ != 0) return true;
    b_run_ = 1;
    // Taken here, not by the thread: a thread started late on a busy box
    // would take a change that came meanwhile as the start and never save it.
    start_cnt_ = cnt_.load();
    thread_ = CreateThread(&MediaKALVeSave::timer_autosave, 40, 1, false, this);
    if (thread_ == 0) {
        b_run_ = 0;
        return false;
    }
    return true;
}

void MediaKALVeSave::Stop() {
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        b_run_ = 0;
    }
    wake_.notify_all();
    if (thread_ != 0) {
        pthread_join(thread_, nullptr);
        thread_ = 0;
    }
}

void MediaKALVeSave::SetSlot(unsigned slot, const std::string& text) {
    if (slot >= kSlotCount) return;
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[slot] = text;
}

std::string MediaKALVeSave::Slot(unsigned slot) {
    if (slot >= kSlotCount) return std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[slot];
}

void MediaKALVeSave::SaveKALVe() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& slot : slots_) {
            if (slot.empty()) continue;
            if (!text.empty()) text += "\n";
            text += slot;
        }
    }
    if (WriteSthFile(path_, text))
        log_i("save media.kalve config succeed");
    else
        log_e("Write Error!(%s)", path_.c_str());
}

void* MediaKALVeSave::timer_autosave(void* arg) {
    static_cast<MediaKALVeSave*>(arg)->Run();
    return nullptr;
}

void MediaKALVeSave::Run() {
    // A burst of changes is written once, when a whole period has passed
    // without another change: 2 to 4 s after its last change.
    int lastSeen = start_cnt_;
    bool armed = false;
    int64_t periodStart = box::NowMs();
    while (b_run_) {
        {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kAutosaveTickMs), [this] { return !b_run_; });
        }
        if (!b_run_) break;
        int64_t now = box::NowMs();
        if (now - periodStart < kAutosavePeriodMs) {
            ++looks_;
            continue;
        }
        periodStart = now;
        int cnt = cnt_;
        if (cnt != lastSeen) {
            lastSeen = cnt;
            armed = true;
        } else if (armed) {
            SaveKALVe();
            // A change made while the file was written stays counted and is
            // saved in a later period.
            lastSeen = cnt_.compare_exchange_strong(cnt, 0) ? 0 : cnt;
            armed = false;
        }
        ++looks_;
    }
}

void CommandMap_KALVe::AutoSaveCommandCnt() {
    if (b_save_ && save_) ++save_->cnt_;
}

int CommandMap_KALVe::SaveMediaHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    save_->SetSlot(0, windows_cmd_);
    save_->SetSlot(1, audios_cmd_);
    save_->SaveKALVe();
    return 1;
}

void CommandMap_KALVe::SaveCommand(std::string header, std::vector<std::string> items) {
    const std::string* path = nullptr;
    if (header == "SetVideoWall")
        path = &videowall_path_;
    else if (header == "SetScenesPolling")
        path = &scenes_polling_path_;
    else if (header == "PauseScenesPolling")
        path = &polling_pause_path_;
    if (path == nullptr) return;
    if (!WriteSthFile(*path, BuildCommand(items))) log_e("Write Error!(%s)", path->c_str());
}

int CommandMap_KALVe::LoadConfig(const char* path) {
    std::string text = ReadSthFile(path, false);
    if (text == "null") return 1;
    std::vector<std::string> lines;
    SplitString(text, lines, "\n");
    for (const std::string& line : lines) {
        if (kalve_->CheckKALVeFormat(line, true)) {
            std::vector<std::string> items = kalve_->GetKALVeItems(line);
            if (!items.empty()) ProcessCmd(items[0], items);
        }
        log_d("%s", MaskUrlCredentials(line).c_str());
    }
    return 1;
}

int CommandMap_KALVe::LoadInitialMediaKALVe() {
    LoadConfig(media_path_.c_str());
    LoadConfig(scenes_polling_path_.c_str());
    LoadConfig(mix_weight_path_.c_str());
    return 1;
}
