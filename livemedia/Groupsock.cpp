#include "Groupsock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GroupsockHelper.h"

Groupsock::Groupsock(UsageEnvironment& env, uint16_t port) : fEnv(env) {
    fSocketNum = setupDatagramSocket(env, port);
    if (fSocketNum >= 0) getSourcePort(env, fSocketNum, fPort);
}

Groupsock::~Groupsock() {
    if (fSocketNum >= 0) close(fSocketNum);
}

void Groupsock::addDestination(uint32_t addr, uint16_t port, unsigned sessionId) {
    for (const Destination& d : fDests) {
        if (d.addr == addr && d.port == port && d.sessionId == sessionId) return;
    }
    fDests.push_back(Destination{addr, port, sessionId});
}

void Groupsock::removeDestinations(unsigned sessionId) {
    for (auto it = fDests.begin(); it != fDests.end();) {
        it = it->sessionId == sessionId ? fDests.erase(it) : it + 1;
    }
}

bool Groupsock::output(const unsigned char* buffer, unsigned size) {
    if (fSocketNum < 0) return false;
    bool ok = true;
    for (size_t i = 0; i < fDests.size(); ++i) {
        const Destination& d = fDests[i];
        // Clients of one multicast group share its address: send once.
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) seen = fDests[j].addr == d.addr && fDests[j].port == d.port;
        if (seen) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = d.addr;
        to.sin_port = htons(d.port);
        ssize_t n = sendto(fSocketNum, buffer, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (n != static_cast<ssize_t>(size)) ok = false;
    }
    return ok;
}
