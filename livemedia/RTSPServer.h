#pragma once

#include <map>
#include <set>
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
    static RTSPServer* createNew(UsageEnvironment& environment, uint16_t ourPort = 554,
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
    RTSPServer(UsageEnvironment& environment, int ourSocket, uint16_t ourPort, UserAuthenticationDatabase* authDatabase,
               unsigned reclamationSeconds);
    ~RTSPServer() override;

    ClientConnection* createNewClientConnection(int clientSocket, struct sockaddr_in clientAddr) override;
    ClientSession* createNewClientSession(unsigned sessionId) override;
    virtual UserAuthenticationDatabase* getAuthenticationDatabaseForCommand(char const* cmdName);
    virtual bool specialClientAccessCheck(int, struct sockaddr_in&, char const*) { return true; }
    virtual bool specialClientUserAccessCheck(int, struct sockaddr_in&, char const*, char const*) { return true; }

private:
    friend class RTSPClientConnection;
    UserAuthenticationDatabase* fAuthDB;
    // GET halves of RTSP-over-HTTP tunnels waiting for (or joined by) their
    // POST half, by session cookie.
    std::map<std::string, RTSPClientConnection*> fTunnels;
};

class RTSPServer::RTSPClientConnection : public GenericMediaServer::ClientConnection {
public:
    RTSPClientConnection(RTSPServer& ourServer, int clientSocket, struct sockaddr_in clientAddr);
    ~RTSPClientConnection() override;

    // The socket responses and interleaved media go out on (for a tunnel:
    // its GET half).
    int socketNum() const { return fClientOutputSocket; }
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
    // Watches the GET half of a tunnel once requests come in on the POST half.
    static void tunnelOutputHandler(void* instance, int mask);
    void noteActivity();
    static void livenessTimeout(void* instance);
    void handleHTTPRequest(const RTSPRequest& request, unsigned consumed);
    void handleHTTPCmd_notSupported();
    void handleHTTPCmd_notFound();
    void handleHTTPCmd_OPTIONS();
    void handleHTTPCmd_TunnelingGET(const std::string& sessionCookie);
    // True when the POST half was joined to its GET half (this connection
    // then gives its socket away and ends).
    bool handleHTTPCmd_TunnelingPOST(const std::string& sessionCookie, const unsigned char* extra, unsigned extraSize);
    // Takes the POST half's socket (and base64 text already read from it).
    bool takeTunnelInput(int socketNum, const unsigned char* extra, unsigned extraSize);
    // Decodes the base64 text read from a tunnel into the request buffer.
    bool decodeTunnelledBytes();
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
    int fClientInputSocket;
    int fClientOutputSocket;
    struct sockaddr_in fClientAddr;
    bool fTunnelled = false;         // requests arrive base64-encoded on a POST half
    std::string fBase64Pending;      // undecoded tail of the tunnel's text
    std::string fSessionCookie;      // set on the GET half of a tunnel
    std::set<unsigned> fSessionIds;  // client sessions this connection worked with
    TaskToken fLivenessTask = nullptr;
    int fHandling = 0;               // nesting depth of request handling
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
