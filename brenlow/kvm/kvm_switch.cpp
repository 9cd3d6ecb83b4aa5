#define LOG_TAG "LOW"
#include "kvm/kvm_switch.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <cstdio>

#include "kvm/ast_telnet.h"
#include "box_clock.h"
#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "kvm/kvm_data.h"
#include "sim_registers.h"

namespace {

constexpr int kPollMs = 20;

bool Is2160() { return g_shell.gVoSize.u32Width == 3840 && g_shell.gVoSize.u32Height == 2160; }
bool Is1080() { return g_shell.gVoSize.u32Width == 1920 && g_shell.gVoSize.u32Height == 1080; }

void WritePort(const unsigned char* bytes, int len) {
    if (g_seat.ast) g_seat.ast->write_port(bytes, len);
}

// The source behind the extender is live and its size is known.
bool OwnSourceLive() {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    const LocalKVM& k = g_seat.local_kvm;
    const int r = k.own_row, c = k.own_col;
    return !IsNoneText(k.ast_link) && k.cell_online[r][c] && k.cell_input_size[r][c].w != 0 &&
           k.cell_input_size[r][c].h != 0;
}

}  // namespace

int initSwitch() {
    unsigned dir = 0;
    SAMPLE_SYS_GetReg(kSwitchGpioDir, &dir);
    SAMPLE_SYS_SetReg(kSwitchGpioDir, dir | kSwitchGpioBit);
    return 1;
}

void* pth_Switch(void* arg) {
    SeatThreadScope scope;
    const bool to_extender = arg != nullptr;
    if (to_extender) {
        if (g_seat.is_connect) {
            if (g_seat.ast) g_seat.ast->connect_id();
            g_seat.is_delay = 1;
            g_seat.is_connect = 0;
            g_seat.delay_num = 0;
        }
        g_seat.is_in_switch = 1;
        // The display loop clears is_delay 150 frames after the link.
        while (g_seat.is_delay && !g_compositor.is_finishthd) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        if (g_compositor.is_finishthd || !OwnSourceLive()) {
            g_seat.is_in_switch = 0;
            return nullptr;
        }
    } else {
        g_seat.is_in_switch = 1;
    }
    unsigned data = 0;
    SAMPLE_SYS_GetReg(kSwitchGpioData, &data);
    const unsigned char off[2] = {0xC0, 0x30};
    WritePort(off, sizeof off);
    box::SleepMs(Is2160() ? 70 : 20);
    data = to_extender ? (data & ~kSwitchGpioBit) : (data | kSwitchGpioBit);
    SAMPLE_SYS_SetReg(kSwitchGpioData, data);
    const unsigned char mode = Is1080() ? 0x0B : (Is2160() ? 0x10 : 0x36);
    const unsigned char on[4] = {0xC0, 0x31, mode, static_cast<unsigned char>(to_extender ? 0x00 : 0x01)};
    WritePort(on, sizeof on);
    printf("----- hdmi switch ----\n");
    g_seat.ast_init = 1;
    g_seat.is_in_switch = 0;
    g_seat.is_in_ast = to_extender ? 1 : 0;
    return nullptr;
}

int astSwitch(bool to_extender) {
    if (g_seat.is_in_switch && to_extender) return 0;
    if (!StartSeatThread(pth_Switch, to_extender ? reinterpret_cast<void*>(1) : nullptr, "pth_Switch")) return 0;
    return 1;
}

void* pth_delay_switch(void*) {
    SeatThreadScope scope;
    if (!g_seat.is_in_ast) return nullptr;
    astSwitch(false);
    box::SleepMs(100);
    bool back = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        back = g_seat.local_kvm.cell_ast[g_seat.local_kvm.own_row][g_seat.local_kvm.own_col] != 0;
    }
    if (back && !g_compositor.is_finishthd) astSwitch(true);
    return nullptr;
}

void ExtenderBackAfterOsd() {
    bool back = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
        back = g_seat.local_kvm.ast_output && g_seat.local_kvm.cell_ast[g_seat.local_kvm.own_row][g_seat.local_kvm.own_col] != 0;
    }
    if (back) astSwitch(true);
}

void StartDelaySwitch() { StartSeatThread(pth_delay_switch, nullptr, "pth_delay_switch"); }

void* pth_ast_rcv(void*) {
    SeatThreadScope scope;
    char buf[513] = {};
    while (!g_compositor.is_finishthd) {
        if (g_seat.ast && g_seat.ast->logged_in && g_seat.ast->running) {
            g_seat.ast->rcv_tcp_data(buf);
            printf("ast rcv data:%s\n", buf);
            if (g_seat.ast->telnet && g_seat.ast->telnet->connected) continue;
        }
        // Looked at again once a second, in short steps so a stop is quick.
        for (int i = 0; i < 10 && !g_compositor.is_finishthd; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}
