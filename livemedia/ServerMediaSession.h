#pragma once

#include <string>
#include <vector>

#include "Medium.h"

class GenericMediaServer;
class ServerMediaSubsession;

// A served stream: a name and its tracks. Its reference count and its
// delete-when-unreferenced flag are changed only by its server, under the
// server's table lock.
class ServerMediaSession : public Medium {
public:
    static ServerMediaSession* createNew(UsageEnvironment& environment, char const* streamName = nullptr,
                                         char const* info = nullptr, char const* description = nullptr,
                                         bool isSSM = false, char const* miscSDPLines = nullptr);
    // The same, remembering the server that will own the session.
    static ServerMediaSession* createNew(UsageEnvironment& environment, GenericMediaServer* ourServer,
                                         char const* streamName, char const* info, char const* description,
                                         bool isSSM = false, char const* miscSDPLines = nullptr);
    ~ServerMediaSession() override;

    const char* streamName() const { return fStreamName.c_str(); }
    GenericMediaServer* ourServer() const { return fOurServer; }
    bool isServerMediaSession() const override { return true; }

    bool addSubsession(ServerMediaSubsession* subsession);
    unsigned numSubsessions() const { return static_cast<unsigned>(fSubsessions.size()); }
    ServerMediaSubsession* subsession(unsigned index) const { return fSubsessions[index]; }
    ServerMediaSubsession* lookupSubsessionByTrackId(const std::string& trackId) const;

    // The whole SDP description for a client that reached us at serverAddr.
    std::string generateSDPDescription(uint32_t serverAddr);

    unsigned referenceCount() const { return fReferenceCount; }
    void incrementReferenceCount() { ++fReferenceCount; }
    void decrementReferenceCount() { if (fReferenceCount > 0) --fReferenceCount; }
    bool& deleteWhenUnreferenced() { return fDeleteWhenUnreferenced; }

private:
    ServerMediaSession(UsageEnvironment& environment, GenericMediaServer* ourServer, char const* streamName, char const* info,
                       char const* description, bool isSSM, char const* miscSDPLines);

    GenericMediaServer* fOurServer;
    std::string fStreamName, fInfoSDPString, fDescriptionSDPString, fMiscSDPLines;
    bool fIsSSM;
    std::vector<ServerMediaSubsession*> fSubsessions;
    unsigned fReferenceCount = 0;
    bool fDeleteWhenUnreferenced = false;
    struct timeval fCreationTime {};
};
