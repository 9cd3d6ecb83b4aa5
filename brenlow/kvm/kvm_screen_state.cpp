#include "kvm_screen.h"

#include <algorithm>
#include <iterator>

#include "compositor/hi_lowlatency.h"
#include "kvm/kvm.h"

// Its start values are in before any code runs: an object of the program
// that starts up before this file's never finds it unset.
static_assert((SeatScreenState(), true), "the seat's screen state must start from constants");
SeatScreenState g_seatScreen;

LoginFields LoginSnapshot() {
    LoginFields f;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    f.type_name = g_seat.type_name;
    f.error_flg = g_seat.error_flg;
    f.user_name = g_seat.user_name;
    f.user_password = g_seat.user_password;
    return f;
}

void LoginStore(const LoginFields& f) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    g_seat.type_name = f.type_name;
    g_seat.error_flg = static_cast<uint8_t>(f.error_flg);
    g_seat.user_name = f.user_name;
    g_seat.user_password = f.user_password;
}

bool KvmSeatMultiBox() { return g_seat.local_kvm.grid_cols * g_seat.local_kvm.grid_rows >= 2; }
bool KvmSeatAstOutput() { return g_seat.local_kvm.ast_output; }
bool KvmSeatMarkFrame() { return g_seat.local_kvm.mark_frame != 0; }
void KvmSeatSetForScreen(int gridCols, int gridRows, bool astOutput, bool markFrame) {
    g_seat.local_kvm.grid_cols = gridCols;
    g_seat.local_kvm.grid_rows = gridRows;
    g_seat.local_kvm.ast_output = astOutput;
    g_seat.local_kvm.mark_frame = markFrame ? 1 : 0;
}

void KvmSeatTimersTick(bool notify) {
    // The receiver rewrites the seat list at a login or a new configuration
    // and starts these timers anew: a count-down racing it lost the new
    // value, or walked a list half rewritten.
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    auto tick = [notify](int& timer) {
        if (timer <= 0) return;
        // The seat list shows these counts in whole seconds.
        if (notify && timer % 60 == 0) g_seat.update_ui = 1;
        --timer;
    };
    for (int k = 0; k < g_seat.local_kvm.kvm_count && k < kMaxKvms; ++k) {
        const int row = g_seat.local_kvm.kvm_list[k];
        if (row < 0 || row >= kMaxKvms) continue;
        kvm_info& seat = g_seat.kvms[row];
        tick(seat.call_timer);
        for (int p = 0; p < seat.push_count && p < 4; ++p) tick(seat.push_timer[p]);
    }
}

void SeatScreenState::Reset() { box::ResetToFresh(*this); }
