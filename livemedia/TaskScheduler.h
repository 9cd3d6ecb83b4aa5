#pragma once

#include <atomic>
#include <cstdint>

using TaskFunc = void(void* clientData);
using TaskToken = void*;
using BackgroundHandlerProc = void(void* clientData, int mask);

// Event loop interface. Delayed tasks may be scheduled and unscheduled from
// any thread (pushing and control threads retire streams through it); socket
// handlers belong to the loop's own thread.
class TaskScheduler {
public:
    enum { SOCKET_READABLE = 1, SOCKET_WRITABLE = 2, SOCKET_EXCEPTION = 4 };

    virtual ~TaskScheduler() = default;

    virtual TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) = 0;
    virtual void unscheduleDelayedTask(TaskToken& prevTask) = 0;
    virtual void rescheduleDelayedTask(TaskToken& task, int64_t microseconds, TaskFunc* proc, void* clientData);

    virtual void setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handlerProc, void* clientData) = 0;
    void disableBackgroundHandling(int socketNum) { setBackgroundHandling(socketNum, 0, nullptr, nullptr); }
    void turnOnBackgroundReadHandling(int socketNum, BackgroundHandlerProc* handlerProc, void* clientData) {
        setBackgroundHandling(socketNum, SOCKET_READABLE, handlerProc, clientData);
    }
    void turnOffBackgroundReadHandling(int socketNum) { disableBackgroundHandling(socketNum); }

    // Runs until *watchVariable becomes non-zero (or for ever when null);
    // another thread may set it.
    virtual void doEventLoop(std::atomic<char>* watchVariable = nullptr) = 0;

    // Makes a waiting loop look at its watch variable now; any thread may
    // call it after changing that variable.
    virtual void wakeUp() {}

protected:
    TaskScheduler() = default;
};
