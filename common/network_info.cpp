#include "network_info.h"

#include "box_addr.h"
#include "interface_names.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The interface list is read once into room for this many records; boards
// carry two or three interfaces, so more are never looked at.
constexpr int kMaxInterfaces = 16;

class QuerySocket {
public:
    QuerySocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~QuerySocket() {
        if (fd_ >= 0) close(fd_);
    }
    QuerySocket(const QuerySocket&) = delete;
    QuerySocket& operator=(const QuerySocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void AddressText(const sockaddr& addr, char (&out)[NetworkInfo::kInfoTextSize]) {
    sockaddr_in in;
    std::memcpy(&in, &addr, sizeof(in));
    if (!inet_ntop(AF_INET, &in.sin_addr, out, sizeof(out))) out[0] = '\0';
}

}  // namespace

bool NetworkInfo::GetNetworkInfo(const char* ethname, IF_CONFIG id, char* getch) {
    if (ethname == nullptr || getch == nullptr) return false;
    const std::string hostName = box::InterfaceName(ethname);

    QuerySocket query;
    if (query.fd() < 0) {
        perror("socket create error");
        return false;
    }

    ifreq records[kMaxInterfaces];
    std::memset(records, 0, sizeof(records));
    ifconf conf;
    std::memset(&conf, 0, sizeof(conf));
    conf.ifc_len = sizeof(records);
    conf.ifc_req = records;
    if (ioctl(query.fd(), SIOCGIFCONF, &conf) != 0) {
        perror("ioctl error: SIOCGIFCONF");
        return false;
    }

    char mac[kInfoTextSize] = "";
    char addr[kInfoTextSize] = "";
    char brdaddr[kInfoTextSize] = "";
    char netmask[kInfoTextSize] = "";

    int count = conf.ifc_len / static_cast<int>(sizeof(ifreq));
    if (count > kMaxInterfaces) count = kMaxInterfaces;
    for (int i = count - 1; i >= 0; --i) {
        const ifreq& record = records[i];
        if (std::string(record.ifr_name, strnlen(record.ifr_name, IFNAMSIZ)) != hostName) continue;

        ifreq probe = record;
        if (ioctl(query.fd(), SIOCGIFFLAGS, &probe) != 0) {
            perror("ioctl warning: SIOCGIFFLAGS");
            continue;
        }

        ifreq req = record;
        if (ioctl(query.fd(), SIOCGIFHWADDR, &req) != 0) {
            perror("ioctl error: SIOCGIFHWADDR");
            return false;
        }
        const auto* hw = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
        snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);

        req = record;
        if (ioctl(query.fd(), SIOCGIFADDR, &req) != 0) {
            perror("ioctl error: SIOCGIFADDR");
            return false;
        }
        AddressText(req.ifr_addr, addr);

        req = record;
        if (ioctl(query.fd(), SIOCGIFBRDADDR, &req) != 0) {
            perror("ioctl error: SIOCGIFBRDADDR");
            return false;
        }
        AddressText(req.ifr_broadaddr, brdaddr);

        req = record;
        if (ioctl(query.fd(), SIOCGIFNETMASK, &req) != 0) {
            perror("ioctl error: SIOCGIFNETMASK");
            return false;
        }
        AddressText(req.ifr_netmask, netmask);
    }
    // Boxes sharing a host share its interfaces; each one's own address is
    // the one it was given.
    if (addr[0] != '\0' && box::HaveBoxAddress()) snprintf(addr, sizeof(addr), "%s", box::BoxAddress().c_str());

    const char* chosen = nullptr;
    switch (id) {
        case kHWADDR: chosen = mac; break;
        case kADDR: chosen = addr; break;
        case kBRDADDR: chosen = brdaddr; break;
        case kNETMASK: chosen = netmask; break;
        case kALL:
        {
            std::string all = std::string("mac:") + mac + "@ip:" + addr + "@mask:" + netmask + "@braod:" + brdaddr;
            snprintf(getch, kAllTextSize, "%s", all.c_str());
            return true;
        }
        default: return false;
    }
    if (chosen[0] == '\0') return false;
    snprintf(getch, kInfoTextSize, "%s", chosen);
    return true;
}

namespace box {

bool IsDottedQuad(const std::string& text) {
    in_addr addr;
    return text.size() <= 15 && inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

bool IsNetmask(const std::string& text) {
    in_addr addr;
    if (!IsDottedQuad(text) || inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
    const uint32_t inverted = ~ntohl(addr.s_addr);
    return (inverted & (inverted + 1)) == 0;
}

bool IsMacText(const std::string& text) {
    if (text.size() != 17) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 3 == 2) {
            if (text[i] != ':') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace box
