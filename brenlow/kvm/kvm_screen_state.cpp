#include "kvm_screen.h"

#include "compositor/hi_lowlatency.h"
#include "kvm/kvm.h"

int wait_p = 0;
int vpss_get_num[32] = {};

LoginFields LoginSnapshot() {
    LoginFields f;
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    f.type_name = type_name;
    f.error_flg = error_flg;
    f.user_name = user_name;
    f.user_password = user_password;
    return f;
}

void LoginStore(const LoginFields& f) {
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    type_name = f.type_name;
    error_flg = static_cast<uint8_t>(f.error_flg);
    user_name = f.user_name;
    user_password = f.user_password;
}

bool KvmSeatMultiBox() { return local_kvm.grid_cols * local_kvm.grid_rows >= 2; }
bool KvmSeatAstOutput() { return local_kvm.ast_output; }
bool KvmSeatMarkFrame() { return local_kvm.mark_frame != 0; }
void KvmSeatSetForScreen(int gridCols, int gridRows, bool astOutput, bool markFrame) {
    local_kvm.grid_cols = gridCols;
    local_kvm.grid_rows = gridRows;
    local_kvm.ast_output = astOutput;
    local_kvm.mark_frame = markFrame ? 1 : 0;
}

void KvmSeatTimersTick(bool notify) {
    auto tick = [notify](int& timer) {
        if (timer <= 0) return;
        // The seat list shows these counts in whole seconds.
        if (notify && timer % 60 == 0) update_ui = 1;
        --timer;
    };
    for (int k = 0; k < local_kvm.kvm_count && k < kMaxKvms; ++k) {
        const int row = local_kvm.kvm_list[k];
        if (row < 0 || row >= kMaxKvms) continue;
        kvm_info& seat = kvms[row];
        tick(seat.call_timer);
        for (int p = 0; p < seat.push_count && p < 4; ++p) tick(seat.push_timer[p]);
    }
}

void KvmScreenReset() {
    wait_p = 0;
    for (int& v : vpss_get_num) v = 0;
    for (int& v : get_vpss) v = 0;
    for (int& v : vpss_index) v = 0;
}
