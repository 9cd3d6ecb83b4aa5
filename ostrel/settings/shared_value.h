#pragma once

// A value one thread changes while others read it (a command handler and
// the media loops, the shell and the loops it stops): every load and store
// is atomic, and it reads and writes like the plain value. Unlike a bare
// std::atomic it can be copied, so a state made of them is put back to its
// start values by assigning a fresh one.

#include <atomic>

template <class T>
class Shared {
public:
    constexpr Shared(T value = T()) noexcept : value_(value) {}
    Shared(const Shared& other) noexcept : value_(other.load()) {}
    Shared& operator=(const Shared& other) noexcept {
        store(other.load());
        return *this;
    }
    Shared& operator=(T value) noexcept {
        store(value);
        return *this;
    }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return value_.load(); }
    void store(T value) noexcept { value_.store(value); }
    T exchange(T value) noexcept { return value_.exchange(value); }
    T fetch_sub(T step) noexcept { return value_.fetch_sub(step); }
    T operator++() noexcept { return ++value_; }

private:
    std::atomic<T> value_;
};
