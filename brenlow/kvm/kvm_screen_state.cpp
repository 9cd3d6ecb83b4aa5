#include "kvm_screen.h"

#include "hi_lowlatency.h"
#include "kvm.h"

SIZE_S kvm_size = {1920, 1080};
std::atomic<int> lock_state{0};
std::atomic<int> ui_mode{0};
std::atomic<uint8_t> update_ui{0};
std::atomic<int> mouse_here{0};
std::atomic<int> glTran{0};
std::atomic<int> mouse_delay{0};
std::atomic<int> delay_num{0};
std::atomic<uint8_t> is_delay{0};
int wait_p = 0;
int vpss_get_num[32] = {};
int list_w = 220;
RECT_S login_rect = {0, 0, 0, 0};
COLOR_RGB_S bk_clr = {32, 56, 100};
COLOR_RGB_S sel_clr = {255, 192, 0};
std::mutex login_mutex;
LoginFields login_fields;

namespace {
// Until the seat record is read: one box, no extender output, freehand marks.
struct ScreenSeat {
    int gridCols = 0;
    int gridRows = 0;
    bool astOutput = false;
    bool markFrame = false;
};
ScreenSeat g_seat;
}  // namespace

bool KvmSeatMultiBox() { return g_seat.gridCols * g_seat.gridRows >= 2; }
bool KvmSeatAstOutput() { return g_seat.astOutput; }
bool KvmSeatMarkFrame() { return g_seat.markFrame; }
void KvmSeatSetForScreen(int gridCols, int gridRows, bool astOutput, bool markFrame) {
    g_seat = ScreenSeat{gridCols, gridRows, astOutput, markFrame};
}
void KvmSeatTimersTick(bool /*notify*/) {}

void KvmScreenReset() {
    lock_state = 0;
    kvm_osd_mode = 0;
    ui_mode = 0;
    update_ui = 0;
    mouse_here = 0;
    glTran = 0;
    mouse_delay = 0;
    delay_num = 0;
    is_delay = 0;
    wait_p = 0;
    for (int& v : vpss_get_num) v = 0;
    for (int& v : get_vpss) v = 0;
    for (int& v : vpss_index) v = 0;
    std::lock_guard<std::mutex> lock(login_mutex);
    login_fields = LoginFields{};
}
