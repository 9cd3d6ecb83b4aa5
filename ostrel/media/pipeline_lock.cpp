#include "media/pipeline_lock.h"

std::mutex& PipelineLock() {
    static std::mutex lock;
    return lock;
}
