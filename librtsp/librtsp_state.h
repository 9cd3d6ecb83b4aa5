#pragma once

#include <atomic>

#include "librtsp.h"

class RTSPServer;
class ServerMediaSession;
class UsageEnvironment;

// Library globals shared by the interface's source files (librtsp.cpp and
// the stream open/close file, which an encoder build may replace).
extern UsageEnvironment* env;
extern RTSPServer* rtspServer;
extern std::atomic<char> rtspServer_running;  // 0 while the server runs
extern ServerMediaSession* pServerMediaSession[MAXSTREAMNUM];
extern bool reuseFirstSource;
extern char VERSION[10];

// A stream put into a slot starts its pushed times afresh.
void ForgetPushedTimes(int slot);

// Lock helpers that report failures and go on.
void LockLibrary();
void UnlockLibrary();

// Stream open and close shared by the retirement policies. ownedByServer:
// the media session remembers its server; throughEventLoop: a closed stream
// is retired by the server's event loop, which also ends its clients.
int OpenStream(video_type video, audio_type audio, const char* name, void* audioParams, bool ownedByServer);
int CloseStream(int slot, bool throughEventLoop);
