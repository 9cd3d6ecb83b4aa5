#include "kvm/kvm_seat.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kvm/kvm.h"
#include "kvm/kvm_data.h"

std::atomic<int> sel_item{0};
std::atomic<uint8_t> direct_mode3{0};
std::atomic<uint8_t> reset_mode3{0};
std::atomic<int> glTran{0};
std::atomic<int> real_global_mouse_x{0}, real_global_mouse_y{0}, real_global_mouse_flg{0};
std::atomic<int> mouse_last_key{0}, last_mouse_x{0}, last_mouse_y{0};
std::atomic<int> mouse_delay{0};
std::atomic<int> real_x{0}, real_y{0}, mouse_x{0}, mouse_y{0};
std::atomic<int> mouse_drag{0};
std::atomic<uint8_t> move_flg{0};
std::atomic<int> resize_flg{0};
int move_bk_x = 0, move_bk_y = 0;
std::atomic<int> group_list_on{0}, panel_list_on{0};
int clear_flg = 0;
int sel_kvm_start = 0, sel_start = 0;
std::atomic<uint8_t> show_size{0};
std::atomic<uint8_t> error_flg{0};
std::atomic<int> scene_name_edit{0};
std::atomic<int> apply_type{0};
std::atomic<int> call_type{0};

std::vector<std::string> SeatFields(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

int SeatNum(const std::string& text) { return static_cast<int>(strtol(text.c_str(), nullptr, 10)); }

void EndShownPush() {
    local_kvm.push_user = -1;
    const bool mark = sel_user >= 0 && sel_user < user_num && sel_user < kMaxUsers && users[sel_user].mark;
    local_kvm.mark_id = local_kvm.user_level * (mark ? 1 : 0);
}

std::string RealMaster() {
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    return real_master;
}

void SetRealMaster(const std::string& ip) {
    std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
    snprintf(real_master, sizeof real_master, "%s", ip.c_str());
}

void ResetSeatReceiverState() {
    sel_item = 0;
    direct_mode3 = 0;
    reset_mode3 = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(kvm_text_mutex);
        real_master[0] = '\0';
    }
    glTran = 0;
    real_global_mouse_x = real_global_mouse_y = real_global_mouse_flg = 0;
    mouse_last_key = last_mouse_x = last_mouse_y = mouse_delay = 0;
    real_x = real_y = mouse_x = mouse_y = 0;
    mouse_drag = 0;
    move_flg = 0;
    resize_flg = 0;
    move_bk_x = move_bk_y = 0;
    group_list_on = 0;
    panel_list_on = 0;
    clear_flg = 0;
    sel_kvm_start = sel_start = 0;
    show_size = 0;
    error_flg = 0;
    scene_name_edit = 0;
    apply_type = 0;
    call_type = 0;
    kvm_osd_mode = 0;
}
