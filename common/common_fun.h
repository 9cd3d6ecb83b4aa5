#pragma once

// Small helpers every program shares: message queues, the shell, threads,
// whole-file reading and writing, the executable's folder, the board
// identity and text-to-number conversion. None throws; each reports by its
// result (and, where said, one line on standard output or error).

#include <pthread.h>
#include <sys/time.h>

#include <string>
#include <vector>

// ---- System V message queues (key from ftok(path, 'a')) ----

// Opens the queue of `msgpath`, creating it (mode 0777) when missing.
// Gives the queue id; 0 when no key can be made (path missing); -1 when the
// queue can be neither opened nor created.
int CreateMessageQueue(const std::string& msgpath);
bool DeleteMessageQueue(int msgid);
// Raises the queue's byte limit to 5 MiB (needs the privilege to raise
// resource limits).
bool SetMessageQueue(int msgid);
// Prints the queue's counters, limits, last users and times.
void GetMessageQueueStatus(int msgid);

// ---- Shell and threads ----

// Runs `cmd` through the box's command runner and leaves its standard
// output in `str`, without one final line feed. Returns the length of
// `str`. A trailing "> file" / ">> file" redirection lands the output in
// that file (under the box root) instead, as the shell would.
int LinuxShell(const std::string& cmd, std::string& str);
// The same for a command whose output nobody reads: the one way program
// code issues a shell command.
int LinuxShell(const std::string& cmd);

// Starts pThreadFunc(threadin). The policy (SCHED_OTHER 0, SCHED_FIFO 1,
// SCHED_RR 2) and priority are recorded in the attributes but scheduling
// stays inherited, so the thread runs as its creator does. Returns the
// handle, or 0 when no thread was made.
pthread_t CreateThread(void* (*pThreadFunc)(void*), unsigned priority, int schedpolicy, bool b_detached,
                       void* threadin);

// ---- Files and paths (box paths) ----

// The whole file; with `simplified`, one final line feed is dropped.
// "null" when the file cannot be opened.
std::string ReadSthFile(const std::string& filepath, bool simplified = false);
// Replaces the file with `content` and one line feed, atomically: a reader,
// or the next start after a crash, sees the old or the new file whole.
// False when it cannot be written (the old file then stays). A null
// `content` leaves the file empty (and still succeeds).
bool WriteSthFile(const std::string& filepath, const char* content);
bool WriteSthFile(const std::string& filepath, const std::string& content);

// Folder of the running executable with a trailing '/', or "" when unknown.
std::string GetExePath();
// GetExePath(), cached once found; the working folder while it is unknown.
std::string CurrentDir();
// Names of the regular files in the folder, in listing order; empty (with a
// message) when the folder cannot be opened.
std::vector<std::string> getFiles(const std::string& dirPath);

// The board id: the "board" value of /version/hardware_info (of
// /media/version/hardware_info with fpga_board). The whole file text when
// that member is missing; "null" when the file cannot be read.
void ReadHardwareInfo(std::string& hw_info, bool fpga_board = false);

// ---- Time ----

// later - earlier into *result, the microseconds borrowing a second when
// negative: 0; -1 when later has fewer whole seconds, -2 when the seconds
// are equal and later has fewer microseconds (the result is then not
// written).
int TimevalSubtract(timeval* result, const timeval* earlier, const timeval* later);

// ---- Numbers and text ----

// How str2int reads the start of a text. The programs grew two readings of
// the same number text and each keeps its own.
enum class IntLead {
    // A digit, or '-' and a digit, must come first; -1 when not.
    kStrict,
    // As a string stream reads an int: leading white space skipped, an
    // optional '+' or '-', then digits; 0 when no number begins the text.
    kStream,
};
// Leading decimal integer ("-7x" gives -7, "12abc" 12), clamped to 32 bits
// (a number beyond the int range gives the nearest limit). The start of the
// text is read as `lead` says; the one-argument form reads it strictly.
int str2int(const std::string& str, IntLead lead);
inline int str2int(const std::string& str) { return str2int(str, IntLead::kStrict); }
// strtol of the text in `base` with no error check (0 without digits),
// clamped to 32 bits as on the box.
int strtol_(const std::string& str, int base);
// Appends to `v` the pieces of `s` between occurrences of `c`; `v` is not
// emptied first. No trailing empty piece; an empty `s` adds nothing.
void SplitString(const std::string& s, std::vector<std::string>& v, const std::string& c);

// The bit mask of netlink multicast group `group` for binding a netlink
// socket: 0 for group 0 and for groups above 32, else 1 << (group - 1).
unsigned netlink_group_mask(unsigned group);

// The program's build date and time as fourteen digits "%d%02d%02d%02d%02d%02d"
// (year, month 1-12 or 0 when the month name is unknown, day, hour, minute,
// second), in a static buffer.
const char* GetCompileTime();
