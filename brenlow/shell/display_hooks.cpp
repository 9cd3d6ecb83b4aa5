#include "shell/display_hooks.h"

#include "compositor/hi_lowlatency_hooks.h"
#include "json/commandmap.h"
#include "kalve/commandmap_kalve.h"
#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_screen.h"
#include "singleton.h"

void InstallDisplayLoopHooks() {
    // The singletons live until the process ends, so their flags outlive
    // every loop that reads them.
    std::shared_ptr<CommandMap> json = Singleton<CommandMap>::instance();
    std::shared_ptr<CommandMap_KALVe> kalve = Singleton<CommandMap_KALVe>::instance();
    DisplayLoopHooks hooks;
    hooks.jsonWindowsChanged = &json->b_wndchanged_;
    hooks.kalveWindowsChanged = &kalve->b_wndchanged_;
    hooks.subtitleChanged = &json->b_subtitlechanged_;
    // A taken window map lets the seat's start go on, and every layer's
    // "no signal" count starts again.
    hooks.windowsTaken = [] {
        g_seatScreen.kvm_hold = 0;
        for (std::atomic<int>& v : g_seatScreen.get_vpss) v = 15;
    };
    hooks.seatStart = KvmScreenStart;
    hooks.seatFrame = LowLatencyKvmMode;
    hooks.seatLiveThreads = KvmLiveThreads;
    hooks.seatHotKeys = recvHotKey;
    hooks.seatMenuShown = [] { return g_seatScreen.kvm_osd_mode != 0; };
    SetDisplayLoopHooks(hooks);
}
