#include "sender_rule.h"

#include <arpa/inet.h>

#include "network_info.h"

namespace box {
namespace {

constexpr uint32_t kLoopbackNet = 0x7F000000u;
constexpr uint32_t kLoopbackMask = 0xFF000000u;
constexpr uint32_t kLocalHost = 0x7F000001u;

bool OnLoopback(uint32_t address) { return (address & kLoopbackMask) == kLoopbackNet; }

}  // namespace

bool SenderOnBoxNetwork(uint32_t sender, uint32_t boxAddress, uint32_t netmask) {
    if (OnLoopback(sender)) {
        if (!OnLoopback(boxAddress)) return true;
        if (sender == kLocalHost || sender == boxAddress) return true;
    }
    if (boxAddress == 0) return false;
    return (sender & netmask) == (boxAddress & netmask);
}

bool SenderOnOwnNetwork(const sockaddr_in& sender, const char* ethname) {
    NetworkInfo info;
    char address[NetworkInfo::kInfoTextSize] = "";
    char mask[NetworkInfo::kInfoTextSize] = "";
    in_addr a{}, m{};
    uint32_t boxAddress = 0, netmask = 0xFFFFFFFFu;
    if (info.GetNetworkInfo(ethname, NetworkInfo::kADDR, address) && inet_pton(AF_INET, address, &a) == 1 &&
        info.GetNetworkInfo(ethname, NetworkInfo::kNETMASK, mask) && inet_pton(AF_INET, mask, &m) == 1) {
        boxAddress = ntohl(a.s_addr);
        netmask = ntohl(m.s_addr);
    }
    return SenderOnBoxNetwork(ntohl(sender.sin_addr.s_addr), boxAddress, netmask);
}

bool AnswerGoesToAsker(const std::string& named, const std::string& sender) {
    return !named.empty() && named == sender;
}

}  // namespace box
