#pragma once

// Looks into the boxes of a running deployment from outside, as a person at
// the wall would: which processes belong to a box, the clock-state record a
// box's display program reads, and the frame id a box shows at a moment.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame_clock.h"

namespace system_probe {

std::string ReadFile(const std::string& path);

// Every process whose filesystem root (BOX_ROOT) is `root`.
std::vector<pid_t> ProcessesOf(const std::string& root);
// The process of box `root` whose name is `comm`, or -1.
pid_t ProgramOf(const std::string& root, const std::string& comm);
// The IPC namespace of the process ("ipc:[inode]"), empty when it is gone.
std::string IpcNamespaceOf(pid_t pid);
// Every process in that IPC namespace.
std::vector<pid_t> ProcessesIn(const std::string& ipcNamespace);
// User plus system time of the process in clock ticks, 0 when it is gone.
uint64_t CpuTicksOf(pid_t pid);

// The clock-state record in the IPC namespace of process `pid`: read by a
// child that enters that namespace, so the caller's own stays as it is.
bool ClockRecordOf(pid_t pid, TransMit* record);

// The last display sync of box `root` at `nowNs` (time of day): its number
// and time. False when the box's clock was steered after `nowNs` (a slave
// bends its period every tick): the syncs before that are no longer known,
// so the caller takes a fresh time and asks again.
struct Sync {
    uint64_t number;
    int64_t timeNs;
};
bool LastSyncOf(const std::string& root, int64_t nowNs, Sync* sync);
int64_t SyncTimeOf(const std::string& root, uint64_t number);
// The frame id of sync number `number`: on the master's count through the
// clock record when there is one (the display loop's arithmetic), straight
// on the clock master.
int FrameId(uint64_t number, const TransMit* record);

}  // namespace system_probe
