#define LOG_TAG "LOW"
#include "kvm/kvm_config.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "box_root.h"
#include "common_fun.h"
#include "elog.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm/kvm_data.h"
#include "singleton.h"
#include "shell/software_config.h"

namespace {

typedef std::vector<std::string> Lines;

// strtol of the text, 0 when it holds no number; clamped to int.
int Num(const std::string& s) { return strtol_(s, 10); }

// The one-character digit at `pos`; 0 when the value is shorter or holds
// no digit there, so a short value never reads past its end.
int Digit(const std::string& v, size_t pos) {
    if (pos >= v.size() || v[pos] < '0' || v[pos] > '9') return 0;
    return v[pos] - '0';
}

std::string AfterEq(const std::string& line) {
    size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// The value after the key's own length, measured from the line's start.
std::string AfterKey(const std::string& line, const char* key) {
    size_t n = strlen(key);
    return line.size() > n ? line.substr(n) : std::string();
}

bool Has(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

Lines Split(const std::string& s, const char* sep) {
    Lines v;
    SplitString(s, v, sep);
    return v;
}

// "<w>x<h>" (or "<rows>x<cols>"): the two numbers.
void TwoNumbers(const std::string& v, int* a, int* b) {
    *a = Num(v);
    size_t x = v.find('x');
    *b = x == std::string::npos ? 0 : Num(v.substr(x + 1));
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Walks the lines of one section: calls `each` for every line up to the
// next line beginning with '}' (or the end of the file) and leaves `i` on
// that closing line. Empty lines are skipped.
template <typename F>
void Section(const Lines& lines, size_t& i, F each) {
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] == '}') return;
        if (line.empty()) continue;
        each(line);
    }
}

void ReadLocal(const std::string& line) {
    LocalKVM& k = g_seat.local_kvm;
    if (Has(line, "Scale=")) {
        std::string v = AfterEq(line);
        k.grid_rows = Clamp(Digit(v, 0), 0, kSeatRows);
        k.grid_cols = Clamp(Digit(v, 2), 0, kSeatCols);
    } else if (Has(line, "NodeIP=")) {
        std::string v = AfterEq(line);
        int r = Digit(v, 0), c = Digit(v, 2);
        if (v.size() < 4 || r >= kSeatRows || c >= kSeatCols) return;
        k.box_ip[r][c] = v.substr(4);
    } else if (Has(line, "UserList=")) {
        std::string v = AfterEq(line);
        if (v.empty()) return;
        k.seat_user_count = 0;
        for (const std::string& u : Split(v, ","))
            if (k.seat_user_count < kMaxUsers) k.seat_users[k.seat_user_count++] = Num(u);
    }
}

void ReadInNode(const std::string& line) {
    if (g_seat.in_signal_num >= kMaxInSignals) return;
    in_signal_info& s = g_seat.in_signals[g_seat.in_signal_num++];
    // A short line still takes its row, but never keeps a stale source of
    // an earlier reading in it.
    s = in_signal_info{};
    Lines f = Split(line, ",");
    if (f.size() < 4) return;
    s.name = f[0];
    s.url = f[1];
    s.sub_url = f[2];
    Lines snap = Split(f[3], ":");
    if (!snap.empty()) s.snap_address = snap[0];
    if (snap.size() > 1) s.snap_port = Num(snap[1]);
    if (f.size() > 4) s.hotkey = f[4];
}

void ReadMultiInNode(const std::string& line) {
    if (g_seat.multi_signal_num >= kMaxMultiSignals) return;
    multi_signal_info& m = g_seat.multi_signals[g_seat.multi_signal_num];
    m = multi_signal_info{};
    size_t comma = line.find(',');
    std::string rest = comma == std::string::npos ? line : line.substr(comma + 1);
    Lines rows = Split(rest, ",");
    int rowCount = 0, colCount = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        Lines items = Split(rows[r], "|");
        colCount = static_cast<int>(items.size());
        if (r >= static_cast<size_t>(kMultiRows)) continue;
        for (size_t c = 0; c < items.size() && c < static_cast<size_t>(kMultiCols); ++c)
            m.signal_index[r][c] = FindInSignal(items[c]);
    }
    rowCount = static_cast<int>(rows.size());
    // A view larger than the table keeps the part that fits.
    m.rows = Clamp(rowCount, 0, kMultiRows);
    m.cols = Clamp(colCount, 0, kMultiCols);
    if (m.rows && m.cols) ++g_seat.multi_signal_num;
}

void ReadGroupLine(in_group_info& g, const std::string& line) {
    if (Has(line, "SignalID=")) {
        for (const std::string& name : Split(AfterEq(line), ",")) {
            int row = FindInSignal(name);
            if (row >= 0 && g.signal_count < kMaxInSignals) g.signal_index[g.signal_count++] = row;
        }
    } else if (Has(line, "MultiList=")) {
        g.multi_count = 0;
        for (const std::string& n : Split(AfterEq(line), ","))
            if (g.multi_count < kMaxMultiSignals) g.multi_id[g.multi_count++] = Num(n);
    }
}

hiRECT_S RectOf(int x, int y, int w, int h) {
    return hiRECT_S{x, y, static_cast<HI_U32>(w < 0 ? 0 : w), static_cast<HI_U32>(h < 0 ? 0 : h)};
}

void ReadPanel(const Lines& lines, size_t& i, panel_info& p) {
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] == '}') return;
        if (line.empty()) continue;
        if (Has(line, "Size=")) {
            TwoNumbers(AfterEq(line), &p.size_w, &p.size_h);
        } else if (Has(line, "Scale=")) {
            int rows = 0, cols = 0;
            TwoNumbers(AfterEq(line), &rows, &cols);
            p.scale_rows = Clamp(rows, 0, kWallRows);
            p.scale_cols = Clamp(cols, 0, kWallCols);
        } else if (Has(line, "UUID=")) {
            p.uuid = Num(AfterEq(line));
        } else if (Has(line, "IP=")) {
            p.ip = AfterEq(line);
        } else if (Has(line, "Stream=")) {
            p.stream = Num(AfterEq(line));
            if (p.stream == 4) p.sub_stream = false;
            if (p.stream == 9) p.sub_stream = true;
        } else if (Has(line, "NodePos=")) {
            Lines f = Split(AfterEq(line), ",");
            if (f.size() < 5) continue;
            int r = Num(f[0]), c = Num(f[1]);
            if (r < 0 || c < 0 || r >= kWallRows || c >= kWallCols) continue;
            int w = 0, h = 0;
            TwoNumbers(f[4], &w, &h);
            p.node_rect[r][c] = RectOf(Num(f[2]), Num(f[3]), w, h);
        } else if (Has(line, "Dock{")) {
            // The block's own '}' closes the dock, not the wall.
            for (++i; i < lines.size(); ++i) {
                const std::string& d = lines[i];
                if (!d.empty() && d[0] == '}') {
                    ++p.dock_count;
                    break;
                }
                if (!Has(d, "DockPos=")) continue;
                Lines f = Split(AfterEq(d), ",");
                if (f.size() < 3 || p.dock_pos_count >= kMaxDockPos) continue;
                int w = 0, h = 0;
                TwoNumbers(f[2], &w, &h);
                p.dock_rect[p.dock_pos_count] = RectOf(Num(f[0]), Num(f[1]), w, h);
                p.dock_of_pos[p.dock_pos_count] = p.dock_count + 1;
                ++p.dock_pos_count;
            }
            if (i >= lines.size()) return;
        }
    }
}

void ReadKvmLine(kvm_info& k, int row, const std::string& line) {
    if (Has(line, "Scale=")) {
        std::string v = AfterKey(line, "Scale=");
        k.rows = Clamp(Digit(v, 0), 0, kSeatRows);
        k.cols = Clamp(Digit(v, 2), 0, kSeatCols);
    } else if (Has(line, "Level=")) {
        k.level = Num(AfterKey(line, "Level="));
    } else if (Has(line, "NodeIP=")) {
        std::string v = AfterKey(line, "NodeIP=");
        int r = Digit(v, 0), c = Digit(v, 2);
        if (v.size() < 4 || r >= kSeatRows || c >= kSeatCols) return;
        k.box_ip[r][c] = v.substr(4);
        if (k.box_ip[r][c] == g_seat.local_ip) g_seat.local_kvm.own_kvm = row;
    }
}

void ReadUserLine(user_info& u, const std::string& line) {
    if (Has(line, "Name=")) {
        u.name = AfterKey(line, "Name=");
    } else if (Has(line, "Password=")) {
        u.password = AfterKey(line, "Password=");
    } else if (Has(line, "Level=")) {
        u.level = Num(AfterEq(line));
    } else if (Has(line, "Mark=")) {
        u.mark = Num(AfterEq(line)) != 0;
    } else if (Has(line, "Share=")) {
        u.share = Num(AfterEq(line)) != 0;
    } else if (Has(line, "GroupList=")) {
        std::string v = AfterEq(line);
        if (v.empty()) return;
        u.group_count = 0;
        for (const std::string& n : Split(v, ","))
            if (u.group_count < kMaxInGroups) u.group_index[u.group_count++] = Num(n);
    } else if (Has(line, "PanelList=")) {
        std::string v = AfterEq(line);
        if (v.empty()) return;
        u.panel_count = 0;
        for (const std::string& item : Split(v, ",")) {
            size_t us = item.find('_');
            int id = Num(item.substr(0, us));
            int param = us == std::string::npos ? 0 : Num(item.substr(us + 1));
            for (int p = 0; p < g_seat.panel_num; ++p) {
                if (g_seat.panels[p].uuid != id) continue;
                if (u.panel_count < kMaxPanels) {
                    u.panel_index[u.panel_count] = p;
                    u.panel_param[u.panel_count] = param;
                    ++u.panel_count;
                }
                break;
            }
        }
    } else if (Has(line, "KVMList=")) {
        std::string v = AfterEq(line);
        if (v.empty()) return;
        u.kvm_count = 0;
        for (const std::string& n : Split(v, ",")) {
            int k = Num(n);
            if (k != g_seat.local_kvm.own_kvm && u.kvm_count < kMaxKvms) u.kvm_index[u.kvm_count++] = k;
        }
    }
}

void ResetBeforeReading() {
    g_seat.in_signal_num = g_seat.multi_signal_num = g_seat.in_group_num = g_seat.panel_num = g_seat.kvm_num = g_seat.user_num = 0;
    LocalKVM& k = g_seat.local_kvm;
    k.user_level = k.grid_cols = k.grid_rows = 0;
    k.group_count = k.panel_count = k.kvm_count = k.seat_user_count = 0;
    k.mark_id = 0;
    k.own_kvm = -1;
    for (int r = 0; r < kSeatRows; ++r)
        for (int c = 0; c < kSeatCols; ++c) {
            k.box_ip[r][c] = kNoAddr;
            k.cell_source[r][c] = kNoAddr;
        }
}

void ShowSeatPictures() {
    static const char* const kLists[] = {
        "/data/server_data/storage/kvm_list.jpg", "/data/server_data/storage/kvm_list_1.jpg",
        "/data/server_data/storage/kvm_list_2.jpg", "/data/server_data/storage/kvm_list_3.jpg"};
    RECT_S whole{0, 0, g_seat.kvm_size.u32Width, g_seat.kvm_size.u32Height};
    for (int n = 0; n < 4; ++n) {
        std::string host = box::HostPath(kLists[n]);
        if (n > 0 && access(host.c_str(), F_OK) != 0) continue;
        ShowJpegImageFromFile(kLists[n], static_cast<VIDEO_FRAME_INDEX_E>(VO_FRAME_SCRATCH + n), whole,
                              g_seat.local_kvm.list_picture_size[n]);
    }
}

void FillNoSeatBackground() {
    std::string colour = Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kNoSignalColor);
    HI_U32 hex = static_cast<HI_U32>(strtol_(colour, 16));
    HI35xx_SetYUV420FrameRGB(&g_compositor.stVoFrmInfo[VO_FRAME_NOSIGNAL], 0, 0, g_seat.kvm_size.u32Width, g_seat.kvm_size.u32Height,
                             RGBFromHex(hex));
}

}  // namespace

void GetAllFromConfig() {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    ResetBeforeReading();
    std::string text = ReadSthFile(kKvmConfigFile);
    Lines lines;
    if (text != "null") SplitString(text, lines, "\r\n");

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "Local{") {
            Section(lines, i, ReadLocal);
        } else if (line == "InNodes{") {
            Section(lines, i, ReadInNode);
        } else if (line == "MultiInNodes{") {
            Section(lines, i, ReadMultiInNode);
        } else if (line == "SignalGroup{") {
            if (g_seat.in_group_num >= kMaxInGroups) {
                Section(lines, i, [](const std::string&) {});
                continue;
            }
            in_group_info& g = g_seat.in_groups[g_seat.in_group_num];
            g.signal_count = 0;
            g.multi_count = 0;
            Section(lines, i, [&g](const std::string& l) { ReadGroupLine(g, l); });
            ++g_seat.in_group_num;
        } else if (line == "Panel{") {
            if (g_seat.panel_num >= kMaxPanels) {
                Section(lines, i, [](const std::string&) {});
                continue;
            }
            panel_info& p = g_seat.panels[g_seat.panel_num];
            p = panel_info{};
            ReadPanel(lines, i, p);
            ++g_seat.panel_num;
        } else if (line == "KVM{") {
            if (g_seat.kvm_num >= kMaxKvms) {
                Section(lines, i, [](const std::string&) {});
                continue;
            }
            kvm_info& k = g_seat.kvms[g_seat.kvm_num];
            int row = g_seat.kvm_num;
            k = kvm_info{};
            Section(lines, i, [&k, row](const std::string& l) { ReadKvmLine(k, row, l); });
            ++g_seat.kvm_num;
        } else if (line == "User{") {
            if (g_seat.user_num >= kMaxUsers) {
                Section(lines, i, [](const std::string&) {});
                continue;
            }
            user_info& u = g_seat.users[g_seat.user_num];
            u = user_info{};
            Section(lines, i, [&u](const std::string& l) { ReadUserLine(u, l); });
            ++g_seat.user_num;
        }
    }

    LocalKVM& k = g_seat.local_kvm;
    if (k.grid_cols && k.grid_rows && g_seat.kvm_num) {
        for (int r = 0; r < k.grid_rows; ++r)
            for (int c = 0; c < k.grid_cols; ++c)
                if (k.box_ip[r][c] == g_seat.local_ip) {
                    k.own_row = r;
                    k.own_col = c;
                    break;
                }
        if (k.grid_cols == 1 && k.grid_rows == 1) g_seat.mouse_here = 1;
        ShowSeatPictures();
    } else {
        FillNoSeatBackground();
    }
}

int GetAstInfo() {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    std::string text = ReadSthFile(kAstConfigFile);
    if (text == "null") {
        log_d("not ast file");
        return 1;
    }
    Lines lines;
    SplitString(text, lines, "\r\n");
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "AST_INPUT{") {
            Section(lines, i, [](const std::string& l) {
                Lines f = Split(l, ",");
                if (f.size() < 3) return;
                for (int s = 0; s < g_seat.in_signal_num; ++s) {
                    const std::string& name = g_seat.in_signals[s].name;
                    if (name.substr(0, name.find('-')) != f[0]) continue;
                    g_seat.in_signals[s].has_ast = true;
                    g_seat.in_signals[s].ast_input = f[1];
                    g_seat.in_signals[s].ast_id = f[2];
                }
            });
        } else if (lines[i] == "AST_OUTPUT{") {
            Section(lines, i, [](const std::string& l) {
                Lines f = Split(l, ",");
                if (f.size() < 2) return;
                LocalKVM& k = g_seat.local_kvm;
                if (f[0] != k.box_ip[k.own_row][k.own_col]) return;
                k.ast_output = true;
                k.ast_output_ip = f[1];
            });
        }
    }
    return 1;
}
