// The video wall's window layout: SetWindows, the window edits that replay
// it, and the window and decoder queries.

#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "box_root.h"
#include "box_files.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_rect.h"
#include "log_mask.h"
#include "players/signalsource.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

namespace {

const char* const kUsage = "Usage(\"ip,url,x,y,w,h\")";
constexpr const char* kWallGroup = "224.168.1.1";
constexpr unsigned kWallPort = 41234;
constexpr unsigned kSeatPort = 41237;

bool IsZero(const RECT_S& r) { return r.s32X == 0 && r.s32Y == 0 && r.u32Width == 0 && r.u32Height == 0; }

// The crop of the decoded picture (a 1920 x 1080 grid) that shows the
// visible part v of the window l.
RECT_S DerivedCrop(const RECT_S& l, const RECT_S& v) {
    double sx = l.u32Width / 1920.0;
    double sy = l.u32Height / 1080.0;
    int cx = static_cast<int>((v.s32X - l.s32X) / sx + 0.5);
    int cw = static_cast<int>((static_cast<double>(v.s32X) + v.u32Width - l.s32X) / sx + 0.5 - cx);
    int cy = static_cast<int>((v.s32Y - l.s32Y) / sy + 0.5);
    int ch = static_cast<int>((static_cast<double>(v.s32Y) + v.u32Height - l.s32Y) / sy + 0.5 - cy);
    RECT_S crop{cx, cy, static_cast<HI_U32>(cw < 0 ? 0 : cw), static_cast<HI_U32>(ch < 0 ? 0 : ch)};
    return RectAndRect(crop, RECT_S{0, 0, 1920, 1080});
}

HI_U32 EvenUp(long v) { return static_cast<HI_U32>((v + 1) & ~1L); }

// URLs for the debug lines, masked only when those lines are written: a
// layout that keeps every stream is handled many times a second.
std::string ForDebug(const std::string& url) {
    return elog_get_filter_lvl() >= ELOG_LVL_DEBUG ? MaskUrlCredentials(url) : std::string();
}

}  // namespace

void CommandMap_KALVe::TellSeat(const char* what, const std::string& wall) {
    if (videowall_id_ != "100") return;
    NotifySeat(std::string(what) + ":" + wall);
}

void CommandMap_KALVe::NotifySeat(const std::string& msg) {
    // With the local panel program present the seat receiver never runs.
    if (box::PathExists("./lib") || box::PathExists("/home/QT_LIB/lib")) return;
    UDPSocket seat;
    if (seat.CreateUDPClient("127.0.0.1", kSeatPort, false, false) < 0) return;
    seat.SetRevBuf(32);
    seat.SendTo(msg.c_str(), static_cast<long>(msg.size()));
    seat.CloseUDPSocket();
}

int CommandMap_KALVe::SetWindowsHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) {
        TellSeat("Panel", items[1]);
        return 1;
    }

    std::shared_ptr<SoftwareConfig> config = Singleton<SoftwareConfig>::instance();
    g_shell.gCmdLock = str2int(config->GetConfig(SoftwareConfig::kBaseLockedFrame)) + g_shell.gSyncCompensation;

    bool announce = false;
    if (items.size() == 2) {
        std::string entries;
        for (auto& entry : signals_) {
            if (entry.second->b_audio_) kalve_->AddValueToItem(entries, AudioEntry(entry.second).c_str());
            delete entry.second;
        }
        signals_.clear();
        if (!entries.empty()) ReplayAudio(entries);
        for (VDCHN_STATUS_S& st : vdchn_status_) {
            st.free = 1;
            st.url.clear();
        }
        wndinfomap_.clear();
    } else {
        // ---- window items ----
        std::vector<LAYER_INFO_S> layers;
        std::vector<std::string> kept(items.begin(), items.begin() + 2);
        for (size_t i = 2; i < items.size(); ++i) {
            const std::string& item = items[i];
            // Masked only for an error line: a good layout is handled many
            // times a second.
            if (!kalve_->isArray(item)) {
                log_e("KALVe CMD Format(Item.Type) Error!(%s:%s)", kUsage, MaskUrlCredentials(item).c_str());
                continue;
            }
            std::vector<std::string> v = kalve_->GetKALVeValues(item);
            if (v.size() < 6) {
                log_e("KALVe CMD Format(Quantity) Error!(%s:%s)", kUsage, MaskUrlCredentials(item).c_str());
                continue;
            }
            int x = str2int(v[2]), y = str2int(v[3]), w = str2int(v[4]), h = str2int(v[5]);
            // Sizes that did not read as positive numbers, or edges beyond the
            // 32-bit coordinate space, cannot be cut safely.
            if (v[0].empty() || v[1].empty() || x < 0 || y < 0 || w <= 0 || h <= 0 ||
                static_cast<long long>(x) + w > INT_MAX || static_cast<long long>(y) + h > INT_MAX) {
                log_e("KALVe CMD Format(Value) Error!(%s:%s)", kUsage, MaskUrlCredentials(item).c_str());
                continue;
            }
            kept.push_back(item);
            LAYER_INFO_S layer;
            layer.ip = v[0];
            layer.url = v[1];
            layer.rect = RECT_S{x, y, static_cast<HI_U32>(w), static_cast<HI_U32>(h)};
            for (int k = 0; k < 4; ++k) layer.crop[k] = v.size() == 11 ? str2int(v[7 + k]) : -1;
            RECT_S visible = RectAndRect(layer.rect, own_rect_);
            if (visible.u32Width == 0 || visible.u32Height == 0) continue;
            layers.push_back(layer);
        }
        items.swap(kept);

        // ---- cover test: a layer that later layers hide wholly is left out ----
        std::vector<bool> dropped(layers.size(), false);
        for (size_t i = 0; i < layers.size(); ++i) {
            RECT_S visible = RectAndRect(layers[i].rect, own_rect_);
            bool overlapped = false;
            RectList rest;
            for (size_t j = i + 1; j < layers.size(); ++j) {
                RECT_S over = RectAndRect(RectAndRect(layers[j].rect, own_rect_), visible);
                if (IsZero(over)) continue;
                if (!overlapped) {
                    rest = visible - over;
                    overlapped = true;
                } else {
                    rest = rest - over;
                }
            }
            if (overlapped && rest.empty()) dropped[i] = true;
        }

        // ---- window map ----
        WndInfoMap newmap;
        unsigned n = 0;
        for (size_t i = 0; i < layers.size() && n < kMaxWindows; ++i) {
            if (dropped[i]) continue;
            const LAYER_INFO_S& layer = layers[i];
            RECT_S visible = RectAndRect(layer.rect, own_rect_);
            WND_INFO_S w;
            w.pSource = nullptr;
            w.s32Layer = static_cast<int>(n);
            w.s32VdChn = -1;
            w.strIp = layer.ip;
            w.strUrl = layer.url;
            if (layer.crop[0] >= 0 && layer.crop[1] >= 0)
                w.stCrop = RECT_S{layer.crop[0], layer.crop[1], static_cast<HI_U32>(layer.crop[2]),
                                  static_cast<HI_U32>(layer.crop[3])};
            else
                w.stCrop = DerivedCrop(layer.rect, visible);
            w.stRect = RECT_S{static_cast<HI_S32>(EvenUp(static_cast<long>(visible.s32X) - own_rect_.s32X)),
                              static_cast<HI_S32>(EvenUp(static_cast<long>(visible.s32Y) - own_rect_.s32Y)),
                              EvenUp(visible.u32Width), EvenUp(visible.u32Height)};
            newmap[n] = w;
            ++n;
        }
        wndinfomap_.swap(newmap);

        // ---- release the channels no window plays any more ----
        for (VDCHN_STATUS_S& st : vdchn_status_) {
            if (st.free) continue;
            bool used = false;
            for (const auto& w : wndinfomap_)
                if (w.second.strUrl == st.url) used = true;
            if (used) continue;
            st.free = 1;
            st.url.clear();
            auto sig = signals_.find(st.channel);
            if (sig == signals_.end()) continue;
            SignalSource* s = sig->second;
            log_d("DELETE | VdChn[%d]: %s", static_cast<int>(s->GetVdChn()), MaskUrlCredentials(s->url_).c_str());
            std::string entry = s->b_audio_ ? AudioEntry(s) : std::string();
            delete s;
            signals_.erase(sig);
            if (!entry.empty()) ReplayAudio(entry);
        }

        // ---- assign channels, start streams, place windows ----
        for (auto it = wndinfomap_.begin(); it != wndinfomap_.end();) {
            WND_INFO_S& w = it->second;
            const unsigned layer = it->first;
            std::string shownUrl = ForDebug(w.strUrl);
            bool isNew = false;
            VDCHN_STATUS_S* chn = nullptr;
            for (VDCHN_STATUS_S& st : vdchn_status_)
                if (!st.free && st.url == w.strUrl) {
                    chn = &st;
                    break;
                }
            if (chn != nullptr) {
                log_d("KEEP |  VdChn[%d]: %s", static_cast<int>(chn->channel), shownUrl.c_str());
            } else {
                for (VDCHN_STATUS_S& st : vdchn_status_)
                    if (st.free) {
                        chn = &st;
                        break;
                    }
                if (chn == nullptr) {
                    // No decoder left: the window is not shown rather than
                    // handed a channel that does not exist.
                    log_e("[Layer:%u] no free decoder channel for %s, window left out", layer,
                          MaskUrlCredentials(w.strUrl).c_str());
                    it = wndinfomap_.erase(it);
                    continue;
                }
                chn->free = 0;
                chn->url = w.strUrl;
                isNew = true;
                log_d("NEW | VdChn[%d]: %s", static_cast<int>(chn->channel), shownUrl.c_str());
            }
            w.s32VdChn = static_cast<int>(chn->channel);

            SignalSource*& s = signals_[chn->channel];
            if (s == nullptr) s = new SignalSource(chn->channel);

            // A kept channel whose stream was refused last time tries again.
            if (isNew || s->url_ != w.strUrl) {
                if (!s->url_.empty() && s->url_ != w.strUrl) {
                    std::string entry = s->b_audio_ ? AudioEntry(s) : std::string();
                    s->CloseNetStream("");
                    if (!entry.empty()) ReplayAudio(entry);
                }
                for (auto as = audio_sources_.begin(); as != audio_sources_.end(); ++as) {
                    if ((*as)->url_ != w.strUrl) continue;
                    s->mix_chn_ = (*as)->mix_chn_.load();
                    s->b_audio_ = 1;
                    log_d("Close AS URL: %s\n", MaskUrlCredentials((*as)->url_).c_str());
                    delete *as;
                    audio_sources_.erase(as);
                    break;
                }
                std::string scheme = w.strUrl.substr(0, w.strUrl.find(':'));
                std::string protocol;
                if (scheme == "rtsp")
                    protocol = "rtsp";
                else if (scheme == "udp")
                    protocol = "multicast";
                if (protocol.empty()) {
                    log_e("signals->protocol(%s)(url:%s) Invalid format", MaskUrlCredentials(scheme).c_str(),
                          MaskUrlCredentials(w.strUrl).c_str());
                    ++it;
                    continue;
                }
                s->protocol_ = protocol;
                if (s->url_ != w.strUrl) {
                    log_d("url is diff(\"%s\" -> \"%s\")", MaskUrlCredentials(s->url_).c_str(), shownUrl.c_str());
                    s->b_video_ = 1;
                    if (s->PlayNetStream(w.strUrl.c_str(), "")) {
                        s->url_ = w.strUrl;
                        if (w.strIp.find("IPC") != std::string::npos) announce = true;
                    }
                }
            }

            s->OpenWindow(layer, w.stRect, 0);
            s->OpenWindow(layer, w.stCrop, 100);
            log_d("[Layer:%d] %s | %d | (%d, %d, %d, %d) | (%d, %d, %d, %d)", static_cast<int>(layer),
                  ForDebug(s->url_).c_str(), w.s32VdChn, w.stRect.s32X, w.stRect.s32Y,
                  static_cast<int>(w.stRect.u32Width), static_cast<int>(w.stRect.u32Height), w.stCrop.s32X,
                  w.stCrop.s32Y, static_cast<int>(w.stCrop.u32Width), static_cast<int>(w.stCrop.u32Height));
            ++it;
        }
    }

    windows_cmd_ = BuildCommand(items);
    AutoSaveCommandCnt();
    save_->SetSlot(0, windows_cmd_);
    b_wndchanged_ = true;

    if (announce) {
        std::string msg = "{SetLockFrame;" + videowall_id_ + ";120}";
        UDPSocket wall;
        if (wall.CreateUDPClient(kWallGroup, kWallPort, false, false) >= 0) {
            wall.AddMemberShip(kWallGroup, g_shell.gSysEthUser.c_str(), true);
            wall.SetRevBuf(32);
            wall.SendTo(msg.c_str(), static_cast<long>(msg.size()));
            wall.CloseUDPSocket();
        }
    }

    DebugPrint("SetWindowsHandler", 1002);
    return 1;
}

// kind: 0 ReurlWindows, 1 ResizeWindows, 2 RecropWindows.
int CommandMap_KALVe::EditWindows(const std::vector<std::string>& items, int kind) {
    if (!IsOwnWall(items)) return 1;
    std::vector<std::string> stored = kalve_->GetKALVeItems(windows_cmd_);
    if (stored.size() < 2) return 1;
    std::string work = windows_cmd_;
    const size_t count = kind == 0 ? 3 : 5;

    for (size_t i = 2; i < items.size(); ++i) {
        std::vector<std::string> edit = kalve_->GetKALVeValues(items[i]);
        if (edit.size() != count) continue;
        int n = str2int(edit[0]);
        // A negative number would reach the wall id or the header.
        if (n < 0 || static_cast<size_t>(n) + 2 >= stored.size()) continue;
        std::vector<std::string> old = kalve_->GetKALVeValues(stored[n + 2]);
        if (old.size() < 6) continue;

        std::vector<std::string> v;
        if (kind == 0) {
            v = {edit[1], edit[2], old[2], old[3], old[4], old[5]};
        } else if (kind == 1) {
            v = {old[0], old[1], edit[1], edit[2], edit[3], edit[4]};
        } else {
            v = {old[0], old[1], old[2], old[3], old[4], old[5], old.size() > 6 ? old[6] : std::string("-1"),
                 edit[1], edit[2], edit[3], edit[4]};
        }
        if (kind != 2) {
            if (old.size() > 6) v.push_back(old[6]);
            if (old.size() == 11) v.insert(v.end(), old.begin() + 7, old.end());
        }
        std::string list;
        for (const std::string& value : v) kalve_->AddValueToItem(list, value.c_str());
        kalve_->ReplaceItem(work, static_cast<unsigned>(n + 2), list.c_str());
    }

    log_d("\n%s -> \n%s", MaskUrlCredentials(windows_cmd_).c_str(), MaskUrlCredentials(work).c_str());
    std::vector<std::string> next = kalve_->GetKALVeItems(work);
    if (!next.empty()) ProcessCmd(next[0], next);
    return 1;
}

int CommandMap_KALVe::ReurlWindowsHandler(std::vector<std::string> items) { return EditWindows(items, 0); }
int CommandMap_KALVe::ResizeWindowsHandler(std::vector<std::string> items) { return EditWindows(items, 1); }
int CommandMap_KALVe::RecropWindowsHandler(std::vector<std::string> items) { return EditWindows(items, 2); }

int CommandMap_KALVe::GetWindowsHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    std::string reply = windows_cmd_;
    if (!reply.empty()) {
        size_t at = reply.find("SetWindows");
        if (at != std::string::npos) reply.replace(at, 10, items[0]);
    } else {
        reply = BuildCommand({items[0], videowall_id_});
    }
    ACK(reply.c_str(), items, 2);
    return 1;
}

int CommandMap_KALVe::GetSignalsState(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    std::string states;
    for (const std::string& value : kalve_->GetKALVeValues(items[2])) {
        int n = str2int(value);
        if (n >= 0 && n < kVdecTableChn)
            kalve_->AddValueToItem(states, g_compositor.l_vdecFrame[n].load());
        else
            kalve_->AddValueToItem(states, "ERR");
    }
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    kalve_->AddItem(reply, videowall_id_.c_str());
    kalve_->AddItem(reply, states.c_str());
    kalve_->CreateKALVeStr(reply);
    ACK(reply.c_str(), items, 3);
    return 1;
}
