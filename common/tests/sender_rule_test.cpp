// Who may change a box's settings, by address and netmask, and where an
// answer may go.

#include "sender_rule.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

uint32_t Ip(int a, int b, int c, int d) { return static_cast<uint32_t>(a) << 24 | b << 16 | c << 8 | d; }

TEST(SenderRule, TheBoxItselfAndItsSubnet) {
    struct Case {
        uint32_t sender, box, mask;
        bool ok;
    } cases[] = {
        // A box of its own: every loopback sender is the box.
        {Ip(127, 0, 0, 1), Ip(192, 168, 1, 10), 0xFFFFFF00, true},
        {Ip(127, 3, 2, 1), Ip(192, 168, 1, 10), 0xFFFFFF00, true},
        {Ip(127, 0, 0, 5), 0, 0xFFFFFFFF, true},
        {Ip(192, 168, 1, 20), Ip(192, 168, 1, 10), 0xFFFFFF00, true},
        {Ip(192, 168, 2, 20), Ip(192, 168, 1, 10), 0xFFFFFF00, false},
        {Ip(10, 1, 2, 3), Ip(10, 9, 9, 9), 0xFF000000, true},
        {Ip(192, 168, 1, 20), 0, 0xFFFFFF00, false},
        // Boxes side by side on loopback: the range is their network.
        {Ip(127, 0, 0, 9), Ip(127, 0, 0, 5), 0xFFFFFF00, true},
        {Ip(127, 0, 1, 9), Ip(127, 0, 0, 5), 0xFFFFFF00, false},
        {Ip(127, 0, 1, 9), Ip(127, 0, 0, 5), 0xFF000000, true},
        {Ip(127, 0, 0, 1), Ip(127, 0, 1, 5), 0xFFFFFF00, true},
        {Ip(127, 0, 1, 5), Ip(127, 0, 1, 5), 0xFFFFFFFF, true},
        {Ip(192, 168, 1, 20), Ip(127, 0, 0, 5), 0xFF000000, false},
    };
    for (const auto& c : cases) {
        in_addr s{htonl(c.sender)}, b{htonl(c.box)};
        std::string what = std::string(inet_ntoa(s)) + " to ";
        what += inet_ntoa(b);
        EXPECT_EQ(box::SenderOnBoxNetwork(c.sender, c.box, c.mask), c.ok) << what;
    }
}

TEST(SenderRule, AnswersGoOnlyToTheAsker) {
    EXPECT_TRUE(box::AnswerGoesToAsker("127.0.0.9", "127.0.0.9"));
    EXPECT_FALSE(box::AnswerGoesToAsker("127.0.0.3", "127.0.0.9"));
    EXPECT_FALSE(box::AnswerGoesToAsker("", "127.0.0.9"));
}

}  // namespace
