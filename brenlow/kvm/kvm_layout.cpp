#define LOG_TAG "LOW"
#include "kvm/kvm_layout.h"

#include <sys/time.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_rect.h"
#include "kvm/kvm_connect.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_geometry.h"
#include "udp_socket.h"

namespace {

constexpr unsigned kCommandPort = 41234;
constexpr const char* kProcessorGroup = "224.168.1.1";
constexpr int kMainStream = 4;
constexpr int kSubStream = 1;
constexpr int kBoxBudget = 16;  // decoding units of one box: a main stream costs 4, a sub stream 1

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    SeatSend(sock, ip, port, text);
}

bool ValidWall(int p) { return p >= 0 && p < g_seat.panel_num && p < kMaxPanels; }
bool UsableWall(int p) { return ValidWall(p) && !IsNoneText(g_seat.panels[p].ip); }

std::string RectText(const hiRECT_S& r) {
    return std::to_string(r.s32X) + "," + std::to_string(r.s32Y) + "," + std::to_string(r.u32Width) + "," +
           std::to_string(r.u32Height);
}

// The extender server, when copies of the layout traffic go there.
bool ExtenderServer(std::string* ip, int* port) {
    if (!g_shell.gEnableSdvoe) return false;
    std::lock_guard<std::mutex> lock(g_shell.ast_server_mutex);
    if (IsNoneText(g_shell.ast_server_ip)) return false;
    *ip = g_shell.ast_server_ip;
    *port = g_shell.ast_server_port;
    return true;
}

// "<multi>_<own address><seconds><microseconds><group>": tells the wall's
// boxes which windows belong to one multi-view group.
std::string GroupTag(int multi, int g) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return std::to_string(multi) + "_" + g_seat.local_ip + std::to_string(static_cast<long>(tv.tv_sec)) +
           std::to_string(static_cast<long>(tv.tv_usec)) + std::to_string(g);
}

// Which windows overlap each box, biggest first, and which of them a box
// decodes once.
void ListBoxWindows(panel_info& p, const bool* visible) {
    for (int r = 0; r < p.scale_rows && r < kWallRows; ++r)
        for (int c = 0; c < p.scale_cols && c < kWallCols; ++c) {
            node_window_info& n = p.node_windows[r][c];
            n.all_count = n.unique_count = 0;
            for (int w = 0; w < p.window_count && n.all_count < kNodeWindows; ++w) {
                if (!visible[w]) continue;
                hiRECT_S cut = RectAndRect(p.window_wall_rect[w], p.node_rect[r][c]);
                if (cut.u32Width && cut.u32Height) n.all[n.all_count++] = w;
            }
            for (int i = 0; i < n.all_count; ++i)
                for (int j = 0; j + 1 < n.all_count - i; ++j) {
                    const hiRECT_S& a = p.window_wall_rect[n.all[j]];
                    const hiRECT_S& b = p.window_wall_rect[n.all[j + 1]];
                    if (static_cast<uint64_t>(a.u32Width) * a.u32Height < static_cast<uint64_t>(b.u32Width) * b.u32Height)
                        std::swap(n.all[j], n.all[j + 1]);
                }
            for (int i = 0; i < n.all_count; ++i) {
                bool seen = false;
                for (int j = 0; j < n.unique_count && !seen; ++j)
                    seen = p.window_name[n.unique[j]] == p.window_name[n.all[i]];
                if (!seen) n.unique[n.unique_count++] = n.all[i];
            }
        }
}

// How many of n new windows a box can take as main streams with `budget`.
int MainStreams(int budget, int n) {
    int q = budget / 4;
    if (q >= n || budget < 4 || n >= budget - 2) return n;
    const int m = budget % 4;
    if (m + 3 + q >= n) return q - 1;
    for (int k = 2;; ++k) {
        if (k == q + 1) return q;
        if (m + 3 * k + q >= n) return q - k;
    }
}

void ChooseStreams(panel_info& p) {
    for (int r = 0; r < p.scale_rows && r < kWallRows; ++r)
        for (int c = 0; c < p.scale_cols && c < kWallCols; ++c) {
            node_window_info& n = p.node_windows[r][c];
            if (!p.sub_stream) {
                for (int i = 0; i < n.all_count; ++i)
                    p.window_stream[n.all[i]] = n.unique_count > 1 ? kSubStream : kMainStream;
                continue;
            }
            int budget = kBoxBudget;
            std::vector<int> candidates;
            for (int i = 0; i < n.unique_count; ++i) {
                int v = p.window_stream[n.unique[i]];
                if (v == -1) candidates.push_back(n.unique[i]);
                else budget -= v;
            }
            const int q = MainStreams(budget, static_cast<int>(candidates.size()));
            for (size_t i = 0; i < candidates.size(); ++i)
                p.window_stream[candidates[i]] = static_cast<int>(i) < q ? kMainStream : kSubStream;
            for (int i = 0; i < n.all_count; ++i)
                for (int j = 0; j < n.unique_count; ++j)
                    if (p.window_name[n.all[i]] == p.window_name[n.unique[j]]) {
                        p.window_stream[n.all[i]] = p.window_stream[n.unique[j]];
                        break;
                    }
        }
}

// A full-box window with another visible window of another source exactly
// on top of it: both are decoded small.
bool Stacked(const panel_info& p, int w, const int* src, const bool* visible) {
    const hiRECT_S& r = p.window_wall_rect[w];
    bool onBox = false;
    for (int br = 0; br < p.scale_rows && br < kWallRows && !onBox; ++br)
        for (int bc = 0; bc < p.scale_cols && bc < kWallCols && !onBox; ++bc) onBox = (r == p.node_rect[br][bc]);
    if (!onBox) return false;
    for (int o = 0; o < p.window_count; ++o)
        if (o != w && visible[o] && src[o] != src[w] && (p.window_wall_rect[o] == r)) return true;
    return false;
}

}  // namespace

void SetWindows(UDPSocket* sock, int panel) {
    // A wall the table does not hold has nobody to send to.
    if (!ValidWall(panel)) return;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    CleanPanelWindow(panel);
    panel_info& p = g_seat.panels[panel];
    const int count = p.window_count;
    std::vector<int> src(static_cast<size_t>(count));
    std::unique_ptr<bool[]> visible(new bool[count > 0 ? count : 1]);
    for (int w = 0; w < count; ++w) {
        src[w] = FindInSignal(p.window_name[w]);
        if (src[w] < 0) src[w] = p.window_name[w] == kPlaceholderSource && g_seat.in_signal_num > 0 ? -2 : -1;
        visible[w] = true;
        for (int j = w + 1; j < count && visible[w]; ++j)
            if (RectAndRect(p.window_wall_rect[j], p.window_wall_rect[w]) == p.window_wall_rect[w])
                visible[w] = false;
    }
    for (int w = 0; w < count; ++w)
        if (visible[w]) p.window_stream[w] = -1;
    ListBoxWindows(p, visible.get());
    ChooseStreams(p);

    std::string text = "{SetWindows;" + std::to_string(p.uuid);
    std::string copy = "SetWindows;" + std::to_string(p.uuid);
    int g = 0, inGroup = 0;
    for (int w = 0; w < count; ++w) {
        const hiRECT_S& r = p.window_wall_rect[w];
        if (src[w] == -2) {
            text += std::string(";") + kPlaceholderSource + "," + kPlaceholderUrl + "," + RectText(r) + "," +
                    GroupTag(p.window_multi[w], g);
            continue;
        }
        if (src[w] < 0) continue;
        const in_signal_info& s = g_seat.in_signals[src[w]];
        std::string a;
        if (p.window_stream[w] == kMainStream) {
            a = s.url;
        } else {
            const bool large = r.u32Width > 1280 && r.u32Height > 720;
            const bool stacked = p.stream == 1 && visible[w] && Stacked(p, w, src.data(), visible.get());
            a = (p.stream != 1 && large) || (p.window_stream[w] != kSubStream && !stacked) ? s.url : s.sub_url;
        }
        const bool rtsp = a.compare(0, 4, "rtsp") == 0;
        const std::string box = InputBoxOf(s.name);
        if (p.window_multi[w] == -1) {
            if (rtsp && s.name.find("IPC") != std::string::npos)
                text += ";" + box + "-IPC," + a + "," + RectText(r);
            else
                text += ";" + s.name + "," + a + "," + RectText(r);
        } else {
            text += ";" + (rtsp ? box : s.name) + "," + a + "," + RectText(r) + "," + GroupTag(p.window_multi[w], g);
            int m = p.window_multi[w];
            int size = m >= 0 && m < kMaxMultiSignals ? g_seat.multi_signals[m].rows * g_seat.multi_signals[m].cols : 0;
            if (++inGroup >= size) {
                ++g;
                inGroup = 0;
            }
        }
        copy += ";" + box + "," + RectText(r);
    }
    text += "}";
    Send(sock, kProcessorGroup, kCommandPort, text);

    std::string audio = "{SetAudios;" + std::to_string(p.uuid);
    if (count > 0 && src[count - 1] >= 0 && p.window_multi[count - 1] == -1) audio += ";0|" + g_seat.in_signals[src[count - 1]].url;
    audio += "}";
    Send(sock, kProcessorGroup, kCommandPort, audio);

    std::string server;
    int port = 0;
    if (ExtenderServer(&server, &port)) Send(sock, server, static_cast<unsigned>(port), copy);
    g_seat.update_ui = 1;
}

void GetWindows(UDPSocket* sock, int panel, const std::string& address) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    if (panel == kOwnScreenWall) {
        Send(sock, address, kCommandPort, "{GetWindows;100;" + g_seat.local_ip + ",41237}");
        return;
    }
    if (!UsableWall(panel)) return;
    const std::string text = "{GetWindows;" + std::to_string(g_seat.panels[panel].uuid) + ";" + g_seat.local_ip + ",41237}";
    Send(sock, g_seat.panels[panel].ip, kCommandPort, text);
    std::string server;
    int port = 0;
    if (ExtenderServer(&server, &port)) Send(sock, server, static_cast<unsigned>(port), text);
}

void SetPanelAudio(UDPSocket* sock, int panel, int window) {
    if (!ValidWall(panel) || window < 0 || window >= g_seat.panels[panel].window_count || window >= kMaxWindows) return;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    int s = FindInSignal(g_seat.panels[panel].window_name[window]);
    if (s < 0) return;
    Send(sock, kProcessorGroup, kCommandPort,
         "{SetAudios;" + std::to_string(g_seat.panels[panel].uuid) + ";0|" + g_seat.in_signals[s].url + "}");
}

void GetSceneNames(UDPSocket* sock, int panel) {
    if (!UsableWall(panel)) return;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    const std::string id = std::to_string(g_seat.panels[panel].uuid);
    Send(sock, g_seat.panels[panel].ip, kCommandPort, "{GetSceneNames;" + id + ";" + g_seat.local_ip + ",41237}");
    std::string server;
    int port = 0;
    if (ExtenderServer(&server, &port))
        Send(sock, server, static_cast<unsigned>(port), "{GetSceneNames;" + id + ";" + g_seat.user_name + "," + g_seat.local_ip + ",41237}");
}

void GetScene(UDPSocket* sock, int panel, const std::string& key) {
    if (!UsableWall(panel)) return;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    Send(sock, g_seat.panels[panel].ip, kCommandPort,
         "{GetScene;" + std::to_string(g_seat.panels[panel].uuid) + ";" + key + ";" + g_seat.local_ip + ",41237}");
}

void SaveScene(UDPSocket* sock, int panel, const std::string& key, const std::string& name) {
    if (!ValidWall(panel)) return;
    Send(sock, kProcessorGroup, kCommandPort, "{SaveScene;" + std::to_string(g_seat.panels[panel].uuid) + ";" + key + "," + name + "}");
}

void DeleteScene(UDPSocket* sock, int panel, const std::string& key) {
    if (!ValidWall(panel)) return;
    Send(sock, kProcessorGroup, kCommandPort, "{DeleteScene;" + std::to_string(g_seat.panels[panel].uuid) + ";" + key + "}");
}

void CallScene(UDPSocket* sock, int panel, const std::string& key) {
    if (!ValidWall(panel)) return;
    Send(sock, kProcessorGroup, kCommandPort, "{CallScene;" + std::to_string(g_seat.panels[panel].uuid) + ";" + key + "}");
}

void SaveSelfSences(UDPSocket* sock, const std::string& user) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    const LocalKVM& k = g_seat.local_kvm;
    if (k.cell_source[k.own_row][k.own_col] == k.scene_source) return;
    Send(sock, g_seat.local_ip, kCommandPort, "{SaveScene;100;kSingleMode_[" + user + "],kSingleMode_" + user + "}");
}

void ReadSelfScenes(UDPSocket* sock) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    LocalKVM& k = g_seat.local_kvm;
    k.scene_source.clear();
    if (g_seat.sel_user < 0 || g_seat.sel_user >= g_seat.user_num) return;
    const std::string& name = g_seat.users[g_seat.sel_user].name;
    std::string text = ReadSthFile(kScenesMapFile);
    if (text == "null") return;
    std::vector<std::string> lines;
    SplitString(text, lines, "\n");
    for (const std::string& line : lines) {
        if (line.find("kSingleMode") == std::string::npos) continue;
        std::vector<std::string> f;
        SplitString(line, f, "|");
        if (f.size() <= 2) continue;
        size_t open = f[0].find('[');
        size_t close = open == std::string::npos ? std::string::npos : f[0].find(']', open + 1);
        if (close == std::string::npos) continue;
        const std::string who = f[0].substr(open + 1, close - open - 1);
        log_d("get scencs name:%s-user:%s", who.c_str(), name.c_str());
        if (who != name) continue;

        std::vector<std::string> items;
        SplitString(f[2], items, ";");
        if (items.size() == 3) {
            const std::string source = items[2].substr(0, items[2].find(','));
            log_i("scenes get in_signal:%s", source.c_str());
            int s = FindInSignal(source);
            if (s >= 0) {
                ConnectInToKVM(sock, s, k.own_row, k.own_col, false);
                return;
            }
        } else {
            log_i("scenes not get %s in_signal", name.c_str());
        }
        ConnectInToKVM(sock, kClearCell, k.own_row, k.own_col, false);
        k.cell_source[k.own_row][k.own_col] = kNoAddr;
        return;
    }
}
