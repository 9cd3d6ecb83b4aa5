#include "kvm_right.h"

#include <cstdlib>
#include <cstring>

#include "common_fun.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_seat.h"

RightAction JudgeRight(const char* data, size_t len, const RightView& v) {
    RightAction a;
    // Read as a text up to its first zero byte, never beyond the datagram.
    const std::string text(data, strnlen(data, len));
    if (text.empty() || v.lock_state != 0 || text.find("connect|") == std::string::npos || text[0] == 'd') return a;
    std::vector<std::string> fields;
    SplitString(text, fields, "|");
    if (fields.size() <= 4) return a;

    a.input_box = fields[1];
    const std::string& holder = fields[3];
    const size_t dash = holder.find('-');
    a.holder_box = holder.substr(0, dash);
    // Read as every seat number is: a longer one never wraps to a user's.
    a.holder_user = dash == std::string::npos ? 0 : SeatNum(holder.substr(dash + 1));

    bool on_seat = false;
    const int rows = v.grid_rows < 0 ? 0 : (v.grid_rows > 2 ? 2 : v.grid_rows);
    const int cols = v.grid_cols < 0 ? 0 : (v.grid_cols > 4 ? 4 : v.grid_cols);
    for (int r = 0; r < rows && !on_seat; ++r) {
        for (int c = 0; c < cols && !on_seat; ++c) {
            if (v.box_ip[r][c] != a.holder_box) continue;
            if (a.holder_user == v.sel_user) {
                a.kind = RightAction::kOwn;
                a.here = a.holder_box == v.local_ip;
                a.quit_mode3 = v.apply_type != 0 && a.here && v.last_row == v.own_row && v.last_col == v.own_col;
                return a;
            }
            on_seat = true;
        }
    }

    const int priority = SeatNum(fields[4]);
    if (v.user_level > priority) return a;

    if (!v.held_input.empty() && a.input_box == v.held_input && !on_seat) {
        a.kind = RightAction::kLost;
        return a;
    }

    if (v.apply_type == 2 || v.last_row != v.own_row || v.last_col != v.own_col) return a;
    if (v.own_row < 0 || v.own_row >= 2 || v.own_col < 0 || v.own_col >= 4) return a;
    const std::string& source = v.cell_source[v.own_row][v.own_col];
    if (IsNoneText(source) || a.input_box != InputBoxOf(source)) return a;
    for (size_t i = 0; i < v.inputs.size(); ++i) {
        if (v.inputs[i] == source) {
            a.kind = RightAction::kApply;
            a.apply_input = static_cast<int>(i);
            return a;
        }
    }
    return a;
}
