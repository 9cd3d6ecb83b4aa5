#pragma once

#include <pthread.h>

// The push model's shared state belongs to the library built on top of this
// framework (its lock, its inner lock, the video and audio frames of the push
// in progress and its message prefix). The framework's classes reach that state here; the
// owner installs its own once, before any stream exists. Until then the
// framework uses locks of its own and sees no pushed frame.
struct LiveLibraryHooks {
    pthread_mutex_t* mutex;
    pthread_mutex_t* mutexsub;
    unsigned char* const* frameBuf;
    const int* frameLen;
    const char* prefix;
    unsigned char* const* audioBuf;
    const int* audioLen;
};

void InstallLiveLibraryHooks(const LiveLibraryHooks& hooks);
const LiveLibraryHooks& liveLibraryHooks();

// The frame of the push in progress (valid only inside that push).
const unsigned char* livePushedFrame();
int livePushedFrameLength();
const unsigned char* livePushedAudio();
int livePushedAudioLength();
const char* liveLogPrefix();

// Takes the library lock for a scope; a failed lock or unlock is reported and
// the work goes on, as everywhere in the library.
class LibraryLock {
public:
    explicit LibraryLock(bool inner = false);
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

private:
    pthread_mutex_t* fMutex;
    bool fLocked;
};
