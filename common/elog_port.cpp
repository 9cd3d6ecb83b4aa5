// The system's side of the logging kit: the output lock, the console, the
// copy of every line to a log server by UDP, the time / process / thread
// texts, and the start-up configuration shared by every program.

#include "elog.h"

#include "box_addr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Statically constructed so that a line logged before the kit is
// initialised (or from a second init) never meets an unmade lock.
std::mutex output_lock;

int l_logsocket = -1;
char l_serverip[24];
int l_serverport = 0;

const char kGreeting[] = "Welcome back, debugger!\n";

// Sends without blocking; a datagram the socket cannot take at once is lost
// rather than holding up the logging thread. Caller holds output_lock.
void SendToServer(const char* data, size_t size) {
    if (l_logsocket < 0 || l_serverip[0] == '\0') return;
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(l_serverport));
    if (inet_pton(AF_INET, l_serverip, &addr.sin_addr) != 1) return;
    (void)sendto(l_logsocket, data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const struct sockaddr*>(&addr), sizeof(addr));
}

}  // namespace

ElogErrCode elog_port_init(void) {
    std::lock_guard<std::mutex> lock(output_lock);
    // A second initialisation keeps the socket it already has.
    if (l_logsocket >= 0) return ELOG_NO_ERR;

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        perror("can't create socket file");
        return ELOG_ERR;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        perror("setnonblock error");
        close(fd);
        return ELOG_ERR;
    }
    // Log datagrams leave from this box's own address.
    if (box::BindToBox(fd) != 0) perror("bind to the box address");
    l_logsocket = fd;
    return ELOG_NO_ERR;
}

void elog_port_output(const char* log, size_t size) {
    if (!log) return;
    SendToServer(log, size);
    fwrite(log, 1, size, stdout);
}

void elog_port_output_lock(void) { output_lock.lock(); }

void elog_port_output_unlock(void) { output_lock.unlock(); }

const char* elog_port_get_time(void) {
    static thread_local char text[32];
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    size_t n = strftime(text, sizeof(text), "%H:%M:%S", &local);
    snprintf(text + n, sizeof(text) - n, ".%06ld", static_cast<long>(tv.tv_usec));
    return text;
}

// Process and thread texts are cut to 9 characters; a thread handle is
// far longer than that and keeps only its leading digits.
constexpr size_t kInfoMax = 9;

const char* elog_port_get_p_info(void) {
    static thread_local char text[32];
    snprintf(text, sizeof(text), "pid:%04ld", static_cast<long>(getpid()));
    text[kInfoMax] = '\0';
    return text;
}

const char* elog_port_get_t_info(void) {
    static thread_local char text[32];
    snprintf(text, sizeof(text), "tid:%04lu", static_cast<unsigned long>(pthread_self()));
    text[kInfoMax] = '\0';
    return text;
}

void EasyloggerInit(unsigned level) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    elog_init();
    elog_set_fmt(ELOG_LVL_ASSERT, ELOG_FMT_ALL);
    elog_set_fmt(ELOG_LVL_ERROR, ELOG_FMT_ALL & ~(ELOG_FMT_P_INFO | ELOG_FMT_T_INFO));
    elog_set_fmt(ELOG_LVL_WARN, ELOG_FMT_ALL & ~(ELOG_FMT_P_INFO | ELOG_FMT_T_INFO));
    elog_set_fmt(ELOG_LVL_INFO, ELOG_FMT_ALL & ~(ELOG_FMT_P_INFO | ELOG_FMT_T_INFO | ELOG_FMT_DIR));
    elog_set_fmt(ELOG_LVL_DEBUG, ELOG_FMT_ALL & ~(ELOG_FMT_TAG | ELOG_FMT_P_INFO | ELOG_FMT_T_INFO | ELOG_FMT_DIR));
    elog_set_fmt(ELOG_LVL_VERBOSE, ELOG_FMT_ALL);
    // The kit's own start line still passes the kit's default filter
    // (verbose); the caller's level applies from the next line on.
    elog_start();
    elog_set_text_color_enabled(true);
    if (level < ELOG_LVL_TOTAL_NUM) {
        elog_set_filter_lvl(static_cast<uint8_t>(level));
    } else {
        elog_set_output_enabled(false);
    }
}

bool elog_set_logserver_ip(char* ipaddr, int port) {
    if (!ipaddr) {
        std::lock_guard<std::mutex> lock(output_lock);
        l_serverip[0] = '\0';
        return true;
    }
    struct in_addr parsed;
    if (inet_pton(AF_INET, ipaddr, &parsed) != 1) {
        elog_e("elog", "set udp server ip(%s) is Invalid!", ipaddr);
        return false;
    }
    // Changed under the output lock so that a line being sent meanwhile
    // goes whole to the old or the new server, never to a half-written one.
    std::lock_guard<std::mutex> lock(output_lock);
    l_serverport = port;
    snprintf(l_serverip, sizeof(l_serverip), "%s", ipaddr);
    SendToServer(kGreeting, sizeof(kGreeting) - 1);
    return true;
}
