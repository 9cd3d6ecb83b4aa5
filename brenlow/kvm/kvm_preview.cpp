#define LOG_TAG "LOW"
#include "kvm/kvm_preview.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "box_clock.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "media/hi35xx_comm_fun.h"
#include "interface_names.h"
#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "mpi_vdec.h"
#include "udp_socket.h"

namespace {

constexpr int kPollMs = 20;
constexpr int64_t kRequestEveryMs = 10000;  // the encoder sends for about ten seconds per request
constexpr int kPreviewTile = 9;            // the wall window / dragged source tile

void PollSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    SeatSend(sock, ip, port, text);
}

void DrainChannel(VDEC_CHN chn) {
    VIDEO_FRAME_INFO_S f;
    while (HI_MPI_VDEC_GetImage(chn, &f, 0) == HI_SUCCESS) HI_MPI_VDEC_ReleaseImage(chn, &f);
}

void SetTile(int t, int signal, int x, int y, int w, int h) {
    g_seat.jpeg_info[t].signal = signal;
    g_seat.jpeg_info[t].x = x;
    g_seat.jpeg_info[t].y = y;
    g_seat.jpeg_info[t].w = w;
    g_seat.jpeg_info[t].h = h;
}

bool ValidSignal(int s) { return s >= 0 && s < g_seat.in_signal_num && s < kMaxInSignals; }

// Entry e of a group's strip: its sources first, then its multi-views (a
// multi-view shows its first valid source).
int GroupEntry(const in_group_info& g, int e) {
    if (e < 0) return -1;
    if (e < g.signal_count) {
        int s = g.signal_index[e];
        return ValidSignal(s) ? s : -1;
    }
    e -= g.signal_count;
    if (e >= g.multi_count || e >= kMaxMultiSignals) return -1;
    int m = g.multi_id[e];
    if (m < 0 || m >= g_seat.multi_signal_num) return -1;
    const multi_signal_info& mv = g_seat.multi_signals[m];
    for (int r = 0; r < mv.rows && r < kMultiRows; ++r)
        for (int c = 0; c < mv.cols && c < kMultiCols; ++c)
            if (ValidSignal(mv.signal_index[r][c])) return mv.signal_index[r][c];
    return -1;
}

bool Running(int t) { return !g_compositor.is_finishthd && g_seat.jpeg_info[t].state >= 1 && g_seatScreen.kvm_osd_mode != 0; }

struct Source {
    std::string box;
    std::string group;
    int port = 0;
    bool ipc = false;
};

// Only for a row of the table; any other gives no source at all.
Source SourceOf(int s) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    Source src;
    if (!ValidSignal(s)) return src;
    src.box = InputBoxOf(g_seat.in_signals[s].name);
    src.group = g_seat.in_signals[s].snap_address;
    src.port = g_seat.in_signals[s].snap_port;
    src.ipc = g_seat.in_signals[s].name.find("IPC") != std::string::npos;
    return src;
}

bool Open(UDPSocket& sock, int t, const Source& src) {
    sock.CloseUDPSocket();
    printf("vd:%d port:%d\n", t, src.port);
    if (sock.CreateUDPServer(static_cast<unsigned>(src.port), false, true) < 0) {
        // Left closed: a half-made socket would block the receive for good.
        sock.CloseUDPSocket();
        return false;
    }
    sock.SetTimeOut(0, kPollMs * 1000);
    const std::string eth = box::InterfaceName(g_shell.gSysEthUser.empty() ? "eth0" : g_shell.gSysEthUser);
    if (!IsNoneText(src.group)) sock.AddMemberShip(src.group.c_str(), eth.c_str(), true, 9);
    return true;
}

void Request(UDPSocket& sock, const Source& src) {
    char text[64];
    snprintf(text, sizeof text, "udp://%s:%d/s", src.box.c_str(), src.port);
    Send(&sock, src.box, kSnapRequestPort, text);
}

// Width and height from the first baseline frame header; 0 x 0 without one.
void JpegSize(const uint8_t* p, size_t len, int* w, int* h) {
    *w = *h = 0;
    for (size_t i = 0; i + 9 <= len; ++i)
        if (p[i] == 0xFF && p[i + 1] == 0xC0) {
            *h = p[i + 5] << 8 | p[i + 6];
            *w = p[i + 7] << 8 | p[i + 8];
            return;
        }
}

void Show(int t, VDEC_CHN chn, const uint8_t* pic, size_t len) {
    // The JPEG is followed by 4 level bytes.
    if (len < 8 || pic[0] != 0xFF || pic[1] != 0xD8 || pic[len - 6] != 0xFF || pic[len - 5] != 0xD9) return;
    int w = 0, h = 0;
    JpegSize(pic, len, &w, &h);
    jpeg_tile_info& tile = g_seat.jpeg_info[t];
    // A picture without a baseline header gives no size to prepare for; a
    // 0 x 0 channel could not be made again.
    if (t != kPreviewTile && w > 0 && h > 0 && (w != tile.pic_w || h != tile.pic_h)) {
        tile.pic_w = w;
        tile.pic_h = h;
        DrainChannel(chn);
        HI35xx_COMM_VDEC_Resize(chn, static_cast<HI_U32>(w), static_cast<HI_U32>(h));
    }
    VDEC_STREAM_S stream{};
    stream.pu8Addr = const_cast<HI_U8*>(pic);
    stream.u32Len = static_cast<HI_U32>(len - 4);
    stream.bEndOfFrame = HI_TRUE;
    stream.bEndOfStream = HI_FALSE;
    HI_MPI_VDEC_SendStream(chn, &stream, 0);
}

}  // namespace

SnapAssembler::SnapAssembler() : picture_(kSnapPictureBytes), have_(kSnapMaxPackets) {}

void SnapAssembler::Reset() {
    started_ = false;
    count_ = received_ = 0;
    chunk_ = length_ = 0;
    std::fill(have_.begin(), have_.end(), 0);
}

SnapAssembler::Result SnapAssembler::Add(const uint8_t* data, size_t len) {
    if (len <= 8) return kNone;
    const uint32_t count = Le32(data), index = Le32(data + 4);
    const uint8_t* piece = data + 8;
    const size_t size = len - 8;
    if (count == 0 || count > kSnapMaxPackets || index >= count) {
        printf("Huge pic!!! M:%d, T:%u, C:%u\n", kSnapMaxPackets, count, index);
        Reset();
        return kDropped;
    }
    if (index == 0) {
        // A repeat of the first piece changes nothing; any other first
        // piece begins a new picture.
        if (started_ && count == count_ && size == chunk_ && memcmp(picture_.data(), piece, size) == 0) return kNone;
        Reset();
        started_ = true;
        count_ = count;
        chunk_ = size;
    } else if (!started_ || count != count_) {
        // A piece of a picture whose beginning was not seen.
        return kNone;
    }
    const bool last = index + 1 == count;
    // Every piece but the last has the first piece's size; the last one
    // is not longer.
    if ((!last && size != chunk_) || (last && size > chunk_) ||
        static_cast<size_t>(index) * chunk_ + size > picture_.size()) {
        Reset();
        return kDropped;
    }
    uint8_t* at = picture_.data() + static_cast<size_t>(index) * chunk_;
    if (have_[index]) {
        if (memcmp(at, piece, size) == 0) return kNone;  // the same piece again
        Reset();
        return kDropped;
    }
    memcpy(at, piece, size);
    have_[index] = 1;
    ++received_;
    if (last) length_ = static_cast<size_t>(index) * chunk_ + size;
    if (received_ < count_) return kNone;
    if (count_ == 1) length_ = size;
    started_ = false;
    std::fill(have_.begin(), have_.begin() + count_, 0);
    received_ = 0;
    return kComplete;
}

void SetPreview(UDPSocket* sock) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    if (g_seat.ui_mode == 3) {
        const int pushes = g_seat.push_num;
        for (int j = 0; j <= 8; ++j) {
            if (j < pushes && j < kMaxPushes) {
                const hiRECT_S& r = g_seat.push_list[j].rect;
                SetTile(j, g_seat.push_list[j].input, r.s32X + 20, r.s32Y + 24, g_seat.list_w - 20, static_cast<int>(r.u32Height) - 32);
            } else {
                g_seat.jpeg_info[j].signal = -1;
            }
        }
        const int H = static_cast<int>(g_shell.gVoSize.u32Height);
        SetTile(kPreviewTile, -1, 2, H - static_cast<int>(g_seat.drag_rect.u32Height) + 20,
                static_cast<int>(g_seat.drag_rect.u32Width) - 4, static_cast<int>(g_seat.drag_rect.u32Height) - 26);
        return;
    }
    if (g_seat.sel_group < 0 || g_seat.sel_group >= g_seat.in_group_num || g_seat.sel_group >= kMaxInGroups) {
        for (int i = 0; i < 8; ++i) g_seat.jpeg_info[i].signal = -1;
    } else {
        for (int i = 0; i < 8; ++i)
            SetTile(i, GroupEntry(g_seat.in_groups[g_seat.sel_group], g_seat.sel_signal_start + i), 20 + 240 * i, 24, 200, 96);
    }
    if (g_seat.ui_mode != 1 && g_seat.ui_mode != 2) {
        g_seat.jpeg_info[kPreviewTile].signal = -1;
        return;
    }
    const LocalKVM& k = g_seat.local_kvm;
    const int s8 = (k.sel_row >= 0 && k.sel_row < kSeatRows && k.sel_col >= 0 && k.sel_col < kSeatCols)
                       ? FindInSignal(k.cell_source[k.sel_row][k.sel_col])
                       : -1;
    if (s8 >= 0) {
        const hiRECT_S& r = g_seat.kvm_rect[k.sel_row][k.sel_col];
        SetTile(8, s8, r.s32X + 2, r.s32Y + 24, static_cast<int>(r.u32Width) - 4, static_cast<int>(r.u32Height) - 26);
    } else {
        g_seat.jpeg_info[8].signal = -1;
    }
    int s9 = -1;
    if (g_seat.ui_mode == 1 && g_seat.sel_panel >= 0 && g_seat.sel_panel < g_seat.panel_num && g_seat.sel_panel < kMaxPanels && g_seat.sel_window >= 0 &&
        g_seat.sel_window < g_seat.panels[g_seat.sel_panel].window_count && g_seat.sel_window < kMaxWindows) {
        s9 = FindInSignal(g_seat.panels[g_seat.sel_panel].window_name[g_seat.sel_window]);
        if (s9 >= 0) {
            const hiRECT_S& r = g_seat.panels[g_seat.sel_panel].window_screen_rect[g_seat.sel_window];
            SetTile(kPreviewTile, s9, r.s32X + 2, r.s32Y + 2, static_cast<int>(r.u32Width) - 4,
                    static_cast<int>(r.u32Height) - 4);
            const std::string& name = g_seat.in_signals[s9].name;
            const size_t dash = name.find('-');
            const std::string channel = dash == std::string::npos ? std::string() : name.substr(dash + 1);
            char text[200];
            snprintf(text, sizeof text,
                     "{\"Type\":\"System\",\"Function\":\"setSnap\",\"Value\":{\"channel\":\"chn%s\",\"snap_w\":640,"
                     "\"snap_h\":360,\"snap_quality\":75}}",
                     channel.c_str());
            Send(sock, InputBoxOf(name), kEncoderJsonPort, text);
        }
    }
    if (s9 < 0) g_seat.jpeg_info[kPreviewTile].signal = -1;
}

void* RecvJpegAndShow(void* arg) {
    SeatThreadScope scope;
    const int t = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    if (t < 0 || t >= kJpegTiles) return nullptr;
    jpeg_tile_info& tile = g_seat.jpeg_info[t];
    int expected = 0;
    if (!tile.state.compare_exchange_strong(expected, 1)) return nullptr;
    const VDEC_CHN chn = g_shell.gVdecChnMax + t;

    // The signal is read once: another thread may take it back (-1) between
    // a check and a second read. One that names no source (a drag from a
    // seat box, a push entry of an older table) is waited on as none.
    int shown = -1;
    while (Running(t) && !ValidSignal(shown = tile.signal)) PollSleep();
    DrainChannel(chn);
    if (!Running(t) || !ValidSignal(shown)) {
        tile.state = 0;
        return nullptr;
    }
    tile.running = 1;
    UDPSocket sock;
    Source src = SourceOf(shown);
    Open(sock, t, src);
    tile.shown_signal = shown;
    Request(sock, src);
    int64_t lastRequest = box::NowMs();

    SnapAssembler assembler;
    std::vector<uint8_t> datagram(kSnapDatagramBytes);
    while (Running(t)) {
        if (box::NowMs() - lastRequest >= kRequestEveryMs) {
            Request(sock, src);
            lastRequest = box::NowMs();
        }
        // A port that could not be opened is waited on, not spun on.
        long n = -1;
        if (sock.GetSocket() >= 0) n = sock.RecvFrom(reinterpret_cast<char*>(datagram.data()), kSnapDatagramBytes);
        else PollSleep();
        if (n > 8) {
            const sockaddr_in from = sock.GetClientSockaddr();
            char ip[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            if (src.ipc || src.box == ip) {
                if (assembler.Add(datagram.data(), static_cast<size_t>(n)) == SnapAssembler::kComplete)
                    Show(t, chn, assembler.Picture(), assembler.Length());
            }
        }
        if (tile.signal != shown) {
            sock.CloseUDPSocket();
            while (Running(t) && !ValidSignal(shown = tile.signal)) PollSleep();
            if (!Running(t) || !ValidSignal(shown)) break;
            src = SourceOf(shown);
            Open(sock, t, src);
            tile.shown_signal = shown;
            Request(sock, src);
            lastRequest = box::NowMs();
            DrainChannel(chn);
            tile.running = 1;
            assembler.Reset();
        }
    }
    DrainChannel(chn);
    tile.state = 0;
    return nullptr;
}

int seq_vi_wh(UDPSocket* sock, const std::string& name) {
    static const char kQuery[] = "{\"Type\":\"Fast\",\"Function\":\"SEQ\",\"Value\":[\"kChn0_VI_W\",\"kChn0_VI_H\"]}";
    Send(sock, InputBoxOf(name), kEncoderJsonPort, kQuery);
    return 1;
}

int fun_kChn0_VI_WH(const std::string& text, const std::string& from) {
    LocalKVM& k = g_seat.local_kvm;
    const int r = k.own_row, c = k.own_col;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        const std::string& own = k.cell_source[r][c];
        if (from.empty() || own.find(from) == std::string::npos) {
            log_d("src_ip %s from_ip %s\n", own.c_str(), from.c_str());
            return 0;
        }
    }
    cJSON* root = cJSON_Parse(text.c_str());
    cJSON* value = root ? cJSON_GetObjectItemCaseSensitive(root, "Value") : nullptr;
    if (!value) {
        log_e("error data %s\n", text.c_str());
        cJSON_Delete(root);
        return 1;
    }
    auto number = [value](const char* key) {
        cJSON* item = cJSON_GetObjectItemCaseSensitive(value, key);
        return cJSON_IsString(item) && item->valuestring ? strtol_(item->valuestring, 10) : 0;
    };
    const int w = number("kChn0_VI_W"), h = number("kChn0_VI_H");
    cJSON_Delete(root);
    k.cell_input_size[r][c].w = w;
    k.cell_input_size[r][c].h = h;
    k.cell_online[r][c] = 1;
    log_d("w %d h %d online %d\n", w, h, 1);
    return 1;
}

int set_ui_true() {
    for (int waits = 0;; ++waits) {
        if (g_compositor.is_finishthd) return 0;
        uint8_t expected = 0;
        if (g_seat.update_ui.compare_exchange_strong(expected, 1)) return 1;
        if (waits >= 11) break;
        printf("wait update_ui false\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    printf("wait update_ui error\n");
    return 0;
}
