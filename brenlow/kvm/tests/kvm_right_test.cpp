// Control right announcements judged against a seat of two boxes.

#include "kvm/kvm_right.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

RightView TwoBoxSeat() {
    RightView v;
    v.sel_user = 1;
    v.user_level = 5;
    v.local_ip = "127.0.0.11";
    v.grid_rows = 1;
    v.grid_cols = 2;
    v.box_ip[0][0] = "127.0.0.11";
    v.box_ip[0][1] = "127.0.0.12";
    v.cell_source[0][0] = "127.0.0.50-0";
    v.cell_source[0][1] = "127.0.0.51-0";
    v.inputs = {"127.0.0.51-0", "127.0.0.50-1", "127.0.0.50-0"};
    return v;
}

RightAction Judge(const std::string& text, const RightView& v) { return JudgeRight(text.data(), text.size(), v); }

TEST(ControlRight, AnnouncementsAboutTheOwnSeat) {
    RightView v = TwoBoxSeat();
    RightAction a = Judge("connect|127.0.0.50|1|127.0.0.11-1|5", v);
    EXPECT_EQ(a.kind, RightAction::kOwn);
    EXPECT_TRUE(a.here);
    EXPECT_FALSE(a.quit_mode3);
    EXPECT_EQ(a.input_box, "127.0.0.50");

    // The other box of the seat with the own user.
    a = Judge("connect|127.0.0.50|1|127.0.0.12-1|5", v);
    EXPECT_EQ(a.kind, RightAction::kOwn);
    EXPECT_FALSE(a.here);

    // A pending application of this box for its own cell ends.
    v.apply_type = 3;
    v.last_row = 0;
    v.last_col = 0;
    a = Judge("connect|127.0.0.50|1|127.0.0.11-1|0", v);
    EXPECT_EQ(a.kind, RightAction::kOwn);
    EXPECT_TRUE(a.quit_mode3);

    // Own user even with a lower priority than the local level.
    EXPECT_EQ(Judge("connect|127.0.0.50|1|127.0.0.12-1|0", v).kind, RightAction::kOwn);
}

TEST(ControlRight, LostInputsAndApplications) {
    RightView v = TwoBoxSeat();
    v.held_input = "127.0.0.50";
    RightAction a = Judge("connect|127.0.0.50|1|127.0.0.99-3|5", v);
    EXPECT_EQ(a.kind, RightAction::kLost);
    EXPECT_EQ(a.holder_box, "127.0.0.99");
    EXPECT_EQ(a.holder_user, 3);

    // A lower priority than the local level changes nothing.
    EXPECT_EQ(Judge("connect|127.0.0.50|1|127.0.0.99-3|4", v).kind, RightAction::kIgnore);
    // Another user of this very seat took it: no loss.
    EXPECT_EQ(Judge("connect|127.0.0.50|1|127.0.0.12-2|9", v).kind, RightAction::kIgnore);

    // The own cell was the last one asked for: apply to the holder, for the
    // input of the cell's whole source name.
    v.held_input.clear();
    v.last_row = 0;
    v.last_col = 0;
    a = Judge("connect|127.0.0.50|1|127.0.0.99-3|5", v);
    EXPECT_EQ(a.kind, RightAction::kApply);
    EXPECT_EQ(a.apply_input, 2);
    EXPECT_EQ(a.holder_box, "127.0.0.99");
    // With a refusal shown, or another cell asked last, nothing.
    v.apply_type = 2;
    EXPECT_EQ(Judge("connect|127.0.0.50|1|127.0.0.99-3|5", v).kind, RightAction::kIgnore);
    v.apply_type = 0;
    v.last_col = 1;
    EXPECT_EQ(Judge("connect|127.0.0.50|1|127.0.0.99-3|5", v).kind, RightAction::kIgnore);
    // A source no input is named for: nothing to apply for.
    v.last_col = 0;
    v.cell_source[0][0] = "127.0.0.50-7";
    EXPECT_EQ(Judge("connect|127.0.0.50|1|127.0.0.99-3|5", v).kind, RightAction::kIgnore);
}

TEST(ControlRight, IgnoredForms) {
    RightView v = TwoBoxSeat();
    v.held_input = "127.0.0.50";
    const char* const ignored[] = {
        "",
        "disconnect|127.0.0.50|1|127.0.0.99-3|5",
        "connect|127.0.0.50|1|127.0.0.99-3",
        "connect 127.0.0.50 1 127.0.0.99-3 5",
        "hello",
    };
    for (const char* t : ignored) EXPECT_EQ(Judge(t, v).kind, RightAction::kIgnore) << t;
    // Locked: everything is ignored.
    v.lock_state = 1;
    EXPECT_EQ(Judge("connect|127.0.0.50|1|127.0.0.99-3|5", v).kind, RightAction::kIgnore);
    v.lock_state = 0;
    // A holder without '-' is user 0; a priority that is no number is 0.
    v.user_level = 0;
    RightAction a = Judge("connect|127.0.0.50|1|127.0.0.99|high", v);
    EXPECT_EQ(a.kind, RightAction::kLost);
    EXPECT_EQ(a.holder_user, 0);
    EXPECT_EQ(a.holder_box, "127.0.0.99");
    // Read only up to the datagram's end or its first zero byte.
    const char with_zero[] = "connect|127.0.0.50|1|127.0.0.99-3|5\0|more";
    EXPECT_EQ(JudgeRight(with_zero, sizeof with_zero - 1, v).kind, RightAction::kLost);
    const std::string cut = "connect|127.0.0.50|1|127.0.0.99-3|5";
    EXPECT_EQ(JudgeRight(cut.data(), cut.size() - 2, v).kind, RightAction::kIgnore);
}

}  // namespace
