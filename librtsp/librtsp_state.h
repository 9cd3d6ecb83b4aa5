#pragma once

#include "librtsp.h"

class RTSPServer;
class ServerMediaSession;
class UsageEnvironment;

// Library globals shared by the interface's source files (librtsp.cpp and
// the stream open/close file, which an encoder build may replace).
extern UsageEnvironment* env;
extern RTSPServer* rtspServer;
extern volatile char rtspServer_running;  // 0 while the server runs
extern ServerMediaSession* pServerMediaSession[MAXSTREAMNUM];
extern bool reuseFirstSource;
extern char VERSION[10];

// Lock helpers that report failures and go on.
void LockLibrary();
void UnlockLibrary();
