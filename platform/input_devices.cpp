#include "input_devices.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "box_root.h"
#include "line_devices.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::map<int, std::string> g_nodes;  // descriptor -> node name ("event3")

struct Declaration {
    std::string name;
    std::map<std::string, std::vector<unsigned>> lists;
    unsigned led = 0;
};

std::vector<unsigned> ParseList(const std::string& text) {
    std::vector<unsigned> out;
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',') c = ' ';
    std::istringstream in(spaced);
    for (std::string item; in >> item;) {
        size_t dash = item.find('-');
        char* end = nullptr;
        unsigned long a = strtoul(item.c_str(), &end, 10);
        unsigned long b = a;
        if (dash != std::string::npos) b = strtoul(item.c_str() + dash + 1, nullptr, 10);
        // A declaration larger than any event code is a mistake, not a device.
        if (b > KEY_MAX) b = KEY_MAX;
        for (unsigned long v = a; v <= b; ++v) out.push_back(static_cast<unsigned>(v));
    }
    return out;
}

Declaration ReadDeclaration(const std::string& node) {
    Declaration d;
    std::ifstream in(box::HostPath(std::string(kInputDeclarationDir) + "/" + node));
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "name") d.name = value;
        else if (key == "led") d.led = static_cast<unsigned>(strtoul(value.c_str(), nullptr, 0));
        else d.lists[key] = ParseList(value);
    }
    return d;
}

int FillBits(const std::vector<unsigned>& codes, void* arg, unsigned size) {
    auto* bytes = static_cast<unsigned char*>(arg);
    memset(bytes, 0, size);
    for (unsigned code : codes)
        if (code / 8 < size) bytes[code / 8] |= static_cast<unsigned char>(1u << (code % 8));
    return static_cast<int>(size);
}

}  // namespace

bool IsInputNodePath(const std::string& boxPath) { return boxPath.compare(0, 11, "/dev/input/") == 0; }

int InputNodeOpen(const std::string& boxPath, int flags) {
    std::string host = box::HostPath(boxPath);
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return -1;
    int fd = -1;
    if (S_ISSOCK(st.st_mode)) {
        fd = ConnectDeviceSocket(host, flags);
        if (fd < 0) return -1;
    } else {
        fd = ::open(host.c_str(), flags | O_CLOEXEC);
        if (fd < 0) return -1;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nodes[fd] = boxPath.substr(boxPath.rfind('/') + 1);
    return fd;
}

bool InputNodeIoctl(int fd, unsigned long request, void* arg, int* result) {
    std::string node;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_nodes.find(fd);
        if (it == g_nodes.end()) return false;
        node = it->second;
    }
    if (_IOC_TYPE(request) != 'E' || _IOC_DIR(request) != _IOC_READ || arg == nullptr) {
        errno = ENOTTY;
        *result = -1;
        return true;
    }
    unsigned nr = _IOC_NR(request);
    unsigned size = _IOC_SIZE(request);
    Declaration d = ReadDeclaration(node);
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
        size_t n = std::min<size_t>(d.name.size() + 1, size);
        memcpy(arg, d.name.c_str(), n);
        if (n > 0) static_cast<char*>(arg)[n - 1] = '\0';
        *result = static_cast<int>(n);
        return true;
    }
    if (nr == _IOC_NR(EVIOCGLED(0))) {
        std::vector<unsigned> on;
        for (unsigned bit = 0; bit < 32; ++bit)
            if (d.led & (1u << bit)) on.push_back(bit);
        *result = FillBits(on, arg, size);
        return true;
    }
    if (nr >= 0x20 && nr < 0x20 + EV_CNT) {
        static const char* const kLists[EV_CNT] = {nullptr, "key", "rel", "abs"};
        unsigned type = nr - 0x20;
        if (type == 0) {
            *result = FillBits(d.lists["ev"], arg, size);
        } else if (type < 4) {
            *result = FillBits(d.lists[kLists[type]], arg, size);
        } else if (type == EV_LED) {
            *result = FillBits(d.lists["leds"], arg, size);
        } else {
            *result = FillBits({}, arg, size);
        }
        return true;
    }
    errno = ENOTTY;
    *result = -1;
    return true;
}

void InputNodeForget(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nodes.erase(fd);
}

}  // namespace platform
