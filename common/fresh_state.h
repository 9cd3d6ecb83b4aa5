#pragma once

// A program's shared state is a struct whose members carry their start
// values. Resetting it (tests, between cases) is assigning a freshly
// constructed one, so the member initialisers stay the one list of start
// values: a member added later is reset without anyone remembering it.
// For that the state must be copy-assignable, which std::atomic and the
// mutexes are not; the two wrappers below make them so.

#include <atomic>
#include <memory>

namespace box {

// An atomic whose copy takes the other's value (a load, then a store).
// Copying is for a reset, never for handing a value between threads.
template <typename T>
class CopyableAtomic : public std::atomic<T> {
public:
    // Value-initialised, as a plain member `T x{}` would be.
    constexpr CopyableAtomic() noexcept : std::atomic<T>(T{}) {}
    constexpr CopyableAtomic(T value) noexcept : std::atomic<T>(value) {}
    CopyableAtomic(const CopyableAtomic& other) noexcept : std::atomic<T>(other.load()) {}
    CopyableAtomic& operator=(const CopyableAtomic& other) noexcept {
        this->store(other.load());
        return *this;
    }
    T operator=(T value) noexcept { return std::atomic<T>::operator=(value); }
};

// A lock that a copy of its owner leaves where it is: a lock is not a
// value, and whoever holds it across a reset still holds it after.
template <typename Mutex>
class KeptLock : public Mutex {
public:
    KeptLock() = default;
    KeptLock(const KeptLock&) noexcept : Mutex() {}
    KeptLock& operator=(const KeptLock&) noexcept { return *this; }
};

// A value with a lifetime of its own inside a state (made at a start,
// deleted at a stop): a reset leaves it as it is, as it leaves a lock.
template <typename T>
class KeptValue {
public:
    KeptValue() = default;
    KeptValue(const KeptValue&) noexcept {}
    KeptValue& operator=(const KeptValue&) noexcept { return *this; }
    KeptValue& operator=(T value) noexcept {
        value_ = value;
        return *this;
    }
    operator T() const noexcept { return value_; }
    T operator->() const noexcept { return value_; }

private:
    T value_{};
};

// Gives `state` every start value again by assigning a fresh one. The fresh
// one is built on the heap: some states hold tables too big for a stack.
template <typename State>
void ResetToFresh(State& state) {
    state = *std::make_unique<const State>();
}

}  // namespace box
