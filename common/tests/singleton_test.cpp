#include "singleton.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::atomic<int> g_constructed{0};

struct Slow {
    Slow() {
        ++g_constructed;
        // Widens the window in which a second thread could slip past the guard.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready = true;
    }
    bool ready = false;
};

TEST(SingletonTest, TwoThreadsAtOnceGetOneFullyMadeInstance) {
    std::atomic<bool> go{false};
    std::shared_ptr<Slow> a, b;
    std::thread ta([&] {
        while (!go) std::this_thread::yield();
        a = Singleton<Slow>::instance();
    });
    std::thread tb([&] {
        while (!go) std::this_thread::yield();
        b = Singleton<Slow>::instance();
    });
    go = true;
    ta.join();
    tb.join();

    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(a->ready);
    EXPECT_TRUE(b->ready);
    EXPECT_EQ(g_constructed.load(), 1);
    EXPECT_EQ(Singleton<Slow>::instance().get(), a.get());
    EXPECT_EQ(g_constructed.load(), 1);
}

}  // namespace
