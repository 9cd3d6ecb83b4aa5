#include "kestrow_state.h"

#include <cstdio>
#include <cstdlib>

#include "common_fun.h"

namespace kestrow {

Globals& G() {
    // Threads still running at exit may use it: never destroyed.
    static Globals* g = new Globals;
    return *g;
}

void ResetGlobals() {
    Globals& g = G();
    std::lock_guard<std::recursive_mutex> lock(g.lock);
    static_cast<GlobalValues&>(g) = GlobalValues{};
}

bool IsNoTarget(const std::string& ip) { return ip.empty() || ip == kNoIp; }

std::string AddrField(const std::string& text) { return text.substr(0, kAddrMax); }

long SendDatagram(UDPSocket* socket, const std::string& ip, unsigned port, const void* data, size_t length) {
    // "0.0.0.0" is the program's word for "nobody": never an address to send to.
    if (socket == nullptr || IsNoTarget(ip) || data == nullptr) return -1;
    return socket->SendTo(ip.c_str(), port, static_cast<const char*>(data), static_cast<long>(length));
}

long SendToInput(const void* data, size_t length) {
    Globals& g = G();
    return SendDatagram(g.InputSocket, g.curIp, static_cast<unsigned>(g.inputPort + g.port_add), data, length);
}

namespace {

// Decimal value of at most 15 characters; 0 for an empty field.
long Number15(const std::string& text) { return strtol(text.substr(0, 15).c_str(), nullptr, 10); }

}  // namespace

int spltLocationIp(const std::string& entry, uint32_t* column, uint32_t* row, std::string* address) {
    size_t c1 = entry.find(',');
    std::string first = entry.substr(0, c1);
    std::string rest = c1 == std::string::npos ? std::string() : entry.substr(c1 + 1);
    size_t c2 = rest.find(',');
    std::string second = rest.substr(0, c2);
    rest = c2 == std::string::npos ? std::string() : rest.substr(c2 + 1);
    *column = static_cast<uint32_t>(Number15(first));
    *row = static_cast<uint32_t>(Number15(second));
    size_t c3 = rest.find(',');
    if (c3 != std::string::npos) {
        *address = AddrField(rest.substr(0, c3));
        G().inputPort = static_cast<int>(Number15(rest.substr(c3 + 1)));
        printf("get input port %d\n", G().inputPort);
    } else {
        *address = AddrField(rest);
        G().inputPort = 80;
    }
    return 1;
}

std::string GetIpFromName(const std::string& name) {
    std::string ip = name.substr(0, name.find('-'));
    printf("name:%s ip:%s\n", name.c_str(), ip.c_str());
    return ip;
}

std::vector<std::string> ParseUserIpList(const std::string& text) {
    std::vector<std::string> lines, list;
    SplitString(text, lines, "\r\n");
    bool inBlock = false;
    for (const std::string& line : lines) {
        if (!inBlock) {
            if (line == "IP{") inBlock = true;
            continue;
        }
        if (!line.empty() && line[0] == '}') {
            inBlock = false;
            continue;
        }
        // An empty line or an over-long one names no PC.
        if (line.empty() || line.size() > kAddrMax) continue;
        if (list.size() < kUserIpMax) list.push_back(line);
    }
    return list;
}

}  // namespace kestrow
