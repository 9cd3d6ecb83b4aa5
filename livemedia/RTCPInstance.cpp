#include "RTCPInstance.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "Groupsock.h"
#include "LiveLibraryHooks.h"
#include "RTPSink.h"

namespace {

constexpr int64_t kMinReportIntervalUs = 5000000;
constexpr uint32_t kNtpUnixOffset = 2208988800u;

void PutWord(std::string& out, uint32_t w) {
    out += static_cast<char>(w >> 24);
    out += static_cast<char>(w >> 16);
    out += static_cast<char>(w >> 8);
    out += static_cast<char>(w);
}

uint64_t RRKey(uint32_t addr, uint16_t port) { return (static_cast<uint64_t>(addr) << 16) | port; }

}  // namespace

RTCPInstance* RTCPInstance::createNew(UsageEnvironment& env, Groupsock* RTCPgs, unsigned totSessionBW,
                                      const char* cname, RTPSink* sink) {
    return new RTCPInstance(env, RTCPgs, totSessionBW, cname, sink);
}

RTCPInstance::RTCPInstance(UsageEnvironment& env, Groupsock* RTCPgs, unsigned, const char* cname, RTPSink* sink)
    : Medium(env), fRTCPgs(RTCPgs), fRTCPInterface(this, RTCPgs), fSink(sink), fCNAME(cname ? cname : "") {
    if (fRTCPgs != nullptr && fRTCPgs->socketNum() >= 0) {
        env.taskScheduler().turnOnBackgroundReadHandling(fRTCPgs->socketNum(), incomingReportHandler, this);
    }
    scheduleNextReport();
}

RTCPInstance::~RTCPInstance() {
    envir().taskScheduler().unscheduleDelayedTask(fReportTask);
    if (fRTCPgs != nullptr && fRTCPgs->socketNum() >= 0) envir().taskScheduler().turnOffBackgroundReadHandling(fRTCPgs->socketNum());
    std::string bye;
    {
        LibraryLock lock;
        addSR(bye);
        addBYE(bye);
        fRTCPInterface.sendPacket(reinterpret_cast<const unsigned char*>(bye.data()), static_cast<unsigned>(bye.size()));
    }
}

void RTCPInstance::setSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort, TaskFunc* handlerTask, void* clientData) {
    fRRHandlers[RRKey(fromAddress, fromPort)] = RRHandler{handlerTask, clientData};
}

void RTCPInstance::unsetSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort) {
    fRRHandlers.erase(RRKey(fromAddress, fromPort));
}

void RTCPInstance::scheduleNextReport() {
    // RFC 3550's randomised interval around the 5 s minimum.
    int64_t interval = fNumReportsSent == 0 ? kMinReportIntervalUs / 2 : kMinReportIntervalUs;
    interval = static_cast<int64_t>(interval * (0.5 + (our_random32() % 1000) / 1000.0));
    fReportTask = envir().taskScheduler().scheduleDelayedTask(interval, onReportTimer, this);
}

void RTCPInstance::onReportTimer(void* clientData) {
    RTCPInstance* self = static_cast<RTCPInstance*>(clientData);
    self->fReportTask = nullptr;
    self->sendReport();
    self->scheduleNextReport();
}

void RTCPInstance::sendReport() {
    LibraryLock lock;
    std::string packet;
    addSR(packet);
    addSDES(packet);
    fLastPacket = packet;
    fRTCPInterface.sendPacket(reinterpret_cast<const unsigned char*>(packet.data()), static_cast<unsigned>(packet.size()));
    ++fNumReportsSent;
}

void RTCPInstance::sendBuiltPacket(const std::string& packet) {
    LibraryLock lock;
    fRTCPInterface.sendPacket(reinterpret_cast<const unsigned char*>(packet.data()), static_cast<unsigned>(packet.size()));
}

// Called with the library lock held, so the sink's counters and last
// timestamp belong to whole pushes.
void RTCPInstance::addSR(std::string& out) {
    if (fSink == nullptr) return;
    struct timeval now {};
    gettimeofday(&now, nullptr);
    PutWord(out, 0x80C80006);  // V=2, PT=200, length 6
    PutWord(out, fSink->SSRC());
    PutWord(out, static_cast<uint32_t>(now.tv_sec) + kNtpUnixOffset);
    PutWord(out, static_cast<uint32_t>((now.tv_usec * 4294967296.0) / 1000000.0));
    // The RTP time of this instant on the clock of the data packets (the
    // pushed presentation times), not on an unrelated wall-clock base.
    uint32_t rtpNow = 0;
    if (!fSink->rtpTimeNow(rtpNow)) {
        rtpNow = fSink->convertToRTPTimestamp(now, False);
    }
    PutWord(out, rtpNow);
    PutWord(out, fSink->packetCount());
    PutWord(out, fSink->octetCount());
}

void RTCPInstance::addSDES(std::string& out) {
    std::string cname = fCNAME.substr(0, 255);
    unsigned itemBytes = 4 + 2 + static_cast<unsigned>(cname.size()) + 1;  // SSRC, item header, text, END
    unsigned padded = (itemBytes + 3) & ~3u;
    PutWord(out, 0x81CA0000 | (padded / 4));  // V=2, SC=1, PT=202
    PutWord(out, fSink != nullptr ? fSink->SSRC() : 0);
    out += static_cast<char>(1);
    out += static_cast<char>(cname.size());
    out += cname;
    for (unsigned i = itemBytes - 1; i < padded; ++i) out += '\0';
}

void RTCPInstance::addBYE(std::string& out) {
    PutWord(out, 0x81CB0001);  // V=2, SC=1, PT=203, length 1
    PutWord(out, fSink != nullptr ? fSink->SSRC() : 0);
}

void RTCPInstance::incomingReportHandler(void* clientData, int) {
    static_cast<RTCPInstance*>(clientData)->incomingReportHandler1();
}

void RTCPInstance::incomingReportHandler1() {
    unsigned char buf[1438];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(fRTCPgs->socketNum(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 8) return;
    // Any well-formed compound packet beginning with SR or RR counts.
    if ((buf[0] >> 6) != 2 || (buf[1] != 200 && buf[1] != 201)) return;
    auto it = fRRHandlers.find(RRKey(from.sin_addr.s_addr, ntohs(from.sin_port)));
    if (it != fRRHandlers.end() && it->second.task != nullptr) it->second.task(it->second.clientData);
}
