#include "BasicTaskScheduler.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "box_clock.h"

namespace {

// Timers run on the box clock, so that tests can move time past session
// and connection time-outs instead of waiting for them.
int64_t MonotonicUs() { return box::NowMs() * 1000; }

}  // namespace

BasicTaskScheduler* BasicTaskScheduler::createNew(unsigned maxSchedulerGranularity) {
    return new BasicTaskScheduler(maxSchedulerGranularity);
}

BasicTaskScheduler::BasicTaskScheduler(unsigned maxSchedulerGranularity)
    : fMaxSchedulerGranularity(maxSchedulerGranularity == 0 ? 10000 : maxSchedulerGranularity) {
    fWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

BasicTaskScheduler::~BasicTaskScheduler() {
    if (fWakeFd >= 0) close(fWakeFd);
}

TaskToken BasicTaskScheduler::scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) {
    if (microseconds < 0) microseconds = 0;
    uintptr_t token;
    {
        std::lock_guard<std::mutex> lock(fTaskLock);
        token = fNextToken++;
        fTasks[token] = Task{MonotonicUs() + microseconds, proc, clientData};
    }
    wake();
    return reinterpret_cast<TaskToken>(token);
}

void BasicTaskScheduler::unscheduleDelayedTask(TaskToken& prevTask) {
    if (prevTask == nullptr) return;
    std::lock_guard<std::mutex> lock(fTaskLock);
    fTasks.erase(reinterpret_cast<uintptr_t>(prevTask));
    prevTask = nullptr;
}

void BasicTaskScheduler::setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handlerProc,
                                               void* clientData) {
    if (socketNum < 0) return;
    ++fHandlerGeneration;
    if (conditionSet == 0 || handlerProc == nullptr) {
        fHandlers.erase(socketNum);
    } else {
        fHandlers[socketNum] = Handler{conditionSet, handlerProc, clientData};
    }
}

void BasicTaskScheduler::wake() {
    if (fWakeFd < 0) return;
    uint64_t one = 1;
    ssize_t ignored = write(fWakeFd, &one, sizeof one);
    (void)ignored;
}

void BasicTaskScheduler::SingleStep(unsigned maxDelayTime) {
    int64_t waitUs = maxDelayTime == 0 ? fMaxSchedulerGranularity : maxDelayTime;
    if (waitUs > fMaxSchedulerGranularity) waitUs = fMaxSchedulerGranularity;
    {
        std::lock_guard<std::mutex> lock(fTaskLock);
        int64_t now = MonotonicUs();
        for (const auto& t : fTasks) {
            int64_t left = t.second.dueUs - now;
            if (left < waitUs) waitUs = left < 0 ? 0 : left;
        }
    }

    std::vector<pollfd> fds;
    fds.reserve(fHandlers.size() + 1);
    if (fWakeFd >= 0) fds.push_back(pollfd{fWakeFd, POLLIN, 0});
    for (const auto& h : fHandlers) {
        short events = 0;
        if (h.second.mask & SOCKET_READABLE) events |= POLLIN;
        if (h.second.mask & SOCKET_WRITABLE) events |= POLLOUT;
        fds.push_back(pollfd{h.first, events, 0});
    }
    int ready = poll(fds.data(), fds.size(), static_cast<int>((waitUs + 999) / 1000));
    if (ready > 0) {
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == fWakeFd) {
                uint64_t drained;
                ssize_t ignored = read(fWakeFd, &drained, sizeof drained);
                (void)ignored;
                continue;
            }
            // A handler may have removed or replaced another socket's handler.
            auto it = fHandlers.find(p.fd);
            if (it == fHandlers.end()) continue;
            int mask = 0;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) mask |= SOCKET_READABLE;
            if (p.revents & POLLOUT) mask |= SOCKET_WRITABLE;
            if (p.revents & POLLERR) mask |= SOCKET_EXCEPTION;
            mask &= it->second.mask | SOCKET_EXCEPTION;
            if (mask == 0) continue;
            Handler h = it->second;
            h.proc(h.clientData, mask);
        }
    }

    // Due tasks, one at a time: a task may schedule or cancel others.
    for (;;) {
        Task task{};
        {
            std::lock_guard<std::mutex> lock(fTaskLock);
            int64_t now = MonotonicUs();
            auto due = fTasks.end();
            for (auto it = fTasks.begin(); it != fTasks.end(); ++it) {
                if (it->second.dueUs <= now && (due == fTasks.end() || it->second.dueUs < due->second.dueUs)) due = it;
            }
            if (due == fTasks.end()) break;
            task = due->second;
            fTasks.erase(due);
        }
        task.proc(task.clientData);
    }
}

void BasicTaskScheduler::doEventLoop(std::atomic<char>* watchVariable) {
    while (watchVariable == nullptr || *watchVariable == 0) SingleStep();
}
