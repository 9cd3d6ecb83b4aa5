#pragma once

// Control right announcements of the input boxes ("connect|input box|1|
// holder box-user|priority" on UDP 2333), judged against this seat.

#include <string>
#include <vector>

// What the seat knows when an announcement arrives.
struct RightView {
    int lock_state = 0;
    int sel_user = -1;
    int user_level = 0;
    std::string local_ip;
    int grid_rows = 0;
    int grid_cols = 0;
    int own_row = 0;
    int own_col = 0;
    std::string box_ip[2][4];
    std::string cell_source[2][4];
    int last_row = -1;
    int last_col = -1;
    std::string held_input;
    int apply_type = 0;
    // Names of in_signals, in order.
    std::vector<std::string> inputs;
};

struct RightAction {
    enum Kind {
        kIgnore,
        // The announcement is about this seat's own user.
        kOwn,
        // Another seat took the input this seat held.
        kLost,
        // This seat's requested cell is held elsewhere: ask the holder.
        kApply,
    };
    Kind kind = kIgnore;
    std::string input_box;
    std::string holder_box;
    int holder_user = 0;
    // kOwn: the holder is this very box ("Connect OK.").
    bool here = false;
    // kOwn: a pending application of this box ends (QuitMode3).
    bool quit_mode3 = false;
    // kApply: in_signals row of the requested cell's source.
    int apply_input = -1;
};

RightAction JudgeRight(const char* text, size_t len, const RightView& v);
