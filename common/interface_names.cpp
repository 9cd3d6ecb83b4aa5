#include "interface_names.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace box {
namespace {
std::mutex g_mutex;
std::map<std::string, std::string> g_names;
}  // namespace

std::string InterfaceName(const std::string& boxName) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_names.find(boxName);
        if (it != g_names.end()) return it->second;
    }
    std::string var = "BOX_IF_";
    for (char c : boxName) var += std::isalnum(static_cast<unsigned char>(c)) ? std::toupper(static_cast<unsigned char>(c)) : '_';
    const char* env = std::getenv(var.c_str());
    return (env && *env) ? std::string(env) : boxName;
}

void SetInterfaceName(const std::string& boxName, const std::string& hostName) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_names[boxName] = hostName;
}

}  // namespace box
