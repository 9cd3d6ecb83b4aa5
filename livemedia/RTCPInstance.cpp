#include "RTCPInstance.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <mutex>
#include <utility>
#include <vector>

#include "Groupsock.h"
#include "LiveLibraryHooks.h"
#include "RTPSink.h"
#include "box_clock.h"

namespace {

constexpr uint32_t kNtpUnixOffset = 2208988800u;
constexpr double kMinTime = 5.0;           // seconds between reports at least
constexpr double kSenderFraction = 0.25;   // of the RTCP bandwidth, when senders are few
constexpr double kCompensation = 2.71828 - 1.5;
constexpr unsigned kIPUDPHeaderSize = 28;  // counted in every packet's size
constexpr unsigned kMemberTimeoutIntervals = 5;
constexpr unsigned kDefaultSessionKbps = 500;

void PutWord(std::string& out, uint32_t w) {
    out += static_cast<char>(w >> 24);
    out += static_cast<char>(w >> 16);
    out += static_cast<char>(w >> 8);
    out += static_cast<char>(w);
}

uint32_t GetWord(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint64_t RRKey(uint32_t addr, uint16_t port) { return (static_cast<uint64_t>(addr) << 16) | port; }

double NowSeconds() { return static_cast<double>(box::NowMs()) / 1000.0; }

double RandomDraw() { return (our_random32() % 1000000u) / 1000000.0; }

// Which instance reads the reports of an interleaved channel.
std::mutex gChannelsLock;
std::map<std::pair<int, unsigned char>, RTCPInstance*> gChannels;

}  // namespace

RTCPInstance* RTCPInstance::createNew(UsageEnvironment& env, Groupsock* RTCPgs, unsigned totSessionBW,
                                      const char* cname, RTPSink* sink) {
    return new RTCPInstance(env, RTCPgs, totSessionBW, cname, sink);
}

RTCPInstance::RTCPInstance(UsageEnvironment& env, Groupsock* RTCPgs, unsigned totSessionBW, const char* cname,
                           RTPSink* sink)
    : Medium(env), fRTCPgs(RTCPgs), fRTCPInterface(this, RTCPgs), fSink(sink), fCNAME(cname ? cname : "") {
    // The session bandwidth comes in kbit/s; RTCP gets 5 % of it.
    double sessionOctetsPerSecond = (totSessionBW == 0 ? kDefaultSessionKbps : totSessionBW) * 1000.0 / 8.0;
    fRTCPBandwidth = sessionOctetsPerSecond * 0.05;
    // The first average is the size of the report we are about to send.
    std::string first;
    {
        LibraryLock lock;
        addSR(first);
    }
    addSDES(first);
    fAvgRTCPSize = static_cast<double>(first.size() + kIPUDPHeaderSize);
    if (fSink != nullptr) fLastPacketCount = fSink->packetCount();
    if (fRTCPgs != nullptr && fRTCPgs->socketNum() >= 0) {
        env.taskScheduler().turnOnBackgroundReadHandling(fRTCPgs->socketNum(), incomingReportHandler, this);
    }
    fTp = NowSeconds();
    fTn = fTp + interval(false);
    schedule(fTn);
}

RTCPInstance::~RTCPInstance() {
    envir().taskScheduler().unscheduleDelayedTask(fReportTask);
    if (fRTCPgs != nullptr && fRTCPgs->socketNum() >= 0) envir().taskScheduler().turnOffBackgroundReadHandling(fRTCPgs->socketNum());
    {
        std::lock_guard<std::mutex> lock(gChannelsLock);
        for (auto it = gChannels.begin(); it != gChannels.end();) {
            it = it->second == this ? gChannels.erase(it) : std::next(it);
        }
    }
    // The instance goes now, so the BYE cannot wait for reconsideration.
    std::string bye;
    {
        LibraryLock lock;
        addSR(bye);
    }
    addBYE(bye);
    sendBuiltPacket(bye);
}

void RTCPInstance::addStreamSocket(int sockNum, unsigned char streamChannelId) {
    fRTCPInterface.addStreamSocket(sockNum, streamChannelId);
    if (sockNum < 0) return;
    std::lock_guard<std::mutex> lock(gChannelsLock);
    gChannels[std::make_pair(sockNum, streamChannelId)] = this;
}

void RTCPInstance::removeStreamSocket(int sockNum, unsigned char streamChannelId) {
    fRTCPInterface.removeStreamSocket(sockNum, streamChannelId);
    std::lock_guard<std::mutex> lock(gChannelsLock);
    for (auto it = gChannels.begin(); it != gChannels.end();) {
        bool match = it->second == this && it->first.first == sockNum &&
                     (streamChannelId == 0xFF || it->first.second == streamChannelId);
        it = match ? gChannels.erase(it) : std::next(it);
    }
}

bool RTCPInstance::handleInterleavedPacket(int sockNum, unsigned char streamChannelId, const unsigned char* packet,
                                           unsigned size) {
    RTCPInstance* instance = nullptr;
    {
        std::lock_guard<std::mutex> lock(gChannelsLock);
        auto it = gChannels.find(std::make_pair(sockNum, streamChannelId));
        if (it != gChannels.end()) instance = it->second;
    }
    // Instances are created and destroyed on the event loop, which is also
    // the only reader of RTSP connections: the one found is still alive.
    if (instance == nullptr) return false;
    instance->processIncomingReport(packet, size, 0);
    return true;
}

void RTCPInstance::setSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort, TaskFunc* handlerTask, void* clientData) {
    fRRHandlers[RRKey(fromAddress, fromPort)] = RRHandler{handlerTask, clientData};
}

void RTCPInstance::unsetSpecificRRHandler(uint32_t fromAddress, uint16_t fromPort) {
    fRRHandlers.erase(RRKey(fromAddress, fromPort));
}

double RTCPInstance::rtcpInterval(unsigned members, unsigned senders, double rtcpBandwidth, bool weSent,
                                  double avgRTCPSize, bool initial, double randomDraw) {
    double minTime = initial ? kMinTime / 2 : kMinTime;
    double n = members;
    // When senders are few, they share a quarter of the bandwidth and the
    // receivers the rest, so that new senders hear of each other soon.
    if (senders <= members * kSenderFraction) {
        if (weSent) {
            rtcpBandwidth *= kSenderFraction;
            n = senders;
        } else {
            rtcpBandwidth *= 1.0 - kSenderFraction;
            n -= senders;
        }
    }
    double t = rtcpBandwidth > 0 ? avgRTCPSize * n / rtcpBandwidth : minTime;
    if (t < minTime) t = minTime;
    // Randomised over [0.5, 1.5) of the value, against synchronised senders.
    t = t * (randomDraw + 0.5);
    return t / kCompensation;
}

double RTCPInstance::interval(bool deterministic) const {
    unsigned senders = fWeSent ? (fSenders > 0 ? fSenders : 1) : fSenders;
    if (deterministic) {
        // Td of section 6.3.5: no randomisation, no compensation.
        return rtcpInterval(fMembers, senders, fRTCPBandwidth, fWeSent, fAvgRTCPSize, fInitial, 0.5) * kCompensation;
    }
    return rtcpInterval(fMembers, senders, fRTCPBandwidth, fWeSent, fAvgRTCPSize, fInitial, RandomDraw());
}

void RTCPInstance::schedule(double atSeconds) {
    double delay = atSeconds - NowSeconds();
    if (delay < 0) delay = 0;
    envir().taskScheduler().unscheduleDelayedTask(fReportTask);
    fReportTask = envir().taskScheduler().scheduleDelayedTask(static_cast<int64_t>(delay * 1000000.0), onExpire, this);
}

void RTCPInstance::onExpire(void* clientData) {
    RTCPInstance* self = static_cast<RTCPInstance*>(clientData);
    self->fReportTask = nullptr;
    self->onExpire1();
}

void RTCPInstance::noteWeSent() {
    double now = NowSeconds();
    if (fSink != nullptr) {
        // The LibraryLock guards the counter against a push in progress.
        LibraryLock lock;
        unsigned count = fSink->packetCount();
        if (count != fLastPacketCount) {
            fLastPacketCount = count;
            fLastRTPSent = now;
        }
    }
    // A sender is one that sent data within the last two report intervals.
    bool sent = now - fLastRTPSent < 2 * interval(true);
    if (sent != fWeSent) {
        fWeSent = sent;
        fSenders = sent ? 1 : 0;
    }
}

void RTCPInstance::timeOutMembers() {
    // Section 6.3.5: members silent for five deterministic intervals leave.
    double now = NowSeconds();
    double limit = kMemberTimeoutIntervals * interval(true);
    for (auto it = fMemberLastHeard.begin(); it != fMemberLastHeard.end();) {
        if (now - it->second > limit) {
            it = fMemberLastHeard.erase(it);
        } else {
            ++it;
        }
    }
    fMembers = 1 + static_cast<unsigned>(fMemberLastHeard.size());
}

// Timer reconsideration (section 6.3.6): the interval is computed again
// with what is known now; if the report is not due yet, wait for it.
void RTCPInstance::onExpire1() {
    double now = NowSeconds();
    noteWeSent();
    timeOutMembers();
    double tn = fTp + interval(false);
    if (tn <= now) {
        sendReport();
        fTp = now;
        fInitial = false;
        fTn = now + interval(false);
    } else {
        fTn = tn;
    }
    fPMembers = fMembers;
    schedule(fTn);
}

void RTCPInstance::sendReport() {
    std::string packet;
    {
        LibraryLock lock;
        addSR(packet);
    }
    addSDES(packet);
    fLastPacket = packet;
    sendBuiltPacket(packet);
    fAvgRTCPSize = (1.0 / 16.0) * static_cast<double>(packet.size() + kIPUDPHeaderSize) + (15.0 / 16.0) * fAvgRTCPSize;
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

void RTCPInstance::sendByeTo(bool tcp, int socketNum, unsigned char channel, uint32_t addr, uint16_t port) {
    std::string bye;
    addSR(bye);
    addBYE(bye);
    const unsigned char* packet = reinterpret_cast<const unsigned char*>(bye.data());
    if (tcp) {
        LibraryLock sub(true);
        RTPInterface::sendRTPorRTCPPacketOverTCP(packet, static_cast<unsigned>(bye.size()), socketNum, channel);
        return;
    }
    if (fRTCPgs == nullptr || fRTCPgs->socketNum() < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(port);
    sendto(fRTCPgs->socketNum(), packet, bye.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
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
    processIncomingReport(buf, static_cast<unsigned>(n), RRKey(from.sin_addr.s_addr, ntohs(from.sin_port)));
}

void RTCPInstance::processIncomingReport(const unsigned char* packet, unsigned size, uint64_t rrKey) {
    // A compound packet must begin with SR or RR (RFC 3550 section 6.1).
    if (size < 8 || (packet[0] >> 6) != 2 || (packet[1] != 200 && packet[1] != 201)) return;
    uint32_t ownSSRC = fSink != nullptr ? fSink->SSRC() : 0;
    double now = NowSeconds();
    bool report = false;
    std::vector<uint32_t> leaving;
    unsigned pos = 0;
    while (pos + 4 <= size) {
        const unsigned char* p = packet + pos;
        unsigned length = (static_cast<unsigned>(GetWord(p) & 0xFFFF) + 1) * 4;
        if ((p[0] >> 6) != 2 || pos + length > size) break;  // the rest is malformed
        unsigned count = p[0] & 0x1F;
        unsigned type = p[1];
        if ((type == 200 || type == 201) && length >= 8) {
            uint32_t ssrc = GetWord(p + 4);
            if (ssrc != ownSSRC) {
                fMemberLastHeard[ssrc] = now;
                report = true;
            }
        } else if (type == 203) {
            for (unsigned i = 0; i < count && 4 + 4 * (i + 1) <= length; ++i) leaving.push_back(GetWord(p + 4 + 4 * i));
        }
        pos += length;
    }
    fAvgRTCPSize = (1.0 / 16.0) * static_cast<double>(size + kIPUDPHeaderSize) + (15.0 / 16.0) * fAvgRTCPSize;
    for (uint32_t ssrc : leaving) fMemberLastHeard.erase(ssrc);
    fMembers = 1 + static_cast<unsigned>(fMemberLastHeard.size());

    if (!leaving.empty() && fMembers < fPMembers && fPMembers > 0) {
        // Reverse reconsideration (section 6.3.4): fewer members, so the
        // next report comes sooner, in proportion.
        double ratio = static_cast<double>(fMembers) / fPMembers;
        fTn = now + ratio * (fTn - now);
        fTp = now - ratio * (now - fTp);
        fPMembers = fMembers;
        schedule(fTn);
    }
    if (report && leaving.empty() && rrKey != 0) {
        auto it = fRRHandlers.find(rrKey);
        if (it != fRRHandlers.end() && it->second.task != nullptr) it->second.task(it->second.clientData);
    }
}
