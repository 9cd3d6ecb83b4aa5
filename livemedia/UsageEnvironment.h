#pragma once

#include <string>

class TaskScheduler;

// What every medium needs from its surroundings: the scheduler, the last
// result message and a console.
class UsageEnvironment {
public:
    virtual ~UsageEnvironment() = default;

    TaskScheduler& taskScheduler() const { return fScheduler; }

    const char* getResultMsg() const { return fResultMsg.c_str(); }
    void setResultMsg(const char* msg) { fResultMsg = msg ? msg : ""; }
    void setResultMsg(const char* msg1, const char* msg2) { setResultMsg(msg1); appendToResultMsg(msg2); }
    void setResultErrMsg(const char* msg, int err = 0);
    void appendToResultMsg(const char* msg) { if (msg) fResultMsg += msg; }

    virtual UsageEnvironment& operator<<(const char* str) = 0;
    virtual UsageEnvironment& operator<<(int i) = 0;
    virtual UsageEnvironment& operator<<(unsigned u) = 0;

    // Frees the environment when nothing depends on it; false otherwise.
    bool reclaim();

    void* liveMediaPriv = nullptr;

protected:
    explicit UsageEnvironment(TaskScheduler& scheduler) : fScheduler(scheduler) {}

private:
    TaskScheduler& fScheduler;
    std::string fResultMsg;
};
