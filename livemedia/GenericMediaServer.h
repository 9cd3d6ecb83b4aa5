#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Medium.h"
#include "TaskScheduler.h"

class ServerMediaSession;

// Listening socket, the table of served streams, client connections and
// client sessions. The stream table and the streams' reference counts are
// kept under a lock of their own: streams are added and removed by other
// threads (the push interface) while the event loop serves requests.
class GenericMediaServer : public Medium {
public:
    void addServerMediaSession(ServerMediaSession* serverMediaSession);
    // Looks a stream up by name (no reference is taken).
    virtual ServerMediaSession* lookupServerMediaSession(char const* streamName);
    void removeServerMediaSession(ServerMediaSession* serverMediaSession);
    void removeServerMediaSession(char const* streamName);
    void closeAllClientSessionsForServerMediaSession(ServerMediaSession* serverMediaSession);
    void closeAllClientSessionsForServerMediaSession(char const* streamName);
    void deleteServerMediaSession(ServerMediaSession* serverMediaSession);
    void deleteServerMediaSession(char const* streamName);

    // Retires a stream from any thread: unregisters it now; the event loop
    // then ends its client sessions and frees it.
    void deleteServerMediaSessionHandle(ServerMediaSession* serverMediaSession);
    static void deleteServerMediaSessionHandle(void* serverMediaSession);

    unsigned numClientSessions() const { return static_cast<unsigned>(fClientSessions.size()); }
    unsigned numClientConnections() const { return static_cast<unsigned>(fClientConnections.size()); }
    uint16_t port() const { return fServerPort; }
    unsigned reclamationSeconds() const { return fReclamationSeconds; }
    // accept() calls that failed for another reason than "nothing pending".
    unsigned acceptFailures() const { return fAcceptFailures; }
    // Connections closed at once because the process's descriptors ran low.
    unsigned refusedConnections() const { return fRefusedConnections; }

    static int setUpOurSocket(UsageEnvironment& environment, uint16_t& ourPort);

    class ClientConnection {
    public:
        virtual ~ClientConnection() = default;
    };

    class ClientSession {
    public:
        ClientSession(GenericMediaServer& ourServer, unsigned sessionId);
        virtual ~ClientSession();
        unsigned sessionId() const { return fOurSessionId; }
        void noteLiveness();
        static void noteClientLiveness(void* clientSession);
        ServerMediaSession* serverMediaSession() const { return fOurServerMediaSession; }
        // Uses one reference of the server's that the caller took.
        void setServerMediaSession(ServerMediaSession* sms) { fOurServerMediaSession = sms; }
        virtual bool usesSocket(int) const { return false; }

    protected:
        GenericMediaServer& fOurServer;
        unsigned fOurSessionId;
        ServerMediaSession* fOurServerMediaSession = nullptr;
        TaskToken fLivenessCheckTask = nullptr;

    private:
        static void livenessTimeoutTask(void* clientSession);
    };

protected:
    GenericMediaServer(UsageEnvironment& environment, int ourSocket, uint16_t ourPort, unsigned reclamationSeconds);
    ~GenericMediaServer() override;
    void cleanup();

    virtual ClientConnection* createNewClientConnection(int clientSocket, struct sockaddr_in clientAddr) = 0;
    virtual ClientSession* createNewClientSession(unsigned sessionId) = 0;

    // Looks a stream up and takes a reference on it (null when unknown).
    ServerMediaSession* referenceServerMediaSession(const std::string& streamName);
    // Gives a reference back; frees the stream when it was retired and this
    // was the last reference.
    void releaseServerMediaSession(ServerMediaSession* sms);

    ClientSession* createNewClientSessionWithId();
    ClientSession* lookupClientSession(unsigned sessionId) const;
    void deleteClientSession(ClientSession* session);
    void noteLivenessForSocket(int socketNum);
    void deleteClientSessionsForSocket(int socketNum);
    void removeClientConnection(ClientConnection* connection) { fClientConnections.erase(connection); }

    int fServerSocket;
    uint16_t fServerPort;
    unsigned fReclamationSeconds;
    std::set<ClientConnection*> fClientConnections;
    std::map<unsigned, ClientSession*> fClientSessions;

private:
    static void incomingConnectionHandler(void* instance, int mask);
    void incomingConnectionHandler();
    static void resumeAccepting(void* instance);
    // Removes the name under the table lock; true when the caller must
    // free the stream now (nobody references it).
    bool unregisterLocked(ServerMediaSession* sms);

    mutable std::mutex fTableLock;
    std::map<std::string, ServerMediaSession*> fServerMediaSessions;
    std::set<ServerMediaSession*> fRetiredSessions;  // unregistered, still referenced
    unsigned fPreviousSessionId = 0;
    TaskToken fAcceptResumeTask = nullptr;
    unsigned fAcceptFailures = 0;
    unsigned fRefusedConnections = 0;
};
