#include "RTSPServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base64.h"
#include "GroupsockHelper.h"
#include "LiveLibraryHooks.h"
#include "RTCPInstance.h"
#include "RTPInterface.h"
#include "ServerMediaSession.h"
#include "ServerMediaSubsession.h"
#include "UserAuthenticationDatabase.h"

namespace {

std::string IpText(uint32_t addr) {
    char ip[INET_ADDRSTRLEN] = "0.0.0.0";
    in_addr a{};
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, ip, sizeof ip);
    return ip;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

RTSPServer* RTSPServer::createNew(UsageEnvironment& env, uint16_t ourPort, UserAuthenticationDatabase* authDatabase,
                                  unsigned reclamationSeconds) {
    int ourSocket = setUpOurSocket(env, ourPort);
    if (ourSocket < 0) {
        delete authDatabase;
        return nullptr;
    }
    return new RTSPServer(env, ourSocket, ourPort, authDatabase, reclamationSeconds);
}

RTSPServer::RTSPServer(UsageEnvironment& env, int ourSocket, uint16_t ourPort, UserAuthenticationDatabase* authDatabase,
                       unsigned reclamationSeconds)
    : GenericMediaServer(env, ourSocket, ourPort, reclamationSeconds), fAuthDB(authDatabase) {}

RTSPServer::~RTSPServer() {
    cleanup();
    delete fAuthDB;
}

char const* RTSPServer::allowedCommandNames() { return "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY"; }

uint32_t RTSPServer::MyIpAddr() {
    return ReceivingInterfaceAddr != 0 ? ReceivingInterfaceAddr : ourIPAddress(envir());
}

std::string RTSPServer::rtspURL(ServerMediaSession const* serverMediaSession, int clientSocket) const {
    uint32_t addr = 0;
    if (clientSocket >= 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (getsockname(clientSocket, reinterpret_cast<sockaddr*>(&local), &len) == 0) addr = local.sin_addr.s_addr;
    }
    if (addr == 0) addr = const_cast<RTSPServer*>(this)->MyIpAddr();
    std::string url = "rtsp://" + IpText(addr);
    if (fServerPort != 554) url += ":" + std::to_string(fServerPort);
    return url + "/" + serverMediaSession->streamName();
}

GenericMediaServer::ClientConnection* RTSPServer::createNewClientConnection(int clientSocket, struct sockaddr_in clientAddr) {
    return new RTSPClientConnection(*this, clientSocket, clientAddr);
}

GenericMediaServer::ClientSession* RTSPServer::createNewClientSession(unsigned sessionId) {
    return new RTSPClientSession(*this, sessionId);
}

UserAuthenticationDatabase* RTSPServer::getAuthenticationDatabaseForCommand(char const*) { return fAuthDB; }

// ---- connection -----------------------------------------------------------

RTSPServer::RTSPClientConnection::RTSPClientConnection(RTSPServer& ourServer, int clientSocket,
                                                       struct sockaddr_in clientAddr)
    : fOurRTSPServer(ourServer), fClientInputSocket(clientSocket), fClientOutputSocket(clientSocket), fClientAddr(clientAddr) {
    ourServer.envir().taskScheduler().turnOnBackgroundReadHandling(fClientInputSocket, incomingRequestHandler, this);
    noteActivity();
}

RTSPServer::RTSPClientConnection::~RTSPClientConnection() {
    TaskScheduler& scheduler = fOurRTSPServer.envir().taskScheduler();
    scheduler.unscheduleDelayedTask(fLivenessTask);
    if (!fSessionCookie.empty()) {
        auto it = fOurRTSPServer.fTunnels.find(fSessionCookie);
        if (it != fOurRTSPServer.fTunnels.end() && it->second == this) fOurRTSPServer.fTunnels.erase(it);
    }
    if (fClientInputSocket >= 0 && fClientInputSocket != fClientOutputSocket) {
        scheduler.turnOffBackgroundReadHandling(fClientInputSocket);
        ::close(fClientInputSocket);
    }
    fOurRTSPServer.removeClientConnection(this);
    if (fClientOutputSocket >= 0) {
        scheduler.turnOffBackgroundReadHandling(fClientOutputSocket);
        // Interleaved streams die with the connection that carries them.
        fOurRTSPServer.deleteClientSessionsForSocket(fClientOutputSocket);
        RTPInterface::closeConnectionSocket(fClientOutputSocket);
    }
}

uint32_t RTSPServer::RTSPClientConnection::localAddr() const {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fClientOutputSocket, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return local.sin_addr.s_addr;
}

void RTSPServer::RTSPClientConnection::noteActivity() {
    if (fOurRTSPServer.reclamationSeconds() == 0) return;
    fOurRTSPServer.envir().taskScheduler().rescheduleDelayedTask(
        fLivenessTask, static_cast<int64_t>(fOurRTSPServer.reclamationSeconds()) * 1000000, livenessTimeout, this);
}

void RTSPServer::RTSPClientConnection::livenessTimeout(void* instance) {
    RTSPClientConnection* self = static_cast<RTSPClientConnection*>(instance);
    self->fLivenessTask = nullptr;
    // A connection stays while a session it set up or used is alive (that
    // session has time-outs of its own), and never ends under its own
    // request handling.
    bool keep = self->fHandling > 0;
    for (auto it = self->fSessionIds.begin(); it != self->fSessionIds.end();) {
        if (self->fOurRTSPServer.lookupClientSession(*it) != nullptr) {
            keep = true;
            ++it;
        } else {
            it = self->fSessionIds.erase(it);
        }
    }
    if (keep) {
        self->noteActivity();
    } else {
        delete self;
    }
}

void RTSPServer::RTSPClientConnection::incomingRequestHandler(void* instance, int) {
    static_cast<RTSPClientConnection*>(instance)->incomingRequestHandler();
}

void RTSPServer::RTSPClientConnection::incomingRequestHandler() {
    unsigned space = kRequestBufferSize - fRequestBytesAlreadySeen;
    ssize_t n;
    if (!fTunnelled) {
        n = space == 0 ? 0 : recv(fClientInputSocket, fRequestBuffer + fRequestBytesAlreadySeen, space, 0);
    } else {
        // Four characters of base64 carry three bytes of request.
        char text[kRequestBufferSize / 3 * 4 + 4];
        size_t room = space / 3 * 4;
        room = room > fBase64Pending.size() ? room - fBase64Pending.size() : 0;
        n = room == 0 ? 0 : recv(fClientInputSocket, text, room, 0);
        if (n > 0) fBase64Pending.append(text, static_cast<size_t>(n));
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        delete this;
        return;
    }
    noteActivity();
    if (fTunnelled) {
        if (!decodeTunnelledBytes()) {
            delete this;
            return;
        }
    } else {
        fRequestBytesAlreadySeen += static_cast<unsigned>(n);
    }
    if (!handleRequestBytes()) delete this;
}

bool RTSPServer::RTSPClientConnection::decodeTunnelledBytes() {
    std::string decoded;
    size_t used = base64DecodeSome(fBase64Pending.data(), fBase64Pending.size(), decoded);
    fBase64Pending.erase(0, used);
    if (fBase64Pending.size() > 64) return false;  // not base64 at all
    if (decoded.size() > kRequestBufferSize - fRequestBytesAlreadySeen) return false;
    memcpy(fRequestBuffer + fRequestBytesAlreadySeen, decoded.data(), decoded.size());
    fRequestBytesAlreadySeen += static_cast<unsigned>(decoded.size());
    return true;
}

void RTSPServer::RTSPClientConnection::tunnelOutputHandler(void* instance, int) {
    RTSPClientConnection* self = static_cast<RTSPClientConnection*>(instance);
    // Nothing is expected on the GET half; its end ends the tunnel.
    char discard[512];
    ssize_t n = recv(self->fClientOutputSocket, discard, sizeof discard, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n > 0) return;
    if (self->fHandling > 0) {
        // Ends when its request handling unwinds.
        self->fOurRTSPServer.envir().taskScheduler().turnOffBackgroundReadHandling(self->fClientOutputSocket);
        self->fIsActive = false;
        return;
    }
    delete self;
}

bool RTSPServer::RTSPClientConnection::handleRequestBytes() {
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(fHandling);
    for (;;) {
        if (fRequestBytesAlreadySeen == 0) return true;
        unsigned consumed = 0;
        if (fRequestBuffer[0] == '$') {
            // Interleaved data from the client (its RTCP reports).
            if (fRequestBytesAlreadySeen < 4) return true;
            unsigned size = (fRequestBuffer[2] << 8) | fRequestBuffer[3];
            if (fRequestBytesAlreadySeen < 4 + size) return true;
            fOurRTSPServer.noteLivenessForSocket(fClientOutputSocket);
            RTCPInstance::handleInterleavedPacket(fClientOutputSocket, fRequestBuffer[1], fRequestBuffer + 4, size);
            consumed = 4 + size;
        } else {
            const unsigned char* end = nullptr;
            for (unsigned i = 0; i + 4 <= fRequestBytesAlreadySeen; ++i) {
                if (memcmp(fRequestBuffer + i, "\r\n\r\n", 4) == 0) {
                    end = fRequestBuffer + i;
                    break;
                }
            }
            if (end == nullptr) return fRequestBytesAlreadySeen < kRequestBufferSize;  // full and no end: give up
            unsigned headSize = static_cast<unsigned>(end - fRequestBuffer);
            RTSPRequest request;
            bool parsed = parseRTSPRequestString(reinterpret_cast<const char*>(fRequestBuffer), headSize, request);
            if (!parsed && !fTunnelled &&
                parseHTTPRequestString(reinterpret_cast<const char*>(fRequestBuffer), headSize, request)) {
                // The body of a tunnel's POST is the tunnel itself: no
                // Content-Length wait.
                handleHTTPRequest(request, headSize + 4);
                if (!fIsActive) return false;
                continue;
            }
            unsigned total = headSize + 4 + (parsed ? request.contentLength : 0);
            if (total > kRequestBufferSize) return false;
            if (fRequestBytesAlreadySeen < total) return true;  // body still coming
            consumed = total;
            fNoResponse = false;
            fResponse.clear();
            if (parsed) {
                fCurrentCSeq = request.cseq;
                handleRequest(request);
            } else {
                fCurrentCSeq.clear();
                handleCmd_bad();
            }
            if (!fNoResponse) sendResponse();
        }
        memmove(fRequestBuffer, fRequestBuffer + consumed, fRequestBytesAlreadySeen - consumed);
        fRequestBytesAlreadySeen -= consumed;
        if (!fIsActive) return false;
    }
}

void RTSPServer::RTSPClientConnection::handleHTTPRequest(const RTSPRequest& request, unsigned consumed) {
    const std::string* cookieHeader = request.header("x-sessioncookie");
    std::string cookie = cookieHeader != nullptr ? cookieHeader->substr(0, RTSP_PARAM_STRING_MAX) : "";
    const unsigned char* extra = fRequestBuffer + consumed;
    unsigned extraSize = fRequestBytesAlreadySeen - consumed;
    fResponse.clear();
    bool keep = false;
    if (request.cmdName == "GET" && !cookie.empty()) {
        handleHTTPCmd_TunnelingGET(cookie);
        keep = !fSessionCookie.empty();
    } else if (request.cmdName == "GET") {
        handleHTTPCmd_notFound();  // no streaming of files over HTTP
    } else if (request.cmdName == "POST" && !cookie.empty()) {
        if (handleHTTPCmd_TunnelingPOST(cookie, extra, extraSize)) {
            // The socket now belongs to the GET half.
            fRequestBytesAlreadySeen = 0;
            fIsActive = false;
            return;
        }
    } else if (request.cmdName == "OPTIONS") {
        handleHTTPCmd_OPTIONS();
        keep = true;
    } else {
        handleHTTPCmd_notSupported();
    }
    if (!fResponse.empty()) {
        LibraryLock lock;
        if (!RTPInterface::sendResponseOverTCP(fClientOutputSocket, reinterpret_cast<const unsigned char*>(fResponse.data()),
                                               static_cast<unsigned>(fResponse.size()))) {
            keep = false;
        }
    }
    memmove(fRequestBuffer, fRequestBuffer + consumed, fRequestBytesAlreadySeen - consumed);
    fRequestBytesAlreadySeen -= consumed;
    if (!keep) fIsActive = false;
}

void RTSPServer::RTSPClientConnection::handleHTTPCmd_notSupported() {
    fResponse = Format("HTTP/1.1 405 Method Not Allowed\r\n%s\r\n", dateHeader().c_str());
}

void RTSPServer::RTSPClientConnection::handleHTTPCmd_notFound() {
    fResponse = Format("HTTP/1.1 404 Not Found\r\n%s\r\n", dateHeader().c_str());
}

void RTSPServer::RTSPClientConnection::handleHTTPCmd_OPTIONS() {
    fResponse = Format("HTTP/1.1 200 OK\r\n%sAccess-Control-Allow-Origin: *\r\n"
                       "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
                       "Access-Control-Allow-Headers: x-sessioncookie, Pragma, Cache-Control\r\n"
                       "Access-Control-Max-Age: 1728000\r\n\r\n",
                       dateHeader().c_str());
}

void RTSPServer::RTSPClientConnection::handleHTTPCmd_TunnelingGET(const std::string& sessionCookie) {
    auto& tunnels = fOurRTSPServer.fTunnels;
    if (!fSessionCookie.empty() || tunnels.count(sessionCookie) != 0) {
        // A cookie names one tunnel; another GET may not take it over.
        fResponse = Format("HTTP/1.1 400 Bad Request\r\n%s\r\n", dateHeader().c_str());
        return;
    }
    fSessionCookie = sessionCookie;
    tunnels[sessionCookie] = this;
    fResponse = Format("HTTP/1.1 200 OK\r\n%sCache-Control: no-cache\r\nPragma: no-cache\r\n"
                       "Content-Type: application/x-rtsp-tunnelled\r\n\r\n",
                       dateHeader().c_str());
}

bool RTSPServer::RTSPClientConnection::handleHTTPCmd_TunnelingPOST(const std::string& sessionCookie,
                                                                   const unsigned char* extra, unsigned extraSize) {
    auto it = fOurRTSPServer.fTunnels.find(sessionCookie);
    if (it == fOurRTSPServer.fTunnels.end() || it->second == this) {
        handleHTTPCmd_notFound();
        return false;
    }
    RTSPClientConnection* getHalf = it->second;
    if (getHalf->fHandling > 0) {
        // The GET half is inside a request of its own (a description that
        // waits for the stream): it cannot take a new input now.
        handleHTTPCmd_notFound();
        return false;
    }
    int socketNum = fClientInputSocket;
    fOurRTSPServer.envir().taskScheduler().turnOffBackgroundReadHandling(socketNum);
    fClientInputSocket = fClientOutputSocket = -1;
    std::string rest(reinterpret_cast<const char*>(extra), extraSize);
    if (!getHalf->takeTunnelInput(socketNum, reinterpret_cast<const unsigned char*>(rest.data()),
                                  static_cast<unsigned>(rest.size()))) {
        delete getHalf;
    }
    return true;
}

bool RTSPServer::RTSPClientConnection::takeTunnelInput(int socketNum, const unsigned char* extra, unsigned extraSize) {
    TaskScheduler& scheduler = fOurRTSPServer.envir().taskScheduler();
    if (fClientInputSocket >= 0 && fClientInputSocket != fClientOutputSocket) {
        // A client may open a new POST half; the old one is done.
        scheduler.turnOffBackgroundReadHandling(fClientInputSocket);
        ::close(fClientInputSocket);
    }
    scheduler.setBackgroundHandling(fClientOutputSocket, TaskScheduler::SOCKET_READABLE, tunnelOutputHandler, this);
    fClientInputSocket = socketNum;
    fTunnelled = true;
    fRequestBytesAlreadySeen = 0;
    fBase64Pending.clear();
    scheduler.turnOnBackgroundReadHandling(fClientInputSocket, incomingRequestHandler, this);
    noteActivity();
    fBase64Pending.assign(reinterpret_cast<const char*>(extra), extraSize);
    if (!decodeTunnelledBytes()) return false;
    return handleRequestBytes();
}

void RTSPServer::RTSPClientConnection::sendResponse() {
    if (fResponse.empty()) return;
    LibraryLock lock;
    if (!RTPInterface::sendResponseOverTCP(fClientOutputSocket, reinterpret_cast<const unsigned char*>(fResponse.data()),
                                           static_cast<unsigned>(fResponse.size()))) {
        fIsActive = false;
    }
}

void RTSPServer::RTSPClientConnection::handleRequest(const RTSPRequest& request) {
    RTSPClientSession* session = nullptr;
    bool namedSession = !request.sessionId.empty();
    if (namedSession) {
        char* endp = nullptr;
        unsigned long id = strtoul(request.sessionId.c_str(), &endp, 16);
        if (endp != nullptr && *endp == '\0' && id <= 0xFFFFFFFFul) {
            session = static_cast<RTSPClientSession*>(fOurRTSPServer.lookupClientSession(static_cast<unsigned>(id)));
        }
        if (session != nullptr) {
            session->noteLiveness();
            fSessionIds.insert(session->sessionId());
        }
    }
    const std::string& cmd = request.cmdName;
    bool urlIsStar = request.url == "*";

    if (cmd == "OPTIONS") {
        if (namedSession && session == nullptr) {
            handleCmd_sessionNotFound();
        } else {
            handleCmd_OPTIONS();
        }
    } else if (cmd == "GET_PARAMETER") {
        fNoResponse = true;  // keep-alive only
    } else if (urlIsStar) {
        if (cmd == "SET_PARAMETER") {
            setResponseStatus("200 OK");
        } else {
            handleCmd_notSupported();
        }
    } else if (cmd == "DESCRIBE") {
        handleCmd_DESCRIBE(request);
    } else if (cmd == "SETUP") {
        if (!namedSession) {
            if (!authenticationOK("SETUP", request)) return;
            session = static_cast<RTSPClientSession*>(fOurRTSPServer.createNewClientSessionWithId());
            if (session != nullptr) fSessionIds.insert(session->sessionId());
        }
        if (session == nullptr) {
            handleCmd_sessionNotFound();
        } else {
            session->handleCmd_SETUP(this, request);
        }
    } else if (cmd == "TEARDOWN" || cmd == "PLAY" || cmd == "PAUSE" || cmd == "SET_PARAMETER") {
        if (session == nullptr) {
            handleCmd_sessionNotFound();
        } else {
            session->handleCmd_withinSession(this, request);
        }
    } else {
        // Everything else, REGISTER and DEREGISTER included.
        handleCmd_notSupported();
    }
}

void RTSPServer::RTSPClientConnection::setResponseStatus(char const* status) {
    fResponse = Format("RTSP/1.0 %s\r\nCSeq: %s\r\n%s\r\n", status, fCurrentCSeq.c_str(), dateHeader().c_str());
}

void RTSPServer::RTSPClientConnection::handleCmd_OPTIONS() {
    fResponse = Format("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sPublic: %s\r\n\r\n", fCurrentCSeq.c_str(),
                       dateHeader().c_str(), fOurRTSPServer.allowedCommandNames());
}

void RTSPServer::RTSPClientConnection::handleCmd_bad() {
    fResponse = Format("RTSP/1.0 400 Bad Request\r\n%sAllow: %s\r\n\r\n", dateHeader().c_str(),
                       fOurRTSPServer.allowedCommandNames());
}

void RTSPServer::RTSPClientConnection::handleCmd_notSupported() {
    fResponse = Format("RTSP/1.0 405 Method Not Allowed\r\nCSeq: %s\r\n%sAllow: %s\r\n\r\n", fCurrentCSeq.c_str(),
                       dateHeader().c_str(), fOurRTSPServer.allowedCommandNames());
}

void RTSPServer::RTSPClientConnection::handleCmd_notFound() { setResponseStatus("404 Stream Not Found"); }

void RTSPServer::RTSPClientConnection::handleCmd_sessionNotFound() { setResponseStatus("454 Session Not Found"); }

void RTSPServer::RTSPClientConnection::handleCmd_unsupportedTransport() { setResponseStatus("461 Unsupported Transport"); }

bool RTSPServer::RTSPClientConnection::authenticationOK(char const* cmdName, const RTSPRequest& request) {
    if (!fOurRTSPServer.specialClientAccessCheck(fClientOutputSocket, fClientAddr, request.url.c_str())) {
        setResponseStatus("401 Unauthorized");
        return false;
    }
    UserAuthenticationDatabase* authDB = fOurRTSPServer.getAuthenticationDatabaseForCommand(cmdName);
    if (authDB == nullptr) return true;
    const std::string* authorization = request.header("authorization");
    if (authorization != nullptr && fCurrentAuthenticator.realm() == authDB->realm() &&
        fCurrentAuthenticator.check(*authDB, *authorization, cmdName)) {
        return true;
    }
    fCurrentAuthenticator.setRealmAndRandomNonce(authDB->realm());
    fResponse = Format("RTSP/1.0 401 Unauthorized\r\nCSeq: %s\r\n%sWWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\"\r\n\r\n",
                       fCurrentCSeq.c_str(), dateHeader().c_str(), fCurrentAuthenticator.realm().c_str(),
                       fCurrentAuthenticator.nonce().c_str());
    return false;
}

void RTSPServer::RTSPClientConnection::handleCmd_DESCRIBE(const RTSPRequest& request) {
    if (!authenticationOK("DESCRIBE", request)) return;
    std::string streamName =
        request.urlPreSuffix.empty() ? request.urlSuffix : request.urlPreSuffix + "/" + request.urlSuffix;
    ServerMediaSession* session = fOurRTSPServer.referenceServerMediaSession(streamName);
    if (session == nullptr) {
        handleCmd_notFound();
        return;
    }
    // Building the description may run the event loop while the stream
    // shows its parameter sets; this connection's own requests wait.
    fOurRTSPServer.envir().taskScheduler().turnOffBackgroundReadHandling(fClientInputSocket);
    std::string sdp = session->generateSDPDescription(localAddr());
    fOurRTSPServer.envir().taskScheduler().turnOnBackgroundReadHandling(fClientInputSocket, incomingRequestHandler, this);
    if (sdp.empty() || session->numSubsessions() == 0) {
        handleCmd_notFound();
    } else {
        std::string url = fOurRTSPServer.rtspURL(session, fClientOutputSocket);
        fResponse = Format("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sContent-Base: %s/\r\nContent-Type: application/sdp\r\nContent-Length: %zu\r\n\r\n",
                           fCurrentCSeq.c_str(), dateHeader().c_str(), url.c_str(), sdp.size()) +
                    sdp;
    }
    fOurRTSPServer.releaseServerMediaSession(session);
}

// ---- client session -------------------------------------------------------

RTSPServer::RTSPClientSession::RTSPClientSession(RTSPServer& ourServer, unsigned sessionId)
    : ClientSession(ourServer, sessionId), fOurRTSPServer(ourServer) {}

RTSPServer::RTSPClientSession::~RTSPClientSession() { reclaimStreamStates(); }

void RTSPServer::RTSPClientSession::reclaimStreamStates() {
    for (StreamStateRecord& r : fStreamStates) {
        if (r.subsession != nullptr) r.subsession->deleteStream(fOurSessionId, r.streamToken);
    }
    fStreamStates.clear();
}

void RTSPServer::RTSPClientSession::handleCmd_SETUP(RTSPClientConnection* conn, const RTSPRequest& request) {
    std::string full = request.urlPreSuffix.empty() ? request.urlSuffix : request.urlPreSuffix + "/" + request.urlSuffix;
    std::string trackId;
    ServerMediaSession* sms = fOurServerMediaSession;
    if (sms == nullptr) {
        sms = fOurRTSPServer.referenceServerMediaSession(full);
        if (sms == nullptr && !request.urlPreSuffix.empty()) {
            sms = fOurRTSPServer.referenceServerMediaSession(request.urlPreSuffix);
            trackId = request.urlSuffix;
        }
        if (sms == nullptr) {
            conn->handleCmd_notFound();
            if (fStreamStates.empty()) fOurRTSPServer.deleteClientSession(this);
            return;
        }
        setServerMediaSession(sms);
    } else if (full != sms->streamName()) {
        if (request.urlPreSuffix != sms->streamName()) {
            conn->handleCmd_bad();
            return;
        }
        trackId = request.urlSuffix;
    }

    ServerMediaSubsession* subsession = nullptr;
    if (trackId.empty()) {
        if (sms->numSubsessions() == 1) subsession = sms->subsession(0);
    } else {
        subsession = sms->lookupSubsessionByTrackId(trackId);
    }
    if (subsession == nullptr) {
        conn->handleCmd_notFound();
        if (fStreamStates.empty()) fOurRTSPServer.deleteClientSession(this);
        return;
    }

    // Transport: RTP over UDP (unicast or the track's group), RTP interleaved
    // on this connection, or the stream's bytes as raw UDP datagrams.
    const std::string* transportHeader = request.header("transport");
    std::string transport = transportHeader ? *transportHeader : "";
    size_t comma = transport.find(',');
    if (comma != std::string::npos) transport.resize(comma);
    bool tcp = false, udp = false, raw = false, multicast = false, haveInterleaved = false, haveClientPort = false;
    std::string rawModeString;
    unsigned rtpCh = 0, rtcpCh = 1, clientRTPPort = 0, clientRTCPPort = 0;
    size_t pos = 0;
    while (pos <= transport.size()) {
        size_t semi = transport.find(';', pos);
        if (semi == std::string::npos) semi = transport.size();
        std::string field = transport.substr(pos, semi - pos);
        pos = semi + 1;
        unsigned a = 0, b = 0;
        // The last mode named counts.
        if (field == "RTP/AVP/TCP") { tcp = true; udp = raw = false; }
        else if (field == "RTP/AVP" || field == "RTP/AVP/UDP") { udp = true; tcp = raw = false; }
        else if (field == "RAW/RAW/UDP" || field == "MP2T/H2221/UDP") { raw = true; tcp = udp = false; rawModeString = field; }
        else if (field == "multicast") multicast = true;
        else if (sscanf(field.c_str(), "interleaved=%u-%u", &a, &b) == 2) { rtpCh = a; rtcpCh = b; haveInterleaved = true; }
        else if (sscanf(field.c_str(), "interleaved=%u", &a) == 1) { rtpCh = a; rtcpCh = a + 1; haveInterleaved = true; }
        else if (sscanf(field.c_str(), "client_port=%u-%u", &a, &b) == 2) { clientRTPPort = a; clientRTCPPort = b; haveClientPort = true; }
        else if (sscanf(field.c_str(), "client_port=%u", &a) == 1) { clientRTPPort = a; clientRTCPPort = a + 1; haveClientPort = true; }
    }
    // Raw UDP has one port; a second one named is not used.
    if (raw) clientRTCPPort = 0;
    // "destination=" and "ttl=" are not taken from the client: media goes to
    // the address the request came from, or to the track's own group.
    if (tcp) multicast = false;
    bool unicastUDP = (udp || raw) && !multicast;
    if ((!tcp && !udp && !raw) || (raw && multicast) ||
        (unicastUDP && (!haveClientPort || clientRTPPort == 0 || (udp && clientRTCPPort == 0))) || rtpCh > 255 ||
        rtcpCh > 255 || clientRTPPort > 65535 || clientRTCPPort > 65535) {
        conn->handleCmd_unsupportedTransport();
        if (fStreamStates.empty()) fOurRTSPServer.deleteClientSession(this);
        return;
    }
    if (tcp && !haveInterleaved) {
        rtpCh = fTCPChannelsUsed;
        rtcpCh = fTCPChannelsUsed + 1u;
    }
    if (tcp) {
        fTCPStreamSocket = conn->socketNum();
        fTCPChannelsUsed = static_cast<unsigned char>(rtcpCh + 1);
    }

    // A track set up again replaces its earlier stream.
    for (auto it = fStreamStates.begin(); it != fStreamStates.end(); ++it) {
        if (it->subsession == subsession) {
            subsession->deleteStream(fOurSessionId, it->streamToken);
            fStreamStates.erase(it);
            break;
        }
    }

    uint32_t destinationAddress = 0;
    uint8_t destinationTTL = 255;
    bool isMulticast = multicast;
    uint16_t serverRTPPort = 0, serverRTCPPort = 0;
    void* streamToken = nullptr;
    uint16_t rtpPort16 = static_cast<uint16_t>(clientRTPPort), rtcpPort16 = static_cast<uint16_t>(clientRTCPPort);
    subsession->getStreamParameters(fOurSessionId, conn->clientAddr().sin_addr.s_addr, rtpPort16, rtcpPort16,
                                    tcp ? conn->socketNum() : -1, static_cast<unsigned char>(rtpCh),
                                    static_cast<unsigned char>(rtcpCh), destinationAddress, destinationTTL,
                                    isMulticast, serverRTPPort, serverRTCPPort, streamToken);
    if (streamToken == nullptr) {
        conn->setResponseStatus("500 Internal Server Error");
        if (fStreamStates.empty()) fOurRTSPServer.deleteClientSession(this);
        return;
    }
    fStreamStates.push_back(StreamStateRecord{subsession, streamToken});

    std::string dest = IpText(destinationAddress), src = IpText(conn->localAddr());
    std::string transportLine =
        isMulticast
            ? Format("Transport: RTP/AVP;multicast;destination=%s;source=%s;port=%u-%u;ttl=%u\r\n", dest.c_str(),
                     src.c_str(), serverRTPPort, serverRTCPPort, destinationTTL)
        : tcp ? Format("Transport: RTP/AVP/TCP;unicast;destination=%s;source=%s;interleaved=%u-%u\r\n", dest.c_str(),
                     src.c_str(), rtpCh, rtcpCh)
        : raw ? Format("Transport: %s;unicast;destination=%s;source=%s;client_port=%u;server_port=%u\r\n",
                       rawModeString.c_str(), dest.c_str(), src.c_str(), clientRTPPort, serverRTPPort)
            : Format("Transport: RTP/AVP;unicast;destination=%s;source=%s;client_port=%u-%u;server_port=%u-%u\r\n",
                     dest.c_str(), src.c_str(), clientRTPPort, clientRTCPPort, serverRTPPort, serverRTCPPort);
    conn->fResponse = Format("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s", conn->fCurrentCSeq.c_str(), dateHeader().c_str()) +
                      transportLine +
                      Format("Session: %08X;timeout=%u\r\n\r\n", fOurSessionId, fOurRTSPServer.reclamationSeconds());

    if (request.header("x-playnow") != nullptr || request.header("range") != nullptr) {
        // Start at once, after the SETUP response has gone out.
        conn->sendResponse();
        conn->fResponse.clear();
        handleCmd_PLAY(conn, subsession, request);
        conn->fResponse.clear();
    }
}

void RTSPServer::RTSPClientSession::handleCmd_withinSession(RTSPClientConnection* conn, const RTSPRequest& request) {
    ServerMediaSession* sms = fOurServerMediaSession;
    if (sms == nullptr) {
        conn->handleCmd_notFound();
        return;
    }
    std::string full = request.urlPreSuffix.empty() ? request.urlSuffix : request.urlPreSuffix + "/" + request.urlSuffix;
    ServerMediaSubsession* subsession = nullptr;  // null: the whole session
    if (full.empty() || full == sms->streamName()) {
        subsession = nullptr;
    } else if (request.urlPreSuffix == sms->streamName()) {
        subsession = sms->lookupSubsessionByTrackId(request.urlSuffix);
        if (subsession == nullptr) {
            conn->handleCmd_notFound();
            return;
        }
    } else {
        conn->handleCmd_notFound();
        return;
    }
    const std::string& cmd = request.cmdName;
    if (cmd == "TEARDOWN") {
        handleCmd_TEARDOWN(conn, subsession);  // may delete this session
    } else if (cmd == "PLAY") {
        handleCmd_PLAY(conn, subsession, request);
    } else if (cmd == "PAUSE") {
        handleCmd_PAUSE(conn, subsession);
    } else {
        handleCmd_SET_PARAMETER(conn);
    }
}

void RTSPServer::RTSPClientSession::handleCmd_TEARDOWN(RTSPClientConnection* conn, ServerMediaSubsession* subsession) {
    for (auto it = fStreamStates.begin(); it != fStreamStates.end();) {
        if (subsession == nullptr || it->subsession == subsession) {
            it->subsession->deleteStream(fOurSessionId, it->streamToken);
            it = fStreamStates.erase(it);
        } else {
            ++it;
        }
    }
    conn->setResponseStatus("200 OK");
    if (fStreamStates.empty()) fOurRTSPServer.deleteClientSession(this);
}

void RTSPServer::RTSPClientSession::handleCmd_PLAY(RTSPClientConnection* conn, ServerMediaSubsession* subsession,
                                                   const RTSPRequest&) {
    std::string base = fOurRTSPServer.rtspURL(fOurServerMediaSession, conn->socketNum());
    std::string rtpInfo;
    for (StreamStateRecord& r : fStreamStates) {
        if (subsession != nullptr && r.subsession != subsession) continue;
        unsigned short rtpSeqNum = 0;
        unsigned rtpTimestamp = 0;
        r.subsession->startStream(fOurSessionId, r.streamToken, &GenericMediaServer::ClientSession::noteClientLiveness,
                                  this, rtpSeqNum, rtpTimestamp);
        if (!rtpInfo.empty()) rtpInfo += ",";
        rtpInfo += Format("url=%s/%s;seq=%d;rtptime=%u", base.c_str(), r.subsession->trackId(), rtpSeqNum, rtpTimestamp);
    }
    conn->fResponse = Format("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sRange: npt=0.000-\r\nSession: %08X\r\n",
                             conn->fCurrentCSeq.c_str(), dateHeader().c_str(), fOurSessionId) +
                      (rtpInfo.empty() ? std::string() : "RTP-Info: " + rtpInfo + "\r\n") + "\r\n";
}

void RTSPServer::RTSPClientSession::handleCmd_PAUSE(RTSPClientConnection* conn, ServerMediaSubsession* subsession) {
    for (StreamStateRecord& r : fStreamStates) {
        if (subsession == nullptr || r.subsession == subsession) r.subsession->pauseStream(fOurSessionId, r.streamToken);
    }
    conn->fResponse = Format("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sSession: %08X\r\n\r\n", conn->fCurrentCSeq.c_str(),
                             dateHeader().c_str(), fOurSessionId);
}

void RTSPServer::RTSPClientSession::handleCmd_SET_PARAMETER(RTSPClientConnection* conn) {
    conn->fResponse = Format("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sSession: %08X\r\n\r\n", conn->fCurrentCSeq.c_str(),
                             dateHeader().c_str(), fOurSessionId);
}
