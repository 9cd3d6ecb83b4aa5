#pragma once

#include "box_files.h"        // MakeDir
#include "common_fun.h"       // GetCompileTime
#include "process_support.h"  // GenerateUUID, GetKernelVersion, LogLevelFromArgs, signal hand-over

// brenlow's process shell: the identity files written at every start, the
// signal handling, the hardware watchdog and the start-up order.

// Program version: the text and an index into the stage names ("base",
// "alpha", "beta", "RC", "release").
struct SW_VERSION {
    const char* version;
    unsigned stage;
};
inline constexpr SW_VERSION sw_version = {"3.22.0", 1};

// Writes /version/version with the software and hardware version texts.
bool GenerateVersion(const SW_VERSION& sw_ver, int chipId);
// Build date and time as fourteen digits (static buffer).


// Installed for SIGHUP, SIGFPE, SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGABRT,
// SIGBUS and SIGSEGV. A terminating signal is only recorded (the main
// thread ends the process in order); a fault signal writes the abnormal-end
// records with async-signal-safe calls and ends the process at once.
void HandleSig(int signo);
void InstallSignalHandlers();
// What the main thread does after a terminating signal: log, the
// abnormal-end records (not for SIGINT and SIGTERM), watchdog closed, run
// flags cleared, media engine torn down. `dogFd` is the open watchdog (0:
// none). Returns the exit status (1).
int FinishAfterSignal(int signo, int dogFd);

// Opens the watchdog under the root; 0 when it cannot (or when it is not a
// plain file: the host's real watchdog device is never opened).
int WatchDogInit();
// Writes one zero byte to the watchdog when fd is not 0.
void FeedDog(int fd);

// The program: start-up, watchdog loop, orderly or abnormal end.
int BrenlowMain(int argc, char** argv);
