#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "TaskScheduler.h"

// poll()-based event loop with a timer queue. The timer queue is locked so
// that other threads can hand tasks to the loop; a wake-up descriptor makes
// the loop notice them at once.
class BasicTaskScheduler : public TaskScheduler {
public:
    static BasicTaskScheduler* createNew(unsigned maxSchedulerGranularity = 10000 /*microseconds*/);
    ~BasicTaskScheduler() override;

    TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) override;
    void unscheduleDelayedTask(TaskToken& prevTask) override;
    void setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handlerProc, void* clientData) override;
    void doEventLoop(std::atomic<char>* watchVariable = nullptr) override;
    void wakeUp() override { wake(); }

    // One turn of the loop: waits at most maxDelayTime microseconds (0: the
    // granularity) for sockets or timers and handles what is ready.
    void SingleStep(unsigned maxDelayTime = 0);

protected:
    explicit BasicTaskScheduler(unsigned maxSchedulerGranularity);

private:
    struct Task {
        int64_t dueUs;
        TaskFunc* proc;
        void* clientData;
    };
    struct Handler {
        int mask;
        BackgroundHandlerProc* proc;
        void* clientData;
    };

    void wake();

    unsigned fMaxSchedulerGranularity;
    int fWakeFd = -1;
    std::mutex fTaskLock;
    std::map<uintptr_t, Task> fTasks;  // token -> task
    uintptr_t fNextToken = 1;
    std::map<int, Handler> fHandlers;
    uint64_t fHandlerGeneration = 0;
};
