#pragma once

#include <cstdint>
#include <vector>

#include "UsageEnvironment.h"

// A UDP socket of the server with the unicast destinations it sends to.
// Destinations change on the event loop and are read by pushing threads:
// callers hold the library lock for both.
class Groupsock {
public:
    Groupsock(UsageEnvironment& environment, uint16_t port);  // port 0: any port
    ~Groupsock();

    int socketNum() const { return fSocketNum; }
    uint16_t port() const { return fPort; }  // host order
    UsageEnvironment& env() const { return fEnv; }

    void addDestination(uint32_t addr, uint16_t port, unsigned sessionId);
    void removeDestinations(unsigned sessionId);
    bool hasMultipleDestinations() const { return fDests.size() > 1; }
    unsigned numDestinations() const { return static_cast<unsigned>(fDests.size()); }

    // Sends to every destination; false when any send failed.
    bool output(const unsigned char* buffer, unsigned size);

private:
    struct Destination {
        uint32_t addr;
        uint16_t port;
        unsigned sessionId;
    };
    UsageEnvironment& fEnv;
    int fSocketNum;
    uint16_t fPort = 0;
    std::vector<Destination> fDests;
};
