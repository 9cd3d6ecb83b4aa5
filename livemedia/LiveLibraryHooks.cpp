#include "LiveLibraryHooks.h"

#include <cstdio>

namespace {

pthread_mutex_t gOwnMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t gOwnMutexSub = PTHREAD_MUTEX_INITIALIZER;
unsigned char* gNoFrame = nullptr;
int gNoFrameLen = 0;

LiveLibraryHooks& Hooks() {
    static LiveLibraryHooks hooks{&gOwnMutex,  &gOwnMutexSub, &gNoFrame, &gNoFrameLen, "________[RTSP_SERVER]________:",
                                  &gNoFrame, &gNoFrameLen};
    return hooks;
}

}  // namespace

void InstallLiveLibraryHooks(const LiveLibraryHooks& hooks) { Hooks() = hooks; }
const LiveLibraryHooks& liveLibraryHooks() { return Hooks(); }
const unsigned char* livePushedFrame() { return *Hooks().frameBuf; }
int livePushedFrameLength() { return *Hooks().frameLen; }
const unsigned char* livePushedAudio() { return *Hooks().audioBuf; }
int livePushedAudioLength() { return *Hooks().audioLen; }
const char* liveLogPrefix() { return Hooks().prefix; }

LibraryLock::LibraryLock(bool inner) : fMutex(inner ? Hooks().mutexsub : Hooks().mutex) {
    fLocked = pthread_mutex_lock(fMutex) == 0;
    if (!fLocked) printf("%s pthread_mutex_lock error\n", liveLogPrefix());
}

LibraryLock::~LibraryLock() {
    if (fLocked && pthread_mutex_unlock(fMutex) != 0) printf("%s pthread_mutex_unlock error\n", liveLogPrefix());
}
