#include "ServerMediaSubsession.h"

const char* ServerMediaSubsession::trackId() {
    if (fTrackNumber == 0) return nullptr;
    if (fTrackId.empty()) fTrackId = "track" + std::to_string(fTrackNumber);
    return fTrackId.c_str();
}

void ServerMediaSubsession::pauseStream(unsigned, void*) {}

void ServerMediaSubsession::deleteStream(unsigned, void*& streamToken) { streamToken = nullptr; }

std::string ServerMediaSubsession::rangeSDPLine() const { return "a=range:npt=0-\r\n"; }
