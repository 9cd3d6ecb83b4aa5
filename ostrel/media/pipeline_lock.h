#pragma once

#include <mutex>

// Held by whoever tears the media pipeline down and builds it again (the
// input-format monitors, the command handlers), so that two rebuilds never
// interleave.
std::mutex& PipelineLock();
