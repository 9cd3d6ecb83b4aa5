#include "globle.h"

#include <cstdio>
#include <cstring>

#include "LiveLibraryHooks.h"

// Statically initialised, so that no open or push can ever find it unusable.
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t mutexsub = PTHREAD_MUTEX_INITIALIZER;
unsigned char* FrameBuf = nullptr;
int FrameLen = 0;
unsigned char* AudioBuf = nullptr;
int AudioLen = 0;

namespace {

// The framework reaches the library's locks and pushed frame through its hooks.
const bool gHooksInstalled = [] {
    InstallLiveLibraryHooks(
        LiveLibraryHooks{&mutex, &mutexsub, &FrameBuf, &FrameLen, RTSP_SERVER_PREFIX, &AudioBuf, &AudioLen});
    return true;
}();

}  // namespace

pthread_t CreateThread(void* (*threadFunc)(void*), int priority, int policy, bool detached, void* arg) {
    (void)gHooksInstalled;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, policy);
    sched_param param{};
    param.sched_priority = priority;
    pthread_attr_setschedparam(&attr, &param);
    pthread_t tid = 0;
    int rc = pthread_create(&tid, &attr, threadFunc, arg);
    if (rc != 0) {
        // Real-time scheduling may be refused (no privilege, or a container
        // without real-time budget); the server still has to run.
        pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
        rc = pthread_create(&tid, &attr, threadFunc, arg);
    }
    pthread_attr_destroy(&attr);
    return rc == 0 ? tid : 0;
}

