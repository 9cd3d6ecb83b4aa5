#include "shell/recv_snap.h"

#define LOG_TAG "MAIN"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "udp_socket.h"


namespace {

const size_t kSnapBufferSize = 100;
const char* const kJpegPrefix = "JPEG:";
// The destination address keeps at most this many characters.
const size_t kSnapIpMaxLen = 22;

// The leading decimal number of the text (0 without digits), held to the
// range of an int rather than overflowing.
int DecimalPrefix(const std::string& text) {
    long value = strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

void HandleSnapCommand(const char* text) {
    if (strcmp(text, "SNAP:SEND") == 0) {
        g_shell.gbSnapSend = 1;
    } else if (strcmp(text, "SNAP:GET_ONE") == 0) {
        g_shell.gbSnapGet = 1;
    } else if (strncmp(text, kJpegPrefix, strlen(kJpegPrefix)) == 0) {
        if (g_shell.gbSnapOneShot) return;
        std::vector<std::string> parts;
        SplitString(text + strlen(kJpegPrefix), parts, ",");
        if (parts.size() == 2) {
            memset(g_shell.gSnapSvrIp, 0, sizeof(g_shell.gSnapSvrIp));
            strncpy(g_shell.gSnapSvrIp, parts[0].c_str(), kSnapIpMaxLen);
            g_shell.gSnapSvrPort = DecimalPrefix(parts[1]);
        } else {
            g_shell.gSnapSvrPort = 0;
        }
        g_shell.gbSnapOneShot = 1;
    }
}

void* recvMessageProc_Snap(void* /*arg*/) {
    UDPSocket* sock = SharedSnapSocket();
    if (sock->CreateUDPServer(kSnapCtrlPort, false, true) < 0) {
        log_e("snapshot control can't listen on port %u", kSnapCtrlPort);
        return nullptr;
    }

    char buffer[kSnapBufferSize];
    while (g_shell.l_snaprunning) {
        memset(buffer, 0, sizeof(buffer));
        long n = sock->RecvFrom(buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            log_e("snapshot control receive failed: %s", strerror(errno));
            break;
        }
        // An empty datagram carries no command; it must not switch snapshot
        // control off for the rest of the run.
        if (n == 0 || !g_shell.l_snaprunning) continue;
        buffer[kSnapBufferSize - 1] = '\0';
        HandleSnapCommand(buffer);
    }
    // The snapshot thread may still send from the socket: it stays open.
    return nullptr;
}
