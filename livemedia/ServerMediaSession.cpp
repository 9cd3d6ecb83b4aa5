#include "ServerMediaSession.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <cstdio>

#include "ServerMediaSubsession.h"

ServerMediaSession* ServerMediaSession::createNew(UsageEnvironment& env, char const* streamName, char const* info,
                                                  char const* description, bool isSSM, char const* miscSDPLines) {
    return new ServerMediaSession(env, nullptr, streamName, info, description, isSSM, miscSDPLines);
}

ServerMediaSession* ServerMediaSession::createNew(UsageEnvironment& env, GenericMediaServer* ourServer,
                                                  char const* streamName, char const* info, char const* description,
                                                  bool isSSM, char const* miscSDPLines) {
    return new ServerMediaSession(env, ourServer, streamName, info, description, isSSM, miscSDPLines);
}

ServerMediaSession::ServerMediaSession(UsageEnvironment& env, GenericMediaServer* ourServer, char const* streamName,
                                       char const* info, char const* description, bool isSSM,
                                       char const* miscSDPLines)
    : Medium(env),
      fOurServer(ourServer),
      fStreamName(streamName ? streamName : ""),
      fInfoSDPString(info ? info : ""),
      fDescriptionSDPString(description ? description : ""),
      fMiscSDPLines(miscSDPLines ? miscSDPLines : ""),
      fIsSSM(isSSM) {
    gettimeofday(&fCreationTime, nullptr);
}

ServerMediaSession::~ServerMediaSession() {
    for (ServerMediaSubsession* s : fSubsessions) Medium::close(s);
}

bool ServerMediaSession::addSubsession(ServerMediaSubsession* subsession) {
    if (subsession == nullptr || subsession->fParentSession != nullptr) return false;
    fSubsessions.push_back(subsession);
    subsession->fParentSession = this;
    subsession->fTrackNumber = static_cast<unsigned>(fSubsessions.size());
    return true;
}

ServerMediaSubsession* ServerMediaSession::lookupSubsessionByTrackId(const std::string& trackId) const {
    for (ServerMediaSubsession* s : fSubsessions) {
        if (trackId == s->trackId()) return s;
    }
    return nullptr;
}

std::string ServerMediaSession::generateSDPDescription(uint32_t serverAddr) {
    char ip[INET_ADDRSTRLEN] = "0.0.0.0";
    in_addr a{};
    a.s_addr = serverAddr;
    inet_ntop(AF_INET, &a, ip, sizeof ip);

    std::string media;
    for (ServerMediaSubsession* s : fSubsessions) {
        const char* lines = s->sdpLines();
        if (lines != nullptr) media += lines;
    }

    char head[1024];
    snprintf(head, sizeof head,
             "v=0\r\n"
             "o=- %ld%06ld %d IN IP4 %s\r\n"
             "s=%s\r\n"
             "i=%s\r\n"
             "t=0 0\r\n"
             "a=type:broadcast\r\n"
             "a=control:*\r\n"
             "%s"
             "a=range:npt=0-\r\n"
             "a=x-qt-text-nam:%s\r\n"
             "a=x-qt-text-inf:%s\r\n",
             static_cast<long>(fCreationTime.tv_sec), static_cast<long>(fCreationTime.tv_usec), 1, ip,
             fDescriptionSDPString.c_str(), fInfoSDPString.c_str(),
             fIsSSM ? "a=source-filter: incl IN IP4 * 0.0.0.0\r\na=rtcp-unicast: reflection\r\n" : "",
             fDescriptionSDPString.c_str(), fInfoSDPString.c_str());
    return std::string(head) + fMiscSDPLines + media;
}
