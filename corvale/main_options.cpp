// Settings, command line, signals and the role message.

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common_fun.h"
#include "hi_reg.h"
#include "main.h"
#include "spi.h"

Options g_options;
std::atomic<bool> l_isOnlyMaster{true};

namespace {

constexpr int32_t kDefaultRate = 512;
constexpr uint32_t kMaxPort = 65535;

// Option messages belong to the program's entry.
#define MAIN_LOG(fmt, ...) printf("[main]-%d: " fmt, __LINE__, ##__VA_ARGS__)

bool OnOff(const char* value, bool* out) {
    if (std::strcmp(value, "on") == 0) {
        *out = true;
        return true;
    }
    if (std::strcmp(value, "off") == 0) {
        *out = false;
        return true;
    }
    return false;
}

#define STR_(x) #x
#define STR(x) STR_(x)
#define SIG_LOG(text) "[HandleSig]-" STR(__LINE__) ": " text "\n"

void SafeWrite(const char* text) {
    ssize_t ignored = write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

}  // namespace

void ParseOptions(int argc, char** argv, char* group, uint32_t* port) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options || arg == nullptr || arg[0] != '-' || arg[1] == '\0') continue;
        if (arg[1] == '-') {
            if (arg[2] == '\0') {
                options = false;
                continue;
            }
            ++arg;
        }
        const char letter = arg[1];
        const char* value = i + 1 < argc ? argv[++i] : nullptr;
        switch (letter) {
            case 'm':
                if (!value)
                    MAIN_LOG("input -m is invalid\n");
                else if (std::strcmp(value, "master") == 0)
                    g_options.l_enModel = kmaster;
                else if (std::strcmp(value, "slave") == 0)
                    g_options.l_enModel = kslave;
                else
                    MAIN_LOG("input '-m %s' is invalid\n", value);
                break;
            case 'r':
                if (!value) {
                    MAIN_LOG("input -r is invalid\n");
                } else {
                    g_options.l_rate = atoi(value);
                    if (g_options.l_rate == 0) {
                        g_options.l_rate = kDefaultRate;
                        MAIN_LOG("input '-r %s' is invalid\n", value);
                    }
                }
                break;
            case 'e':
                if (!value) {
                    MAIN_LOG("input -e is invalid\n");
                } else {
                    g_options.l_senddelay = atoi(value);
                    if (g_options.l_senddelay < 0) {
                        g_options.l_senddelay = -1;
                        MAIN_LOG("OFF master senddelay\n");
                    } else if (g_options.l_senddelay > kMaxSendDelay) {
                        g_options.l_senddelay = kMaxSendDelay;
                        MAIN_LOG("MAX master senddelay\n");
                    }
                }
                break;
            case 'o':
                if (!value)
                    MAIN_LOG("input -o is invalid\n");
                else
                    g_options.l_offset = atoi(value);
                break;
            case 's': {
                in_addr parsed{};
                // The text must also fit the group field with its zero byte.
                if (!value)
                    MAIN_LOG("input -s is invalid\n");
                else if (inet_aton(value, &parsed) != 0 && std::strlen(value) < static_cast<size_t>(kGroupTextSize))
                    std::snprintf(group, kGroupTextSize, "%s", value);
                else
                    MAIN_LOG("multicast ip(%s) is Invalid, use (%s)!\n", value, group);
                break;
            }
            case 'p': {
                if (!value) {
                    MAIN_LOG("input -p is invalid\n");
                    break;
                }
                // A port beyond 16 bits would be cut to another port.
                int p = atoi(value);
                if (p > 0 && static_cast<uint32_t>(p) <= kMaxPort)
                    *port = static_cast<uint32_t>(p);
                else
                    MAIN_LOG("multicast port(%s) is Invalid, use (%d)!\n", value, static_cast<int>(*port));
                break;
            }
            case 'd':
                if (!value)
                    MAIN_LOG("input -d is invalid\n");
                else if (!OnOff(value, &g_options.l_isDebug))
                    MAIN_LOG("input '-d %s' is invalid\n", value);
                break;
            case 'f':
                if (!value)
                    MAIN_LOG("input -f is invalid\n");
                else if (!OnOff(value, &g_options.l_isFine))
                    MAIN_LOG("input '-f %s' is invalid\n", value);
                break;
            case 'a':
                if (!value) {
                    MAIN_LOG("input -a is invalid\n");
                } else if (atoi(value) == 1) {
                    g_options.l_isAutoModel = true;
                    MAIN_LOG("Enable Auto Election Model\n");
                }
                break;
            default: break;
        }
    }
}

void PrintSummary(const char* group, uint32_t port) {
    MAIN_LOG("\nenModel: %s\ndebug: %d\nmaster_rate: %d\nmaster_send_delay: %d\nslave_offset: %d\nmulticast_addr: %s\n"
             "multicast_port: %d\nisAutoModel: %d\nisFine: %d\n",
             g_options.l_enModel == kmaster ? "master" : "slave", g_options.l_isDebug ? 1 : 0, g_options.l_rate, g_options.l_senddelay, g_options.l_offset, group,
             static_cast<int>(port), g_options.l_isAutoModel ? 1 : 0, g_options.l_isFine ? 1 : 0);
}

// Only what is safe inside a signal handler: the SPI descriptor is closed
// directly and the process ends without running exit handlers.
void HandleSig(int) {
    if (dac.isSPI) {
        int fd = spiFd.exchange(-1);
        if (fd >= 0) close(fd);
        SafeWrite(SIG_LOG("spi_destroy"));
    }
    SafeWrite(SIG_LOG("exit corvale"));
    _exit(1);
}

std::vector<char> RoleMessage(const char* module) {
    std::vector<char> message(kRoleMessageSize, 0);
    std::snprintf(message.data(), message.size(), "{\"Type\":\"System\",\"Function\":\"setCorvale\",\"Value\":{\"module\":\"%s\"}}",
                  module);
    return message;
}

int UptimeSeconds() { return atoi(ReadSthFile("/proc/uptime", true).c_str()); }
