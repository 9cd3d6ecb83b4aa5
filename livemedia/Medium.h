#pragma once

#include "UsageEnvironment.h"

// Base of every long-lived object of the framework. Media are closed, never
// deleted directly, so that subclasses can refuse or defer.
class Medium {
public:
    static void close(Medium* medium);

    UsageEnvironment& envir() const { return fEnviron; }
    virtual bool isSource() const { return false; }
    virtual bool isSink() const { return false; }
    virtual bool isRTCPInstance() const { return false; }
    virtual bool isRTSPServer() const { return false; }
    virtual bool isServerMediaSession() const { return false; }

protected:
    explicit Medium(UsageEnvironment& environment) : fEnviron(environment) {}
    virtual ~Medium() = default;
    // Called by close() while the object is still whole: a medium that other
    // threads reach through a list leaves it here, before its destructors
    // start taking it apart under their feet.
    virtual void aboutToClose() {}

private:
    UsageEnvironment& fEnviron;
};
