#include "RTPInterface.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Groupsock.h"
#include "GroupsockHelper.h"
#include "LiveLibraryHooks.h"
#include "UsageEnvironment.h"

namespace {

constexpr unsigned kSocketSendBuffer = 5120000;
constexpr size_t kMaxBatch = 256 * 1024;
// Responses that may wait behind an unfinished write for one connection. A
// client that lets more pile up is not reading: it is dropped rather than
// letting it grow the process without end.
constexpr size_t kMaxQueuedPerConnection = 1024 * 1024;

// What a finishing thread still has to write on one connection.
struct pendingTCPSend {
    std::vector<unsigned char> data;  // unsent rest, then responses queued behind it
    std::atomic<bool> closing{false}; // the connection is gone: give up
    bool closeWhenDone = false;       // the thread closes the socket on its way out
};

std::mutex gBusyLock;  // leaf lock: nothing is taken under it
std::map<int, std::shared_ptr<pendingTCPSend>> gBusy;
std::atomic<unsigned> gFinishing{0};

// Writes the tail without ever changing the socket's mode (the event loop
// reads the same socket), waiting in short polls so that a closing
// connection ends the thread.
void sendbypthread(int socketNum, std::shared_ptr<pendingTCPSend> pending) {
    printf("%s sendbypthread blocking,socketnum%d\n", liveLogPrefix(), socketNum);
    std::vector<unsigned char> chunk;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(gBusyLock);
            if (pending->closing || pending->data.empty()) {
                gBusy.erase(socketNum);
                if (pending->closeWhenDone) close(socketNum);
                break;
            }
            chunk.swap(pending->data);
            pending->data.clear();
        }
        size_t off = 0;
        while (off < chunk.size()) {
            if (pending->closing) break;
            ssize_t n = send(socketNum, chunk.data() + off, chunk.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                off += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                pollfd p{socketNum, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            // The connection failed: drop what is left; its reader cleans up.
            std::lock_guard<std::mutex> lock(gBusyLock);
            pending->data.clear();
            break;
        }
        chunk.clear();
    }
    printf("%s sendbypthread blocking end here,socketnum%d\n", liveLogPrefix(), socketNum);
    --gFinishing;
}

// Marks the socket busy with the given rest before anything else can be
// written to it, then starts the finishing thread. Called with gBusyLock held.
bool HandOverLocked(int socketNum, const unsigned char* rest, unsigned restSize) {
    auto pending = std::make_shared<pendingTCPSend>();
    pending->data.assign(rest, rest + restSize);
    gBusy[socketNum] = pending;
    ++gFinishing;
    try {
        std::thread(sendbypthread, socketNum, pending).detach();
    } catch (...) {
        --gFinishing;
        gBusy.erase(socketNum);
        printf("%s CreateThread sendbypthread error,socketNum:%d\n", liveLogPrefix(), socketNum);
        return false;
    }
    return true;
}

}  // namespace

RTPInterface::RTPInterface(Medium* owner, Groupsock* gs) : fOwner(owner), fGS(gs) {
    if (gs != nullptr && gs->socketNum() >= 0) {
        makeSocketNonBlocking(gs->socketNum());
        increaseSendBufferTo(gs->env(), gs->socketNum(), kSocketSendBuffer);
    }
}

RTPInterface::~RTPInterface() {
    LibraryLock sub(true);
    while (fTCPStreams != nullptr) {
        tcpStreamRecord* next = fTCPStreams->fNext;
        delete fTCPStreams;
        fTCPStreams = next;
    }
}

bool RTPInterface::sendPacket(const unsigned char* packet, unsigned packetSize, bool moreFollows) {
    bool success = fGS == nullptr || fGS->output(packet, packetSize);
    LibraryLock sub(true);
    if (fTCPStreams == nullptr) {
        fHeld.clear();
        fHeldFraming.clear();
        return success;
    }
    // A packet too long for the two-byte length cannot be framed; its
    // connections go without it.
    if (packetSize <= 0xFFFF) {
        size_t at = fHeld.size();
        fHeldFraming.push_back(at);
        fHeld.resize(at + 4);
        fHeld[at] = '$';
        fHeld[at + 1] = 0;  // the channel: set per connection when written
        fHeld[at + 2] = static_cast<unsigned char>(packetSize >> 8);
        fHeld[at + 3] = static_cast<unsigned char>(packetSize);
        fHeld.insert(fHeld.end(), packet, packet + packetSize);
    } else {
        success = false;
    }
    if (!moreFollows || fHeld.size() >= kMaxBatch) {
        if (!flushHeld(moreFollows)) success = false;
    }
    return success;
}

bool RTPInterface::flushHeld(bool moreFollows) {
    if (fHeldFraming.empty()) return true;
    bool success = true;
    int channel = -1;  // what the framing holds now
    for (tcpStreamRecord* s = fTCPStreams; s != nullptr; s = s->fNext) {
        // Connections on the same channel (the usual case) share the bytes
        // as they are; another channel only rewrites one byte per packet.
        if (channel != s->fStreamChannelId) {
            channel = s->fStreamChannelId;
            for (size_t at : fHeldFraming) fHeld[at + 1] = s->fStreamChannelId;
        }
        if (!sendDataOverTCP(s->fStreamSocketNum, fHeld.data(), static_cast<unsigned>(fHeld.size()), true, moreFollows))
            success = false;
    }
    fHeld.clear();
    fHeldFraming.clear();
    return success;
}

void RTPInterface::addStreamSocket(int sockNum, unsigned char streamChannelId) {
    if (sockNum < 0) return;
    LibraryLock sub(true);
    for (tcpStreamRecord* s = fTCPStreams; s != nullptr; s = s->fNext) {
        if (s->fStreamSocketNum == sockNum && s->fStreamChannelId == streamChannelId) return;
    }
    fTCPStreams = new tcpStreamRecord{fTCPStreams, sockNum, streamChannelId};
}

void RTPInterface::removeStreamSocket(int sockNum, unsigned char streamChannelId) {
    LibraryLock sub(true);
    for (tcpStreamRecord** link = &fTCPStreams; *link != nullptr;) {
        tcpStreamRecord* s = *link;
        if (s->fStreamSocketNum == sockNum && (streamChannelId == 0xFF || s->fStreamChannelId == streamChannelId)) {
            *link = s->fNext;
            delete s;
            if (streamChannelId != 0xFF) return;
        } else {
            link = &s->fNext;
        }
    }
}

bool RTPInterface::hasStreamSocket(int sockNum) const {
    LibraryLock sub(true);
    for (tcpStreamRecord* s = fTCPStreams; s != nullptr; s = s->fNext) {
        if (s->fStreamSocketNum == sockNum) return true;
    }
    return false;
}

bool RTPInterface::sendRTPorRTCPPacketOverTCP(const unsigned char* packet, unsigned packetSize, int socketNum,
                                              unsigned char streamChannelId, bool moreFollows) {
    if (packetSize > 0xFFFF) return false;
    // One buffer, one send: the framing and the packet never get separated.
    unsigned char small[4 + 1500];
    std::vector<unsigned char> large;
    unsigned char* framed = small;
    if (packetSize + 4 > sizeof small) {
        large.resize(packetSize + 4);
        framed = large.data();
    }
    framed[0] = '$';
    framed[1] = streamChannelId;
    framed[2] = static_cast<unsigned char>(packetSize >> 8);
    framed[3] = static_cast<unsigned char>(packetSize);
    memcpy(framed + 4, packet, packetSize);
    return sendDataOverTCP(socketNum, framed, packetSize + 4, true, moreFollows);
}

bool RTPInterface::sendDataOverTCP(int socketNum, const unsigned char* data, unsigned dataSize, bool forceSendToSucceed,
                                   bool moreFollows) {
    std::lock_guard<std::mutex> lock(gBusyLock);
    if (!gBusy.empty() && gBusy.count(socketNum) != 0) return false;  // a tail is still being written: drop this packet
    ssize_t n = send(socketNum, data, dataSize, MSG_NOSIGNAL | MSG_DONTWAIT | (moreFollows ? MSG_MORE : 0));
    if (n >= static_cast<ssize_t>(dataSize)) return true;
    unsigned sent = n > 0 ? static_cast<unsigned>(n) : 0;
    bool again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (sent > 0 || (forceSendToSucceed && again)) return HandOverLocked(socketNum, data + sent, dataSize - sent);
    return false;
}

bool RTPInterface::sendResponseOverTCP(int socketNum, const unsigned char* data, unsigned dataSize) {
    std::lock_guard<std::mutex> lock(gBusyLock);
    auto busy = gBusy.find(socketNum);
    if (busy != gBusy.end()) {
        if (busy->second->data.size() + dataSize > kMaxQueuedPerConnection) return false;
        busy->second->data.insert(busy->second->data.end(), data, data + dataSize);
        return true;
    }
    ssize_t n = send(socketNum, data, dataSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= static_cast<ssize_t>(dataSize)) return true;
    unsigned sent = n > 0 ? static_cast<unsigned>(n) : 0;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    return HandOverLocked(socketNum, data + sent, dataSize - sent);
}

void RTPInterface::closeConnectionSocket(int socketNum) {
    std::lock_guard<std::mutex> lock(gBusyLock);
    auto busy = gBusy.find(socketNum);
    if (busy == gBusy.end()) {
        close(socketNum);
        return;
    }
    // The finishing thread still uses the number: it must not be reused
    // by a new connection before that thread has let go of it.
    busy->second->closing = true;
    busy->second->closeWhenDone = true;
    shutdown(socketNum, SHUT_RDWR);
}

bool RTPInterface::socketIsBusy(int socketNum) {
    std::lock_guard<std::mutex> lock(gBusyLock);
    return gBusy.count(socketNum) != 0;
}

unsigned RTPInterface::numFinishingThreads() { return gFinishing.load(); }
