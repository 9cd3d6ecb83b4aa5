#define LOG_TAG "COMMAND_JSON"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "json/commandmap.h"
#include "elog.h"
#include "shell/global.h"
#include "media/himpp_master.h"
#include "log_mask.h"
#include "players/signalsource.h"
#include "singleton.h"

namespace {

// The JSON dialect keeps at most this many windows in its map.
constexpr size_t kMaxWindowRecords = 32;

bool GetNumber(const cJSON* object, const char* key, int* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(item)) return false;
    *out = item->valueint;
    return true;
}

// {"x","y","w","h"} of a size or crop object; false when any is not a number.
bool GetRect(const cJSON* object, RECT_S* rect) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!GetNumber(object, "x", &x) || !GetNumber(object, "y", &y) || !GetNumber(object, "w", &w) ||
        !GetNumber(object, "h", &h))
        return false;
    rect->s32X = x;
    rect->s32Y = y;
    rect->u32Width = static_cast<HI_U32>(w);
    rect->u32Height = static_cast<HI_U32>(h);
    return true;
}

// A text field of a relay: at most size - 1 characters, always terminated.
void CopyField(char* field, size_t size, const char* text) {
    memset(field, 0, size);
    strncpy(field, text, size - 1);
}

}  // namespace

bool CommandMap::TransmitHandler(cJSON* transmit, SignalSource* signal) {
    const cJSON* protocol = cJSON_GetObjectItemCaseSensitive(transmit, "protocol");
    if (!cJSON_IsString(protocol) || !protocol->valuestring) {
        log_e("transmit->protocol Invalid format");
        return false;
    }
    CopyField(signal->ts_protocol_, sizeof(signal->ts_protocol_), protocol->valuestring);

    const cJSON* ip = cJSON_GetObjectItemCaseSensitive(transmit, "ip");
    if (!cJSON_IsString(ip) || !ip->valuestring) {
        log_e("transmit->ip Invalid format");
        return false;
    }
    CopyField(signal->ts_ip_, sizeof(signal->ts_ip_), ip->valuestring);

    const cJSON* port = cJSON_GetObjectItemCaseSensitive(transmit, "port");
    if (!cJSON_IsNumber(port)) {
        log_e("transmit->port Invalid format");
        return false;
    }
    signal->ts_port_ = static_cast<unsigned>(port->valueint);

    const cJSON* length = cJSON_GetObjectItemCaseSensitive(transmit, "length");
    if (cJSON_IsNumber(length))
        signal->ts_length_ = static_cast<unsigned>(length->valueint);
    else
        log_w("transmit->length Invalid format");

    const cJSON* sleepMs = cJSON_GetObjectItemCaseSensitive(transmit, "sleep_ms");
    const cJSON* sleepUs = cJSON_GetObjectItemCaseSensitive(transmit, "sleep_us");
    if (cJSON_IsNumber(sleepMs))
        signal->ts_sleep_us_ = static_cast<unsigned>(sleepMs->valueint) * 1000u;
    else if (cJSON_IsNumber(sleepUs))
        signal->ts_sleep_us_ = static_cast<unsigned>(sleepUs->valueint);
    else
        log_w("transmit->sleep Invalid format");

    const cJSON* loop = cJSON_GetObjectItemCaseSensitive(transmit, "loop");
    if (loop) {
        if (cJSON_IsTrue(loop)) {
            signal->b_loop_ = 1;
        } else if (cJSON_IsFalse(loop)) {
            if (signal->b_loop_) signal->CloseNetStream("multicast");
            signal->b_loop_ = 0;
        } else {
            log_w("transmit->loop Invalid format");
        }
    }
    return true;
}

bool CommandMap::SetSignalsHandler(cJSON* value) {
    if (!cJSON_IsArray(value)) {
        log_e("setSignalList->Value Invalid format.");
        return true;
    }
    if (cJSON_GetArraySize(value) == 0) {
        function_ = "closeSignalList";
        cJSON* all = cJSON_CreateString("all");
        CloseSignalsHandler(all);
        cJSON_Delete(all);
        return true;
    }

    // A signal's later element replaces whatever an earlier one of the same
    // command set up (its URL, protocol and relay), so only the last whole
    // element of each id is carried out: a list of any length then starts
    // at most one player per signal id, and the queue keeps moving.
    std::map<int, int> lastWhole;  // id -> position of its last whole element
    const cJSON* element = nullptr;
    int position = 0;
    cJSON_ArrayForEach(element, value) {
        int id = 0;
        const cJSON* url = cJSON_GetObjectItemCaseSensitive(element, "url");
        const cJSON* protocol = cJSON_GetObjectItemCaseSensitive(element, "protocol");
        if (GetNumber(element, "id", &id) && id >= -1 && id <= 31 && cJSON_IsString(url) && url->valuestring &&
            cJSON_IsString(protocol) && protocol->valuestring)
            lastWhole[id] = position;
        ++position;
    }

    position = -1;
    cJSON_ArrayForEach(element, value) {
        ++position;
        int id = 0;
        if (!GetNumber(element, "id", &id) || id < -1 || id > 31) {
            log_e("can't find  signals' keyword - 'id'.");
            continue;
        }
        auto replaced = lastWhole.find(id);
        if (replaced != lastWhole.end() && position < replaced->second) continue;
        std::unique_ptr<SignalSource>& slot = signals_[id];
        if (!slot) slot.reset(new SignalSource(static_cast<unsigned>(id)));
        SignalSource* signal = slot.get();

        cJSON* transmit = cJSON_GetObjectItemCaseSensitive(element, "transmit");
        if (!transmit || cJSON_IsFalse(transmit) || cJSON_IsNull(transmit)) {
            if (signal->b_transmit_) signal->DeleteTransmit();
            if (signal->b_loop_) {
                signal->CloseNetStream("multicast");
                signal->b_loop_ = 0;
            }
        } else if (TransmitHandler(transmit, signal)) {
            signal->InitTransmit();
        } else {
            log_e("signals->transmit Invalid format");
        }

        const cJSON* url = cJSON_GetObjectItemCaseSensitive(element, "url");
        if (!url) {
            log_e("can't find  signals' keyword - 'url'.");
            continue;
        }
        if (!cJSON_IsString(url) || !url->valuestring) {
            log_e("signals->url Invalid format");
            continue;
        }
        const std::string newUrl = url->valuestring;
        const cJSON* protocol = cJSON_GetObjectItemCaseSensitive(element, "protocol");
        const bool protocolOk = cJSON_IsString(protocol) && protocol->valuestring;

        // A player is closed with the protocol it was opened with, so a new
        // protocol for the same URL restarts it as well; otherwise the old
        // player would be left running where no close can reach it.
        if (!signal->url_.empty() &&
            (signal->url_ != newUrl || (protocolOk && signal->protocol_ != protocol->valuestring)))
            signal->CloseNetStream("");

        if (!protocolOk) {
            log_e("signals->protocol Invalid format");
            continue;
        }
        signal->protocol_ = protocol->valuestring;
        signal->b_video_ = 1;

        if (signal->b_loop_) {
            // The loop URL is kept within 63 characters.
            char formed[128] = {0};
            snprintf(formed, sizeof(formed), "%s://%s:%d@%ld", signal->ts_protocol_, signal->ts_ip_,
                     static_cast<int>(signal->ts_port_), static_cast<long>(signal->ts_length_));
            const std::string loopUrl = std::string(formed).substr(0, 63);
            if (signal->loop_url_ != loopUrl) {
                if (!signal->loop_url_.empty()) {
                    signal->CloseNetStream("multicast");
                    usleep(1);
                }
                // A URL is kept only once its player took it, so that the
                // next command naming a refused one tries it again.
                signal->loop_url_ = signal->PlayNetStream(loopUrl.c_str(), "multicast") ? loopUrl : std::string();
            }
        }

        if (newUrl != signal->url_) {
            log_d("url is diff(%s -> %s)", MaskUrlCredentials(signal->url_).c_str(),
                  MaskUrlCredentials(newUrl).c_str());
            if (signal->PlayNetStream(newUrl.c_str(), "")) signal->url_ = newUrl;
        }
    }

    media_save_->SmartCopyJsonModule(value, "setSignalList", type_);
    b_wndchanged_ = true;
    return true;
}

void CommandMap::RemoveSignal(std::map<int, std::unique_ptr<SignalSource>>::iterator it) {
    media_save_->SmartClearJsonModule("setSignalList", static_cast<int>(it->second->GetVdChn()));
    signals_.erase(it);
}

void CommandMap::RunCloseWindows(const char* json) {
    cJSON* value = cJSON_Parse(json);
    function_ = "closeWindowList";
    CloseWindowsHandler(value);
    cJSON_Delete(value);
}

bool CommandMap::CloseSignalsHandler(cJSON* value) {
    if (cJSON_IsString(value) && value->valuestring) {
        const std::string word = value->valuestring;
        if (word == "all") {
            for (auto it = signals_.begin(); it != signals_.end();) {
                auto next = std::next(it);
                if (static_cast<int>(it->second->GetVdChn()) != -1) RemoveSignal(it);
                it = next;
            }
            RunCloseWindows("\"all\"");
        } else if (word == "multicast" || word == "rtsp") {
            for (auto it = signals_.begin(); it != signals_.end();) {
                auto next = std::next(it);
                if (it->second->protocol_ == word) {
                    log_d("(iter->second)->GetVdChn(): %d", static_cast<int>(it->second->GetVdChn()));
                    RemoveSignal(it);
                }
                it = next;
            }
        } else if (word == "transmit") {
            for (auto it = signals_.begin(); it != signals_.end();) {
                auto next = std::next(it);
                if (it->second->b_transmit_) RemoveSignal(it);
                it = next;
            }
        } else {
            log_e("closeSignalList->Value Invalid format.");
        }
    } else if (cJSON_IsArray(value)) {
        const cJSON* number = nullptr;
        cJSON_ArrayForEach(number, value) {
            if (!cJSON_IsNumber(number)) continue;
            const int id = number->valueint;
            auto it = signals_.find(id);
            if (it != signals_.end()) {
                media_save_->SmartClearJsonModule("setSignalList", id);
                for (const auto& window : it->second->GetVoChnVector()) {
                    char one[24] = {0};
                    snprintf(one, sizeof(one), "[%d]", static_cast<int>(window.first));
                    RunCloseWindows(one);
                }
                signals_.erase(it);
            }
            for (auto w = wndinfomap_.begin(); w != wndinfomap_.end();) {
                if (w->second.s32VdChn == id)
                    w = wndinfomap_.erase(w);
                else
                    ++w;
            }
        }
    }
    b_wndchanged_ = true;
    return true;
}

void CommandMap::CloseAllWindows() {
    for (auto& entry : signals_) {
        for (const auto& window : entry.second->GetVoChnVector()) entry.second->CloseWindow(window.first);
    }
}

bool CommandMap::SetWindowsHandler(cJSON* value) {
    if (b_clear_) CloseAllWindows();
    if (!cJSON_IsArray(value)) {
        log_e("setWindowList->Value Invalid format.");
        return true;
    }
    if (cJSON_GetArraySize(value) == 0) {
        CloseAllWindows();
        wndinfomap_.clear();
        media_save_->SmartClearJsonModule("setWindowList", -1);
        b_wndchanged_ = true;
        return true;
    }

    cJSON* element = nullptr;
    cJSON_ArrayForEach(element, value) {
        WND_INFO_S record;
        int signalId = 0;
        if (!GetNumber(element, "signal_id", &signalId)) {
            log_e("can't find  windows' keyword - 'signal_id'.");
            continue;
        }
        auto found = signals_.find(signalId);
        if (found == signals_.end()) {
            log_e("can't find corresponding 'signal_id'");
            continue;
        }
        SignalSource* signal = found->second.get();
        int vochnNumber = -1;
        if (!GetNumber(element, "vochn", &vochnNumber) || vochnNumber < 0) {
            log_e("signals->windows->vochn Invalid format");
            continue;
        }
        const unsigned vochn = static_cast<unsigned>(vochnNumber);

        const cJSON* size = cJSON_GetObjectItemCaseSensitive(element, "size");
        if (!cJSON_IsObject(size)) {
            log_e("signals->windows->size Invalid format");
        } else {
            RECT_S rect{};
            int pri = 0;
            if (!GetRect(size, &rect) || !GetNumber(size, "pri", &pri)) {
                log_e("signals->windows->size->* Invalid format");
            } else {
                auto windows = signal->GetVoChnVector();
                auto current = windows.find(vochn);
                if (current != windows.end() && current->second != static_cast<unsigned>(pri))
                    signal->CloseWindow(vochn);
                signal->OpenWindow(vochn, rect, static_cast<unsigned>(pri));
                record.stRect = rect;
            }
        }

        const cJSON* crop = cJSON_GetObjectItemCaseSensitive(element, "crop");
        if (!cJSON_IsObject(crop)) {
            log_e("signals->windows->crop Invalid format");
        } else {
            RECT_S rect{};
            if (!GetRect(crop, &rect)) {
                log_e("signals->windows->crop->* Invalid format");
            } else {
                signal->OpenWindow(vochn, rect, 100);
                record.stCrop = rect;
            }
        }

        const cJSON* border = cJSON_GetObjectItemCaseSensitive(element, "border");
        if (cJSON_IsObject(border)) {
            const cJSON* enable = cJSON_GetObjectItemCaseSensitive(border, "enable");
            const cJSON* color = cJSON_GetObjectItemCaseSensitive(border, "color");
            const cJSON* pixel = cJSON_GetObjectItemCaseSensitive(border, "pixel");
            if (!cJSON_IsBool(enable)) {
                log_e("signals->windows->border->* Invalid format");
            } else if (cJSON_IsFalse(enable)) {
                Singleton<HimppMaster>::instance()->SetVpssBorder(static_cast<int>(vochn), false, 0, 2, 0);
            } else if (!cJSON_IsString(color) || !color->valuestring || !cJSON_IsNumber(pixel)) {
                log_e("signals->windows->border->color or pixel Invalid format");
            } else {
                unsigned rgb = static_cast<unsigned>(strtoul(color->valuestring, nullptr, 16));
                Singleton<HimppMaster>::instance()->SetVpssBorder(static_cast<int>(vochn), true, rgb,
                                                                  static_cast<unsigned>(pixel->valueint), 0);
            }
        }

        if (g_shell.gbLowLatency) {
            record.s32VdChn = static_cast<int>(signal->GetVdChn());
            if (wndinfomap_.size() <= kMaxWindowRecords) wndinfomap_[vochn] = record;
        }
    }

    media_save_->SmartCopyJsonModule(value, "setWindowList", type_);
    b_wndchanged_ = true;
    return true;
}

bool CommandMap::CloseWindowsHandler(cJSON* value) {
    if (cJSON_IsString(value) && value->valuestring) {
        if (strcmp(value->valuestring, "all") == 0) {
            CloseAllWindows();
            wndinfomap_.clear();
            media_save_->SmartClearJsonModule("setWindowList", -1);
        } else {
            log_e("closeWindoewsList->Value Invalid format.");
        }
    } else if (cJSON_IsArray(value)) {
        const cJSON* number = nullptr;
        cJSON_ArrayForEach(number, value) {
            if (!cJSON_IsNumber(number)) continue;
            const int channel = number->valueint;
            if (channel >= 0) {
                for (auto& entry : signals_) {
                    if (entry.second->GetVoChnVector().count(static_cast<unsigned>(channel)))
                        entry.second->CloseWindow(static_cast<unsigned>(channel));
                }
                wndinfomap_.erase(static_cast<unsigned>(channel));
            }
            media_save_->SmartClearJsonModule("setWindowList", channel);
        }
    }
    if (b_update_) b_wndchanged_ = true;
    b_update_ = true;
    return true;
}

bool CommandMap::SetSignalPriorityHandler(cJSON* value) {
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, value) {
        int signalId = 0;
        int pri = 0;
        if (!GetNumber(element, "signal_id", &signalId) || !GetNumber(element, "pri", &pri)) continue;
        if (pri < 0 || pri > 15) continue;
        g_shell.gSignalPri[pri] = signalId;
    }
    media_save_->SmartCopyJsonModule(value, "setSignalPriority", type_);
    return true;
}
