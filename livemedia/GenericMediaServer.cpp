#include "GenericMediaServer.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "GroupsockHelper.h"
#include "LiveLibraryHooks.h"
#include "RTPInterface.h"
#include "RTPSink.h"
#include "ServerMediaSession.h"

namespace {
constexpr unsigned kConnectionSendBuffer = 5120000;
// While the process has no descriptor left, a pending connection stays
// readable on the listening socket; without a pause the loop would call
// accept() again at once, for ever.
constexpr int64_t kAcceptBackoffUs = 500000;
// Descriptors left to the rest of the process however many clients connect
// (an eighth of the limit, at least this many). Idle connections cost a
// peer nothing and need no login; without a reserve they would take every
// descriptor, and whatever opened a socket, a file or a pipe next would fail.
constexpr rlim_t kMinDescriptorReserve = 16;

// True when keeping the descriptor just accepted would leave fewer than the
// reserve free. Descriptors are handed out lowest first, so every number
// below this one is in use.
bool BeyondDescriptorReserve(int socketNum) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    rlim_t reserve = limit.rlim_cur / 8;
    if (reserve < kMinDescriptorReserve) reserve = kMinDescriptorReserve;
    return static_cast<rlim_t>(socketNum) + reserve >= limit.rlim_cur;
}
}

int GenericMediaServer::setUpOurSocket(UsageEnvironment& env, uint16_t& ourPort) {
    int ourSocket = setupStreamSocket(env, ourPort, true, true);
    if (ourSocket < 0) return -1;
    if (increaseSendBufferTo(env, ourSocket, kConnectionSendBuffer) == 0) {
        printf("%s increaseSendBuffer error\n", liveLogPrefix());
        ::close(ourSocket);
        return -1;
    }
    if (listen(ourSocket, 20) < 0) {
        env.setResultErrMsg("listen() failed: ");
        ::close(ourSocket);
        return -1;
    }
    if (ourPort == 0 && !getSourcePort(env, ourSocket, ourPort)) {
        ::close(ourSocket);
        return -1;
    }
    return ourSocket;
}

GenericMediaServer::GenericMediaServer(UsageEnvironment& env, int ourSocket, uint16_t ourPort,
                                       unsigned reclamationSeconds)
    : Medium(env), fServerSocket(ourSocket), fServerPort(ourPort), fReclamationSeconds(reclamationSeconds) {
    env.taskScheduler().turnOnBackgroundReadHandling(fServerSocket, incomingConnectionHandler, this);
}

GenericMediaServer::~GenericMediaServer() {
    envir().taskScheduler().unscheduleDelayedTask(fAcceptResumeTask);
    envir().taskScheduler().turnOffBackgroundReadHandling(fServerSocket);
    ::close(fServerSocket);
}

void GenericMediaServer::cleanup() {
    // Client sessions first (they hold stream references), then connections,
    // then the streams themselves.
    while (!fClientSessions.empty()) deleteClientSession(fClientSessions.begin()->second);
    while (!fClientConnections.empty()) delete *fClientConnections.begin();
    std::vector<ServerMediaSession*> toFree;
    {
        std::lock_guard<std::mutex> lock(fTableLock);
        for (auto& s : fServerMediaSessions) toFree.push_back(s.second);
        fServerMediaSessions.clear();
        for (ServerMediaSession* s : fRetiredSessions) toFree.push_back(s);
        fRetiredSessions.clear();
    }
    for (ServerMediaSession* s : toFree) Medium::close(s);
}

void GenericMediaServer::addServerMediaSession(ServerMediaSession* serverMediaSession) {
    if (serverMediaSession == nullptr) return;
    ServerMediaSession* toFree = nullptr;
    {
        std::lock_guard<std::mutex> lock(fTableLock);
        auto it = fServerMediaSessions.find(serverMediaSession->streamName());
        if (it != fServerMediaSessions.end() && it->second != serverMediaSession && unregisterLocked(it->second)) {
            toFree = it->second;
        }
        fServerMediaSessions[serverMediaSession->streamName()] = serverMediaSession;
    }
    Medium::close(toFree);
}

ServerMediaSession* GenericMediaServer::lookupServerMediaSession(char const* streamName) {
    std::lock_guard<std::mutex> lock(fTableLock);
    auto it = fServerMediaSessions.find(streamName ? streamName : "");
    return it == fServerMediaSessions.end() ? nullptr : it->second;
}

ServerMediaSession* GenericMediaServer::referenceServerMediaSession(const std::string& streamName) {
    std::lock_guard<std::mutex> lock(fTableLock);
    auto it = fServerMediaSessions.find(streamName);
    if (it == fServerMediaSessions.end()) return nullptr;
    it->second->incrementReferenceCount();
    return it->second;
}

void GenericMediaServer::releaseServerMediaSession(ServerMediaSession* sms) {
    if (sms == nullptr) return;
    bool free = false;
    {
        std::lock_guard<std::mutex> lock(fTableLock);
        sms->decrementReferenceCount();
        if (sms->referenceCount() == 0 && sms->deleteWhenUnreferenced()) {
            fRetiredSessions.erase(sms);
            free = true;
        }
    }
    // The name table is not consulted: a new stream registered meanwhile
    // under the same name stays.
    if (free) Medium::close(sms);
}

bool GenericMediaServer::unregisterLocked(ServerMediaSession* sms) {
    auto it = fServerMediaSessions.find(sms->streamName());
    if (it != fServerMediaSessions.end() && it->second == sms) fServerMediaSessions.erase(it);
    if (sms->referenceCount() == 0) {
        fRetiredSessions.erase(sms);
        return true;
    }
    sms->deleteWhenUnreferenced() = true;
    fRetiredSessions.insert(sms);
    return false;
}

void GenericMediaServer::removeServerMediaSession(ServerMediaSession* serverMediaSession) {
    if (serverMediaSession == nullptr) return;
    bool free;
    {
        std::lock_guard<std::mutex> lock(fTableLock);
        free = unregisterLocked(serverMediaSession);
    }
    if (free) Medium::close(serverMediaSession);
}

void GenericMediaServer::removeServerMediaSession(char const* streamName) {
    removeServerMediaSession(lookupServerMediaSession(streamName));
}

void GenericMediaServer::closeAllClientSessionsForServerMediaSession(ServerMediaSession* serverMediaSession) {
    if (serverMediaSession == nullptr) return;
    std::vector<ClientSession*> victims;
    for (auto& s : fClientSessions) {
        if (s.second->serverMediaSession() == serverMediaSession) victims.push_back(s.second);
    }
    for (ClientSession* s : victims) deleteClientSession(s);
}

void GenericMediaServer::closeAllClientSessionsForServerMediaSession(char const* streamName) {
    closeAllClientSessionsForServerMediaSession(lookupServerMediaSession(streamName));
}

void GenericMediaServer::deleteServerMediaSession(ServerMediaSession* serverMediaSession) {
    if (serverMediaSession == nullptr) return;
    closeAllClientSessionsForServerMediaSession(serverMediaSession);
    removeServerMediaSession(serverMediaSession);
}

void GenericMediaServer::deleteServerMediaSession(char const* streamName) {
    deleteServerMediaSession(lookupServerMediaSession(streamName));
}

void GenericMediaServer::deleteServerMediaSessionHandle(ServerMediaSession* serverMediaSession) {
    if (serverMediaSession == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(fTableLock);
        auto it = fServerMediaSessions.find(serverMediaSession->streamName());
        if (it != fServerMediaSessions.end() && it->second == serverMediaSession) fServerMediaSessions.erase(it);
        fRetiredSessions.insert(serverMediaSession);  // freed by the task, or by the server's end
    }
    envir().taskScheduler().scheduleDelayedTask(
        0, static_cast<void (*)(void*)>(&GenericMediaServer::deleteServerMediaSessionHandle), serverMediaSession);
}

void GenericMediaServer::deleteServerMediaSessionHandle(void* clientData) {
    ServerMediaSession* sms = static_cast<ServerMediaSession*>(clientData);
    GenericMediaServer* server = sms->ourServer();
    if (server == nullptr) return;
    sms->setEndingClients(true);
    server->closeAllClientSessionsForServerMediaSession(sms);
    bool free;
    {
        std::lock_guard<std::mutex> lock(server->fTableLock);
        free = sms->referenceCount() == 0;
        if (free) {
            server->fRetiredSessions.erase(sms);
        } else {
            sms->deleteWhenUnreferenced() = true;
        }
    }
    if (free) Medium::close(sms);
}

void GenericMediaServer::incomingConnectionHandler(void* instance, int) {
    static_cast<GenericMediaServer*>(instance)->incomingConnectionHandler();
}

void GenericMediaServer::incomingConnectionHandler() {
    sockaddr_in clientAddr{};
    socklen_t len = sizeof clientAddr;
    int clientSocket = accept4(fServerSocket, reinterpret_cast<sockaddr*>(&clientAddr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (clientSocket < 0) {
        int err = errno;
        if (err == EWOULDBLOCK || err == EAGAIN) return;
        envir().setResultErrMsg("accept() failed: ");
        ++fAcceptFailures;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            // Stop listening for a while; the connection waits in the backlog.
            envir().taskScheduler().turnOffBackgroundReadHandling(fServerSocket);
            envir().taskScheduler().unscheduleDelayedTask(fAcceptResumeTask);
            fAcceptResumeTask = envir().taskScheduler().scheduleDelayedTask(kAcceptBackoffUs, resumeAccepting, this);
        }
        return;
    }
    if (BeyondDescriptorReserve(clientSocket)) {
        // Turned away at once rather than left in the backlog: each refusal
        // takes one waiting connection, so the loop does not spin on them.
        ::close(clientSocket);
        ++fRefusedConnections;
        return;
    }
    increaseSendBufferTo(envir(), clientSocket, kConnectionSendBuffer);
    fClientConnections.insert(createNewClientConnection(clientSocket, clientAddr));
}

void GenericMediaServer::resumeAccepting(void* instance) {
    GenericMediaServer* self = static_cast<GenericMediaServer*>(instance);
    self->fAcceptResumeTask = nullptr;
    self->envir().taskScheduler().turnOnBackgroundReadHandling(self->fServerSocket, incomingConnectionHandler, self);
}

GenericMediaServer::ClientSession* GenericMediaServer::createNewClientSessionWithId() {
    unsigned sessionId;
    do {
        sessionId = our_random32();
    } while (sessionId == 0 || sessionId == fPreviousSessionId || fClientSessions.count(sessionId) != 0);
    fPreviousSessionId = sessionId;
    ClientSession* session = createNewClientSession(sessionId);
    if (session != nullptr) {
        fClientSessions[sessionId] = session;
        session->noteLiveness();
    }
    return session;
}

GenericMediaServer::ClientSession* GenericMediaServer::lookupClientSession(unsigned sessionId) const {
    auto it = fClientSessions.find(sessionId);
    return it == fClientSessions.end() ? nullptr : it->second;
}

void GenericMediaServer::deleteClientSession(ClientSession* session) {
    if (session == nullptr) return;
    fClientSessions.erase(session->sessionId());
    delete session;
}

void GenericMediaServer::noteLivenessForSocket(int socketNum) {
    for (auto& s : fClientSessions) {
        if (s.second->usesSocket(socketNum)) s.second->noteLiveness();
    }
}

void GenericMediaServer::deleteClientSessionsForSocket(int socketNum) {
    std::vector<ClientSession*> victims;
    for (auto& s : fClientSessions) {
        if (s.second->usesSocket(socketNum)) victims.push_back(s.second);
    }
    for (ClientSession* s : victims) deleteClientSession(s);
}

GenericMediaServer::ClientSession::ClientSession(GenericMediaServer& ourServer, unsigned sessionId)
    : fOurServer(ourServer), fOurSessionId(sessionId) {}

GenericMediaServer::ClientSession::~ClientSession() {
    fOurServer.envir().taskScheduler().unscheduleDelayedTask(fLivenessCheckTask);
    fOurServer.releaseServerMediaSession(fOurServerMediaSession);
    fOurServerMediaSession = nullptr;
}

void GenericMediaServer::ClientSession::noteLiveness() {
    if (fOurServer.fReclamationSeconds == 0) return;
    fOurServer.envir().taskScheduler().rescheduleDelayedTask(
        fLivenessCheckTask, static_cast<int64_t>(fOurServer.fReclamationSeconds) * 1000000, livenessTimeoutTask, this);
}

void GenericMediaServer::ClientSession::noteClientLiveness(void* clientSession) {
    static_cast<ClientSession*>(clientSession)->noteLiveness();
}

void GenericMediaServer::ClientSession::livenessTimeoutTask(void* clientSession) {
    ClientSession* session = static_cast<ClientSession*>(clientSession);
    session->fLivenessCheckTask = nullptr;
    session->fOurServer.deleteClientSession(session);
}
