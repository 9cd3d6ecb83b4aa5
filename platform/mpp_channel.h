#pragma once

// What the channel modules of the platform (VDEC, VENC, ...) share: the
// frame of a journalled call on a created channel, and the bounded wait on
// a channel that a reset or destroy cuts short. Our own header.
//
// A channel record has `std::mutex mu`, `std::condition_variable cv`,
// `bool created` and `uint64_t generation` (bumped by reset/destroy).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "hi_common.h"
#include "mpp_core.h"

namespace mpp {

// The frame of a journalled call on a created channel of `table`: a staged
// error, the channel number and `argError` (the caller's argument checks,
// 0 when they pass) come first, in that order; then, under the channel's
// lock (after `outer`, when the module has a lock taken before it), an
// unknown channel fails, else `body(channel)` runs. The result is journalled
// with `detail` and returned.
template <typename Channel, size_t N, typename Body>
HI_S32 OnCreatedChannel(MOD_ID_E module, Channel (&table)[N], const char* call, HI_S32 chn, const std::string& detail,
                        HI_S32 argError, Body body, std::mutex Channel::*outer = nullptr) {
    if (HI_S32 e = TakeInjectedError(call)) return Finish(call, e, detail);
    if (chn < 0 || static_cast<size_t>(chn) >= N) return Finish(call, ModErr(module, EN_ERR_INVALID_CHNID), detail);
    if (argError) return Finish(call, argError, detail);
    Channel& c = table[chn];
    std::unique_lock<std::mutex> outerLock;
    if (outer) outerLock = std::unique_lock<std::mutex>(c.*outer);
    std::lock_guard<std::mutex> lock(c.mu);
    if (!c.created) return Finish(call, ModErr(module, EN_ERR_UNEXIST), detail);
    return Finish(call, body(c), detail);
}

// Waits on channel `c` (its lock held by `lock`) until `pred` holds: not at
// all for ms == 0, without end for ms < 0. A reset or destroy meanwhile ends
// the wait unsuccessfully.
template <typename Channel, typename Pred>
bool WaitOnChannel(Channel& c, std::unique_lock<std::mutex>& lock, HI_S32 ms, Pred pred) {
    if (pred()) return true;
    if (ms == 0) return false;
    auto gen = c.generation;
    auto stop = [&] { return pred() || c.generation != gen; };
    if (ms < 0) {
        c.cv.wait(lock, stop);
    } else {
        c.cv.wait_for(lock, std::chrono::milliseconds(ms), stop);
    }
    return pred() && c.generation == gen;
}

}  // namespace mpp
