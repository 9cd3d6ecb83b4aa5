#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Medium.h"
#include "RTPInterface.h"
#include "TaskScheduler.h"

class Groupsock;
class RTPSink;

// RTCP beside one RTP sink: sender reports with SDES on RFC 3550's
// randomised, membership-scaled interval (timer reconsideration, reverse
// reconsideration when members leave, time-out of silent members), receiver
// reports noted (they keep client sessions alive), a BYE when it goes. Every
// send is made under the library lock, like every push.
class RTCPInstance : public Medium {
public:
    static RTCPInstance* createNew(UsageEnvironment& environment, Groupsock* RTCPgs, unsigned totSessionBW,
                                   const char* cname, RTPSink* sink);
    ~RTCPInstance() override;

    bool isRTCPInstance() const override { return true; }
    RTPInterface& rtpInterface() { return fRTCPInterface; }

    // Interleaved channels; reports that clients send on them come back
    // through handleInterleavedPacket.
    void addStreamSocket(int sockNum, unsigned char streamChannelId);
    void removeStreamSocket(int sockNum, unsigned char streamChannelId);
    // An RTCP packet read from an RTSP connection; false when no instance
    // listens on that channel.
    static bool handleInterleavedPacket(int sockNum, unsigned char streamChannelId, const unsigned char* packet,
                                        unsigned size);

    // A receiver report from fromAddress:fromPort calls handlerTask(clientData).
    void setSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort, TaskFunc* handlerTask, void* clientData);
    void unsetSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort);

    // Builds and sends one sender report now.
    void sendReport();
    unsigned numReportsSent() const { return fNumReportsSent; }
    // For tests: the last report that was built.
    std::string lastBuiltPacket() const { return fLastPacket; }

    // RFC 3550 section 6.3.1: the interval between reports, in seconds, for
    // a random draw in [0, 1) (already divided by the e - 3/2 compensation).
    static double rtcpInterval(unsigned members, unsigned senders, double rtcpBandwidth, bool weSent,
                               double avgRTCPSize, bool initial, double randomDraw);

    unsigned numMembers() const { return fMembers; }
    unsigned numSenders() const { return fSenders; }
    double avgRTCPSize() const { return fAvgRTCPSize; }
    // The box-clock millisecond at which the next report is due.
    int64_t nextReportDueMs() const { return static_cast<int64_t>(fTn * 1000.0 + 0.5); }

private:
    RTCPInstance(UsageEnvironment& environment, Groupsock* RTCPgs, unsigned totSessionBW, const char* cname, RTPSink* sink);

    void addSR(std::string& out);
    void addSDES(std::string& out);
    void addBYE(std::string& out);
    void sendBuiltPacket(const std::string& packet);
    double interval(bool deterministic) const;
    void schedule(double atSeconds);
    static void onExpire(void* clientData);
    void onExpire1();
    void noteWeSent();
    void timeOutMembers();
    static void incomingReportHandler(void* clientData, int mask);
    void incomingReportHandler1();
    // Walks one compound packet; rrKey names the sender for the RR handlers.
    void processIncomingReport(const unsigned char* packet, unsigned size, uint64_t rrKey);

    Groupsock* fRTCPgs;
    RTPInterface fRTCPInterface;
    RTPSink* fSink;
    std::string fCNAME;
    TaskToken fReportTask = nullptr;
    unsigned fNumReportsSent = 0;
    std::string fLastPacket;
    struct RRHandler {
        TaskFunc* task;
        void* clientData;
    };
    std::map<uint64_t, RRHandler> fRRHandlers;

    // RFC 3550 section 6.3 state; times are box-clock seconds.
    double fRTCPBandwidth;  // octets per second for RTCP: 5 % of the session
    double fTp = 0, fTn = 0;
    unsigned fPMembers = 1, fMembers = 1, fSenders = 0;
    bool fWeSent = false;
    double fAvgRTCPSize;
    bool fInitial = true;
    unsigned fLastPacketCount = 0;
    double fLastRTPSent = -1e9;  // when our sink last sent data
    std::map<uint32_t, double> fMemberLastHeard;  // other participants by SSRC
};
