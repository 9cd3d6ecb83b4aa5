#define LOG_TAG "LOW"
#include "kvm/kvm_start.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "kvm/ast_telnet.h"
#include "box_clock.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "media/hi_lowlatency_frame.h"
#include "kvm/kvm.h"
#include "kvm/kvm_config.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_receiver.h"
#include "kvm/kvm_switch.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

namespace {

constexpr unsigned kKestrowPort = 41236;
constexpr unsigned kOsdKeyPort = 41238;
constexpr unsigned kTolvanePort = 41302;
constexpr int kHoldPollMs = 20;
constexpr int kThreadsStopWaitMs = 3000;

void Send(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    SeatSend(sock, ip, port, text);
}

bool SeatOutputSize() {
    return (g_shell.gVoSize.u32Width == 1920 && g_shell.gVoSize.u32Height == 1080) ||
           (g_shell.gVoSize.u32Width == 3840 && g_shell.gVoSize.u32Height == 2160);
}

void OpenSwitchPort() {
    if (g_seat.ast->open_hdmi_port("com1")) g_seat.ast->set_opt(115200, 8, 1, 'N', 3, 10);
}

void ReadSettings() {
    auto config = Singleton<SoftwareConfig>::instance();
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    g_seat.local_ip = config->GetConfig(SoftwareConfig::kEth0Ip);
    {
        std::lock_guard<std::mutex> server(g_shell.ast_server_mutex);
        g_shell.ast_server_ip = config->GetConfig(SoftwareConfig::kASPSvIp);
        g_shell.ast_server_port = str2int(config->GetConfig(SoftwareConfig::kASPSvPort));
    }
    g_shell.gEnableSdvoe = str2int(config->GetConfig(SoftwareConfig::kSdvoeEnable)) != 0 ? 1 : 0;
}

// The boxes of the seat leave whatever mode and input they had before this
// start.
void ReleaseCells(UDPSocket* sock) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    const LocalKVM& k = g_seat.local_kvm;
    for (int r = 0; r < k.grid_rows; ++r)
        for (int c = 0; c < k.grid_cols; ++c) {
            const std::string& box = k.box_ip[r][c];
            if (!IsNoneText(box)) {
                if (r == k.own_row && c == k.own_col) {
                    Send(sock, box, kKestrowPort, "PREVIEWQUIT");
                    Send(sock, box, kKestrowPort, "OSDQUIT");
                    Send(sock, box, kKestrowPort, "KVMQUIT");
                } else {
                    Send(sock, box, kSeatCommandPort, "QUITMODE3");
                    Send(sock, box, kOsdKeyPort, "ESC");
                }
            }
            if (k.seat_user_count == 0) continue;
            for (int s = 0; s < g_seat.in_signal_num; ++s) {
                const std::string input = InputBoxOf(g_seat.in_signals[s].name);
                for (int n = 0; n < k.seat_user_count; ++n)
                    Send(sock, input, kTolvanePort, "disconnect|" + box + "-" + std::to_string(n) + "|0");
            }
        }
}

void ExtenderStartUp() {
    std::string ip;
    int firstAst = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        ip = g_seat.local_ip;
        for (int s = 0; s < g_seat.in_signal_num && firstAst < 0; ++s)
            if (g_seat.in_signals[s].has_ast) firstAst = s;
    }
    if (!g_seat.ast) g_seat.ast = new ast_telnet();
    box::SleepMs(2000);
    initSwitch();
    astCmd();
    OpenSwitchPort();
    g_seat.ast->tftp_background(ip.c_str(), "kvm_back.jpg");
    box::SleepMs(1000);
    if (g_shell.gVoSize.u32Width == 3840 && g_shell.gVoSize.u32Height == 2160) g_seat.ast->set_hdmi(1);
    if (g_shell.gVoSize.u32Width == 1920 && g_shell.gVoSize.u32Height == 1080) g_seat.ast->set_hdmi(0);
    box::SleepMs(1000);
    astSwitch(false);
    g_seat.ast_init = 0;
    g_seat.ast->mv_file("kvm_back.jpg", "/share/");
    g_seat.ast->set_default_picture("kvm_back.jpg");
    if (firstAst >= 0) {
        std::string id;
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            id = g_seat.in_signals[firstAst].ast_id;
        }
        g_seat.ast->set_connect_id(id.c_str());
        g_seat.ast->connect_id();
    }
    StartSeatThread(pth_ast_rcv, nullptr, "pth_ast_rcv");
}

}  // namespace

bool KvmSeatStartUp(UDPSocket* sock) {
    if (!SeatOutputSize()) {
        printf("---return recvHotKey---\n");
        return false;
    }
    while (g_seatScreen.kvm_hold && !g_compositor.is_finishthd) std::this_thread::sleep_for(std::chrono::milliseconds(kHoldPollMs));
    if (g_compositor.is_finishthd) return false;

    std::string board;
    ReadHardwareInfo(board);
    g_seat.is_31a = (board == "KTPA2301fa_100_V1" || board == "KTPB2301fa_100_V1") ? 1 : 0;

    ReadSettings();
    if (g_shell.gEnableSdvoe) {
        if (!g_seat.ast) g_seat.ast = new ast_telnet();
        OpenSwitchPort();
    }

    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        snprintf(g_seat.real_master, sizeof g_seat.real_master, "%s", g_seat.local_ip.c_str());
        g_seat.kvm_dest_ip = g_seat.local_ip;
    }
    g_seat.login_rect.s32X = static_cast<HI_S32>(g_seat.kvm_size.u32Width / 2 - g_seat.login_rect.u32Width / 2);
    g_seat.login_rect.s32Y = static_cast<HI_S32>(g_seat.kvm_size.u32Height / 2 - g_seat.login_rect.u32Height / 2);
    VIDEO_FRAME_INFO_S& background = g_compositor.stVoFrmInfo[VO_FRAME_SCRATCH];
    HI35xx_SetYUV420FrameRGB(&background, 0, 0, background.stVFrame.u32Width, background.stVFrame.u32Height,
                             MakeRGB(0, 0, 0));

    GetAllFromConfig();
    GetAstInfo();
    if (g_seat.local_kvm.grid_cols == 0 || g_seat.local_kvm.grid_rows == 0 || g_seat.kvm_num == 0) return false;

    for (int i = 0; i < kMaxPushes; ++i)
        g_seat.push_list[i].rect = hiRECT_S{0, 16 + 160 * i, static_cast<HI_U32>(2 * g_seat.list_w + 20), 144};
    g_seat.local_kvm.apply_rect = hiRECT_S{static_cast<HI_S32>(g_seat.kvm_size.u32Width) - g_seat.list_w - 20, 16,
                                    static_cast<HI_U32>(g_seat.list_w + 20), 144};
    g_seat.local_kvm.call_rect = hiRECT_S{static_cast<HI_S32>(g_seat.kvm_size.u32Width) - g_seat.list_w - 20, g_seat.list_w + 52,
                                   static_cast<HI_U32>(g_seat.list_w + 20), 144};
    g_seat.sel_user = -1;
    g_seat.lock_state = g_seat.local_kvm.seat_user_count != 0 ? 1 : 0;

    ReleaseCells(sock);
    SeatReleaseAndLock(sock);
    g_seat.update_ui = 1;

    if (g_shell.gEnableSdvoe) {
        if (g_seat.ast) g_seat.ast->write_port("A", 1);
        std::string ip;
        {
            std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
            ip = g_seat.local_ip;
        }
        SendToAstServer(sock, "EnterOSD," + ip);
    }
    if (g_seat.local_kvm.ast_output) ExtenderStartUp();
    printf("41237 start rcv data\n");
    return true;
}

void KvmSeatShutDown() {
    // The calling receiver thread is one of the counted ones.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kThreadsStopWaitMs);
    while (KvmLiveThreads() > 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A thread that did not end in time may still use the controller:
    // it is then left to the end of the process.
    if (KvmLiveThreads() <= 1 && g_seat.ast) {
        delete g_seat.ast;
        g_seat.ast = nullptr;
    }
}
