#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Groupsock;
class Medium;

// Sending side of an RTP or RTCP stream: the UDP destinations of its
// groupsock, and the RTSP connections that carry it interleaved ('$' framing).
//
// A TCP connection is shared by pushing threads (RTP), the event loop (RTCP
// and RTSP responses) and at most one finishing thread that completes a short
// send. While a finishing thread owns a connection its socket is "busy":
// further packets to it are dropped and responses wait behind the tail, so
// the byte stream stays parseable whatever the peer does.
class RTPInterface {
public:
    RTPInterface(Medium* owner, Groupsock* gs);
    ~RTPInterface();
    RTPInterface(const RTPInterface&) = delete;
    RTPInterface& operator=(const RTPInterface&) = delete;

    Groupsock* gs() const { return fGS; }
    Medium* owner() const { return fOwner; }

    // moreFollows: further packets of the same push come right after this
    // one, so TCP may hold this one back and send them together.
    bool sendPacket(const unsigned char* packet, unsigned packetSize, bool moreFollows = false);

    void addStreamSocket(int sockNum, unsigned char streamChannelId);
    // streamChannelId 0xFF removes every channel of the socket.
    void removeStreamSocket(int sockNum, unsigned char streamChannelId);
    bool hasStreamSocket(int sockNum) const;

    static bool sendRTPorRTCPPacketOverTCP(const unsigned char* packet, unsigned packetSize, int socketNum,
                                           unsigned char streamChannelId, bool moreFollows = false);
    static bool sendDataOverTCP(int socketNum, const unsigned char* data, unsigned dataSize, bool forceSendToSucceed,
                                bool moreFollows = false);

    // RTSP responses go through here: never dropped, queued behind a tail.
    // False when the connection failed or its queue is full (it does not
    // read): the caller then ends the connection.
    static bool sendResponseOverTCP(int socketNum, const unsigned char* data, unsigned dataSize);
    // Closes a connection's socket now, or once its finishing thread is done.
    static void closeConnectionSocket(int socketNum);
    static bool socketIsBusy(int socketNum);
    // Finishing threads still running (for orderly shutdown and tests).
    static unsigned numFinishingThreads();

private:
    struct tcpStreamRecord {
        tcpStreamRecord* fNext;
        int fStreamSocketNum;
        unsigned char fStreamChannelId;
    };
    // Writes the packets held for the push in progress to every connection,
    // each with its own channel in the framing, in one send per connection.
    bool flushHeld(bool moreFollows);

    Medium* fOwner;
    Groupsock* fGS;
    tcpStreamRecord* fTCPStreams = nullptr;
    // The packets of the push in progress, framed once for all connections
    // (one send per access unit and client, no copy per client), and where
    // each packet's framing starts.
    std::vector<unsigned char> fHeld;
    std::vector<size_t> fHeldFraming;
};
