#pragma once

#include "common_fun.h"  // GetCompileTime

#include <pthread.h>

// Process-wide state of the RTSP library: the library lock that keeps
// pushing threads and the server's event loop apart, the inner lock of the
// interleaved-TCP stream lists, and the frame of the push in progress.
extern pthread_mutex_t mutex;
extern pthread_mutex_t mutexsub;
extern unsigned char* FrameBuf;
extern int FrameLen;
extern unsigned char* AudioBuf;
extern int AudioLen;

#define RTSP_SERVER_PREFIX "________[RTSP_SERVER]________:"

// A thread with the given policy and priority in force (falls back to the
// default policy when the system refuses a real-time one); 0 on failure.
pthread_t CreateThread(void* (*threadFunc)(void*), int priority, int policy, bool detached, void* arg);

// Build date and time as "%d%02d%02d%02d%02d%02d".
