#pragma once

// What the programs' process shells share: the log level of the command
// line, the device-identity folders, the UUID file and the kernel part of
// the hardware version, and the hand-over of a terminating signal from its
// handler to the main thread (a handler may only record it; the main
// thread then stops the program in order).

#include <string>

// Log level from the command line: 2 without argument, 3/4/5 for an
// argument holding 'i', 'd' or 'v' (looked for in that order), -1 (the
// logger stays unconfigured) otherwise, also for more than one argument.
int LogLevelFromArgs(int argc, char** argv);

// Writes /uuid/uuid once, when it is missing ("XX-XX-...", 16 upper-case
// pairs, and a line feed); an existing file is never rewritten.
bool GenerateUUID();

// Writes /version/version: the software version "<version>.<build time>_
// <stage name>" (stages "base", "alpha", "beta", "RC", "release"), the
// hardware version text and, when given, the box's mode; prints both
// version texts. False when the file cannot be written.
bool WriteVersionFile(const char* version, unsigned stage, const char* hwText, const char* mode);

// The release of the toolchain that built the kernel, from the text of
// /proc/version: the platform's toolchain names itself "<maker>_<release>"
// inside the compiler's parentheses, e.g. "(gcc version 4.9.4 (<maker>_v500_
// 2018) )". Empty when the text holds no such tag.
std::string ToolchainRelease(const std::string& versionText);

// The kernel part of the hardware version: the toolchain release of the
// first line of /proc/version (at most 511 characters read), at most 31
// characters; empty when the file cannot be read or holds no tag.
const char* GetKernelVersion();

// ---- terminating signals ----
// HUP, INT, QUIT, TSTP and TERM end a program in order; the other signals
// a program handles are faults.
bool IsTerminatingSignal(int signo);
// Installs `handler` for each of the `count` signals in order. Calls that
// a terminating signal interrupts start again (its handler only records
// it); a fault's handler never returns.
void InstallSignalHandler(const int* signals, int count, void (*handler)(int));
// Takes the `count` signals on a thread of their own: blocks them in the
// calling thread, so that every thread it makes afterwards inherits the
// mask, and starts a thread that waits for them and calls `onSignal` with
// each one, outside any signal handler. Call before the program makes its
// first thread. A signal then always finds its taker, whatever the other
// threads are doing; no handler of the program runs inside a system call.
bool StartSignalThread(const int* signals, int count, void (*onSignal)(int));
// Prepares the wake-up pipe; call before installing handlers.
void PrepareSignalPipe();
// Async-signal-safe: records the signal and wakes WaitForSignal.
void RecordSignal(int signo);
// The terminating signal recorded so far, 0 when none.
int PendingSignal();
// Waits up to timeoutMs for a recorded signal; its number, or 0.
int WaitForSignal(int timeoutMs);
