#include "librtsp.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "BasicTaskScheduler.h"
#include "BasicUsageEnvironment.h"
#include "OnDemandServerMediaSubsession.h"
#include "RTSPServer.h"
#include "ServerMediaSession.h"
#include "UserAuthenticationDatabase.h"
#include "globle.h"
#include "librtsp_state.h"

UsageEnvironment* env = nullptr;
RTSPServer* rtspServer = nullptr;
std::atomic<char> rtspServer_running{1};
ServerMediaSession* pServerMediaSession[MAXSTREAMNUM] = {};
bool reuseFirstSource = true;
char VERSION[10] = "0.0.9";

namespace {

struct ServerArgs {
    unsigned short port;
    bool haveUser;
    std::string user, password;
};

// Start-up and end of the server thread, so that crtsps_start reports the
// real outcome and crtsps_stop returns only when the server is gone.
std::mutex gLifeLock;
std::condition_variable gLifeCond;
enum class Life { Idle, Starting, Running, Failed, Stopping } gLife = Life::Idle;

constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr unsigned kMaxSchedulerGranularityUs = 1000000;
constexpr auto kStopTimeout = std::chrono::seconds(10);

void SetLife(Life life) {
    std::lock_guard<std::mutex> lock(gLifeLock);
    gLife = life;
    gLifeCond.notify_all();
}

thread_local bool tIsServerThread = false;

// The last time stamp pushed into each slot's video, with the session it
// went to. A pusher stamps its frames with the clock in milliseconds when
// it takes them from the encoder: two frames taken in one burst carry the
// same time, and a player drops or stutters on a frame that is not later
// than the one before. Such a frame is made one millisecond later. A clock
// set back by more than a few frames' time is taken as it is: the
// stream's time jumps once instead of crawling for as long as the clock
// went back.
struct PushedTime {
    const ServerMediaSession* session = nullptr;
    unsigned ms = 0;
};
PushedTime gLastVideoTime[MAXSTREAMNUM];
constexpr int32_t kClockSetBackMs = 200;

unsigned LaterThanLastFrame(int slot, const ServerMediaSession* session, unsigned ms) {
    PushedTime& last = gLastVideoTime[slot];
    if (last.session == session) {
        const int32_t step = static_cast<int32_t>(ms - last.ms);
        if (step <= 0 && step > -kClockSetBackMs) ms = last.ms + 1;
    }
    last.session = session;
    last.ms = ms;
    return ms;
}

}  // namespace

void ForgetPushedTimes(int slot) {
    if (slot >= 0 && slot < MAXSTREAMNUM) gLastVideoTime[slot] = PushedTime{};
}

void LockLibrary() {
    if (pthread_mutex_lock(&mutex) != 0) printf("%s pthread_mutex_lock error\n", RTSP_SERVER_PREFIX);
}

void UnlockLibrary() {
    if (pthread_mutex_unlock(&mutex) != 0) printf("%s pthread_mutex_unlock error\n", RTSP_SERVER_PREFIX);
}

int crtsps_start1(void* arg) {
    ServerArgs* args = static_cast<ServerArgs*>(arg);
    tIsServerThread = true;
    pthread_setname_np(pthread_self(), "rtsp-server");
    // The stop flag wakes the loop itself (crtsps_stop), and timers wake it
    // when due, so it need not poll every 10 ms: idle wake-ups cost CPU.
    BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew(kMaxSchedulerGranularityUs);
    env = BasicUsageEnvironment::createNew(*scheduler);

    UserAuthenticationDatabase* authDB = nullptr;
    if (args->haveUser) {
        authDB = new UserAuthenticationDatabase;
        authDB->addUserRecord(args->user.c_str(), args->password.c_str());
    }
    rtspServer = RTSPServer::createNew(*env, args->port, authDB, 65);
    delete args;
    if (rtspServer == nullptr) {
        *env << "Failed to create RTSP server: " << env->getResultMsg() << "\n";
        env->reclaim();
        env = nullptr;
        delete scheduler;
        SetLife(Life::Failed);
        return 0;
    }

    LockLibrary();
    rtspServer_running = 0;
    UnlockLibrary();
    printf("%s create rtsp server!!!\n", RTSP_SERVER_PREFIX);
    printf("%s VERSION:%s.%s\n", RTSP_SERVER_PREFIX, VERSION, GetCompileTime());
    SetLife(Life::Running);

    scheduler->doEventLoop(&rtspServer_running);

    // A push in progress finishes first.
    LockLibrary();
    UnlockLibrary();
    Medium::close(rtspServer);
    rtspServer = nullptr;
    if (!env->reclaim()) printf("%s delete env failed!\n", RTSP_SERVER_PREFIX);
    env = nullptr;
    delete scheduler;
    printf("%s rtsp server exit!!!\n", RTSP_SERVER_PREFIX);
    SetLife(Life::Idle);
    return 0;
}

namespace {

void* ServerThread(void* arg) {
    crtsps_start1(arg);
    return nullptr;
}

}  // namespace

int crtsps_start(short port, char* user, char* password) {
    {
        std::lock_guard<std::mutex> lock(gLifeLock);
        if (gLife != Life::Idle && gLife != Life::Failed) return -1;
        gLife = Life::Starting;
    }
    ServerArgs* args = new ServerArgs{static_cast<unsigned short>(port), user != nullptr && password != nullptr,
                                      user ? user : "", password ? password : ""};
    if (CreateThread(ServerThread, 99, SCHED_FIFO, true, args) == 0) {
        delete args;
        SetLife(Life::Idle);
        return -1;
    }
    std::unique_lock<std::mutex> lock(gLifeLock);
    bool decided = gLifeCond.wait_for(lock, kStartTimeout, [] { return gLife == Life::Running || gLife == Life::Failed; });
    return decided && gLife == Life::Running ? 0 : -1;
}

int crtsps_stop() {
    LockLibrary();
    bool wasRunning = rtspServer_running == 0;
    rtspServer_running = 1;
    for (int i = 0; i < MAXSTREAMNUM; ++i) {
        if (pServerMediaSession[i] != nullptr) {
            if (rtspServer != nullptr) rtspServer->removeServerMediaSession(pServerMediaSession[i]);
            pServerMediaSession[i] = nullptr;
        }
    }
    FrameBuf = nullptr;
    FrameLen = 0;
    // The server thread cannot get past its own lock of mutex before we
    // release it, so its environment is still there.
    if (wasRunning && env != nullptr) env->taskScheduler().wakeUp();
    UnlockLibrary();

    if (wasRunning && !tIsServerThread) {
        std::unique_lock<std::mutex> lock(gLifeLock);
        gLifeCond.wait_for(lock, kStopTimeout, [] { return gLife == Life::Idle; });
    }
    return 0;
}

int crtsps_pushvideo(int slot, void* data, int length, bool, unsigned pts, bool givenPts) {
    LockLibrary();
    int result = -1;
    if (rtspServer_running == 0) {
        FrameBuf = static_cast<unsigned char*>(data);
        FrameLen = data != nullptr ? length : 0;
        if (slot >= 0 && slot < MAXSTREAMNUM && pServerMediaSession[slot] != nullptr) {
            ServerMediaSession* sms = pServerMediaSession[slot];
            for (unsigned i = 0; i < sms->numSubsessions(); ++i) {
                OnDemandServerMediaSubsession* sub = static_cast<OnDemandServerMediaSubsession*>(sms->subsession(i));
                if (sub->GetStreamType() != STREAM_VIDEO) continue;
                sub->fSpecPTS = givenPts;
                sub->fHIPTS = LaterThanLastFrame(slot, sms, pts);
                sub->DoPushStream();
                result = 0;
                break;
            }
        }
        // The frame is the pusher's: nothing may read it after this push.
        FrameBuf = nullptr;
        FrameLen = 0;
    }
    UnlockLibrary();
    return result;
}

int crtsps_pushaudio(int slot, void* data, int length, unsigned pts) {
    LockLibrary();
    int result = -1;
    if (rtspServer_running == 0) {
        AudioBuf = static_cast<unsigned char*>(data);
        AudioLen = data != nullptr ? length : 0;
        if (slot >= 0 && slot < MAXSTREAMNUM && pServerMediaSession[slot] != nullptr) {
            ServerMediaSession* sms = pServerMediaSession[slot];
            for (unsigned i = 0; i < sms->numSubsessions(); ++i) {
                OnDemandServerMediaSubsession* sub = static_cast<OnDemandServerMediaSubsession*>(sms->subsession(i));
                if (sub->GetStreamType() != STREAM_AUDIO) continue;
                sub->fHIPTS = pts;
                sub->DoPushStream();
                result = 0;
                break;
            }
        }
        AudioBuf = nullptr;
        AudioLen = 0;
    }
    UnlockLibrary();
    return result;
}
