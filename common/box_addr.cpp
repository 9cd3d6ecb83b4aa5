#include "box_addr.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace box {
namespace {

std::mutex g_addrMutex;
// Never destroyed: detached threads may still open sockets while the
// process runs its exit handlers.
std::string& g_addr = *new std::string;
bool g_addrLoaded = false;

std::string LoadedAddress() {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    if (!g_addrLoaded) {
        const char* env = std::getenv("BOX_ADDR");
        in_addr parsed;
        // A malformed value would bind nothing useful; it counts as unset.
        g_addr = (env && inet_pton(AF_INET, env, &parsed) == 1) ? env : "";
        g_addrLoaded = true;
    }
    return g_addr;
}

}  // namespace

std::string BoxAddress() { return LoadedAddress(); }

bool HaveBoxAddress() { return !LoadedAddress().empty(); }

void SetBoxAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    in_addr parsed;
    g_addr = inet_pton(AF_INET, address.c_str(), &parsed) == 1 ? address : "";
    g_addrLoaded = true;
    if (g_addr.empty())
        unsetenv("BOX_ADDR");
    else
        setenv("BOX_ADDR", g_addr.c_str(), 1);
}

in_addr_t BoxAddressOr(in_addr_t fallback) {
    const std::string address = LoadedAddress();
    in_addr parsed;
    if (address.empty() || inet_pton(AF_INET, address.c_str(), &parsed) != 1) return fallback;
    return parsed.s_addr;
}

in_addr_t ThisBoxTo(in_addr_t destination) {
    if (destination != htonl(INADDR_LOOPBACK)) return destination;
    return BoxAddressOr(destination);
}

int BindToBox(int fd) {
    const in_addr_t own = BoxAddressOr(INADDR_ANY);
    if (own == INADDR_ANY) return 0;
    sockaddr_in local;
    socklen_t length = sizeof(local);
    std::memset(&local, 0, sizeof(local));
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    if (local.sin_port != 0 || local.sin_addr.s_addr != INADDR_ANY) return 0;
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = own;
    local.sin_port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) return -1;
    in_addr source;
    source.s_addr = own;
    // Datagram sockets only; a stream socket refuses and needs none.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &source, sizeof(source));
    return 0;
}

}  // namespace box
