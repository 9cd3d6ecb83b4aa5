#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Medium.h"
#include "RTPInterface.h"
#include "TaskScheduler.h"

class Groupsock;
class RTPSink;

// RTCP beside one RTP sink: sender reports with SDES on a randomised
// interval, receiver reports noted (they keep client sessions alive), a BYE
// when it goes. Every send is made under the library lock, like every push.
class RTCPInstance : public Medium {
public:
    static RTCPInstance* createNew(UsageEnvironment& env, Groupsock* RTCPgs, unsigned totSessionBW,
                                   const char* cname, RTPSink* sink);
    ~RTCPInstance() override;

    bool isRTCPInstance() const override { return true; }
    RTPInterface& rtpInterface() { return fRTCPInterface; }

    void addStreamSocket(int sockNum, unsigned char streamChannelId) { fRTCPInterface.addStreamSocket(sockNum, streamChannelId); }
    void removeStreamSocket(int sockNum, unsigned char streamChannelId) { fRTCPInterface.removeStreamSocket(sockNum, streamChannelId); }

    // A receiver report from fromAddress:fromPort calls handlerTask(clientData).
    void setSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort, TaskFunc* handlerTask, void* clientData);
    void unsetSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort);

    // Builds and sends one sender report now (also used by the timer).
    void sendReport();
    unsigned numReportsSent() const { return fNumReportsSent; }
    // For tests: the last packet that was built.
    std::string lastBuiltPacket() const { return fLastPacket; }

private:
    RTCPInstance(UsageEnvironment& env, Groupsock* RTCPgs, unsigned totSessionBW, const char* cname, RTPSink* sink);

    void addSR(std::string& out);
    void addSDES(std::string& out);
    void addBYE(std::string& out);
    void sendBuiltPacket(const std::string& packet);
    void scheduleNextReport();
    static void onReportTimer(void* clientData);
    static void incomingReportHandler(void* clientData, int mask);
    void incomingReportHandler1();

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
};
