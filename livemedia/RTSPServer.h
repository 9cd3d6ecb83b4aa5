#pragma once

#include <string>
#include <vector>

#include "DigestAuthentication.h"
#include "GenericMediaServer.h"
#include "RTSPCommon.h"

class ServerMediaSubsession;
class UserAuthenticationDatabase;

// RTSP 1.0 server. Responses are written under the library lock (pushing
// threads write interleaved RTP to the same sockets); GET_PARAMETER is a
// silent keep-alive.
class RTSPServer : public GenericMediaServer {
public:
    // Takes ownership of authDatabase (which may be null).
    static RTSPServer* createNew(UsageEnvironment& env, uint16_t ourPort = 554,
                                 UserAuthenticationDatabase* authDatabase = nullptr,
                                 unsigned reclamationSeconds = 65);

    bool isRTSPServer() const override { return true; }
    virtual char const* allowedCommandNames();
    uint32_t MyIpAddr();
    std::string rtspURL(ServerMediaSession const* serverMediaSession, int clientSocket = -1) const;

    class RTSPClientConnection;
    class RTSPClientSession;

    static constexpr unsigned kRequestBufferSize = 20000;

protected:
    RTSPServer(UsageEnvironment& env, int ourSocket, uint16_t ourPort, UserAuthenticationDatabase* authDatabase,
               unsigned reclamationSeconds);
    ~RTSPServer() override;

    ClientConnection* createNewClientConnection(int clientSocket, struct sockaddr_in clientAddr) override;
    ClientSession* createNewClientSession(unsigned sessionId) override;
    virtual UserAuthenticationDatabase* getAuthenticationDatabaseForCommand(char const* cmdName);
    virtual bool specialClientAccessCheck(int, struct sockaddr_in&, char const*) { return true; }
    virtual bool specialClientUserAccessCheck(int, struct sockaddr_in&, char const*, char const*) { return true; }

private:
    UserAuthenticationDatabase* fAuthDB;
};

class RTSPServer::RTSPClientConnection : public GenericMediaServer::ClientConnection {
public:
    RTSPClientConnection(RTSPServer& ourServer, int clientSocket, struct sockaddr_in clientAddr);
    ~RTSPClientConnection() override;

    int socketNum() const { return fClientSocket; }
    const sockaddr_in& clientAddr() const { return fClientAddr; }
    uint32_t localAddr() const;

    // Response text under construction for the request being handled.
    void setResponse(const std::string& text) { fResponse = text; }
    void setResponseStatus(char const* status);  // "404 Stream Not Found" etc.
    const std::string& cseq() const { return fCurrentCSeq; }

private:
    friend class RTSPServer;
    friend class RTSPClientSession;

    static void incomingRequestHandler(void* instance, int mask);
    void incomingRequestHandler();
    // Handles what the buffer holds; false when the connection must end.
    bool handleRequestBytes();
    void handleRequest(const RTSPRequest& request);
    void sendResponse();

    void handleCmd_OPTIONS();
    void handleCmd_DESCRIBE(const RTSPRequest& request);
    void handleCmd_bad();
    void handleCmd_notSupported();
    void handleCmd_notFound();
    void handleCmd_sessionNotFound();
    void handleCmd_unsupportedTransport();
    bool authenticationOK(char const* cmdName, const RTSPRequest& request);

    RTSPServer& fOurRTSPServer;
    int fClientSocket;
    struct sockaddr_in fClientAddr;
    unsigned char fRequestBuffer[kRequestBufferSize];
    unsigned fRequestBytesAlreadySeen = 0;
    std::string fResponse;
    std::string fCurrentCSeq;
    bool fNoResponse = false;
    bool fIsActive = true;
    Authenticator fCurrentAuthenticator;
};

class RTSPServer::RTSPClientSession : public GenericMediaServer::ClientSession {
public:
    RTSPClientSession(RTSPServer& ourServer, unsigned sessionId);
    ~RTSPClientSession() override;

    bool usesSocket(int socketNum) const override { return fTCPStreamSocket >= 0 && fTCPStreamSocket == socketNum; }

private:
    friend class RTSPClientConnection;

    void handleCmd_SETUP(RTSPClientConnection* ourClientConnection, const RTSPRequest& request);
    void handleCmd_withinSession(RTSPClientConnection* ourClientConnection, const RTSPRequest& request);
    void handleCmd_TEARDOWN(RTSPClientConnection* ourClientConnection, ServerMediaSubsession* subsession);
    void handleCmd_PLAY(RTSPClientConnection* ourClientConnection, ServerMediaSubsession* subsession,
                        const RTSPRequest& request);
    void handleCmd_PAUSE(RTSPClientConnection* ourClientConnection, ServerMediaSubsession* subsession);
    void handleCmd_SET_PARAMETER(RTSPClientConnection* ourClientConnection);
    void reclaimStreamStates();

    RTSPServer& fOurRTSPServer;
    struct StreamStateRecord {
        ServerMediaSubsession* subsession;
        void* streamToken;
    };
    std::vector<StreamStateRecord> fStreamStates;
    int fTCPStreamSocket = -1;
    unsigned char fTCPChannelsUsed = 0;
    bool fPlayAfterSetup = false;
};
