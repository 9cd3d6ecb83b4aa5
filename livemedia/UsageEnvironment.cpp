#include "UsageEnvironment.h"

#include <cerrno>
#include <cstring>

#include "TaskScheduler.h"

void UsageEnvironment::setResultErrMsg(const char* msg, int err) {
    setResultMsg(msg);
    if (err == 0) err = errno;
    appendToResultMsg(strerror(err));
}

bool UsageEnvironment::reclaim() {
    if (liveMediaPriv != nullptr) return false;
    delete this;
    return true;
}

void TaskScheduler::rescheduleDelayedTask(TaskToken& task, int64_t microseconds, TaskFunc* proc, void* clientData) {
    unscheduleDelayedTask(task);
    task = scheduleDelayedTask(microseconds, proc, clientData);
}
