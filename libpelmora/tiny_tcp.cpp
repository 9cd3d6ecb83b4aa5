#include "tiny_tcp.h"

#include "box_addr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A peer that goes away mid-send must not kill the whole process.
void sock_init() { signal(SIGPIPE, SIG_IGN); }

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

const int kRecvBuffer = 5120000;
const int kSliceMs = 50;
const int kReadWaitMs = 500;

}  // namespace

simple_tcp::simple_tcp() : m_sock(-1), m_wake{-1, -1}, m_maxfd(0) {
    static const bool once = (sock_init(), true);
    (void)once;
}

simple_tcp::~simple_tcp() {
    clear();
    close_fd(m_wake[0]);
    close_fd(m_wake[1]);
}

bool simple_tcp::connect(const char* host, int port) {
    in_addr_t addr = inet_addr(host);
    if (addr == INADDR_NONE || port <= 0 || port > 65535) {
        m_last_error = EINVAL;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        close_fd(m_sock);
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_last_error = errno;
        return false;
    }
    int rcvbuf = kRecvBuffer;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) < 0) {
        m_last_error = errno;
        perror("setsockopt():SO_RCVBUF");
        close(fd);
        return false;
    }
    // A send must never hang the session while it holds the connection.
    timeval sndTimeout{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sndTimeout, sizeof sndTimeout);
    // A blocking read gives up after this, so that silence is noticed.
    timeval rcvTimeout{0, kReadWaitMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcvTimeout, sizeof rcvTimeout);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = addr;

    // Beside other boxes on one host, the connection comes from this box.
    if (box::BindToBox(fd) != 0) {
        m_last_error = errno;
        close(fd);
        return false;
    }

    // Connect without blocking, in short slices, so a dead host neither holds
    // the session for the system's long connect time-out nor delays a close.
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
        int slices = m_connect_timeout_ms / kSliceMs + 1;
        err = ETIMEDOUT;
        while (slices-- > 0) {
            if (m_keep_going && !m_keep_going->load()) {
                err = ECANCELED;
                break;
            }
            pollfd pfd{fd, POLLOUT, 0};
            int n = poll(&pfd, 1, kSliceMs);
            if (n > 0) {
                int soerr = 0;
                socklen_t len = sizeof soerr;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
                err = soerr;
                break;
            }
            if (n < 0 && errno != EINTR) {
                err = errno;
                break;
            }
        }
    }
    if (err != 0) {
        m_last_error = err;
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, flags);

    std::lock_guard<std::mutex> lock(m_mutex);
    close_fd(m_wake[0]);
    close_fd(m_wake[1]);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_wake) < 0) {
        m_last_error = errno;
        printf("socketpair error: %s\n", strerror(errno));
        m_wake[0] = m_wake[1] = -1;
        close(fd);
        return false;
    }
    m_sock = fd;
    m_maxfd = (m_sock > m_wake[1] ? m_sock : m_wake[1]) + 1;
    return true;
}

void simple_tcp::clear() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_sock < 0) return;
    if (m_wake[0] >= 0 && m_wake[1] >= 0) {
        ssize_t w = write(m_wake[0], "(exit)\n", 7);
        (void)w;
    }
    // Ends a blocking read at once; the number is closed only once that
    // read has let go of it, so it can never read from a reused descriptor.
    shutdown(m_sock, SHUT_RDWR);
    m_clearing = true;
    m_read_done.wait(lock, [this] { return m_readers == 0; });
    m_clearing = false;
    close_fd(m_sock);
}

bool simple_tcp::readable(int sec, int usec) { return wait_readable(sec * 1000 + usec / 1000) > 0; }

int simple_tcp::wait_readable(int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sock < 0 || m_wake[1] < 0) return -1;
    pollfd pfd[2] = {{m_sock, POLLIN, 0}, {m_wake[1], POLLIN, 0}};
    int n = poll(pfd, 2, ms);
    if (n == 0 || (n < 0 && errno == EINTR)) return 0;
    if (n < 0) return -1;
    if (pfd[1].revents) {
        close_fd(m_wake[0]);
        close_fd(m_wake[1]);
        printf("rtspclient select exit\n");
        return -1;
    }
    return (pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

bool simple_tcp::recv_some(void* buf, int* size) {
    // Under the mutex so a closing thread cannot close (and the system reuse)
    // the descriptor between our check and the call.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sock < 0 || *size <= 0) return false;
    ssize_t n;
    do {
        n = recv(m_sock, buf, size_t(*size), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        *size = 0;  // a wake-up without data; the next wait decides
        return true;
    }
    if (n <= 0) return false;
    *size = int(n);
    return true;
}

bool simple_tcp::recv_wait(void* buf, int* size) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sock < 0 || m_wake[1] < 0 || *size <= 0) return false;
        fd = m_sock;
        ++m_readers;
    }
    // One blocking call per arrival, where a wait for readability and then
    // a read would be two.
    ssize_t n;
    do {
        n = recv(fd, buf, size_t(*size), 0);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    bool waited_for;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_readers;
        waited_for = m_clearing;
    }
    if (waited_for) m_read_done.notify_all();
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
        *size = 0;  // the time-out: nothing came
        return true;
    }
    if (n <= 0) return false;
    *size = int(n);
    return true;
}

bool simple_tcp::send(const void* data, int len) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sock < 0 || len < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = ::send(m_sock, p, size_t(len), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= int(n);
    }
    return true;
}

int tiny_tcp::create_conn(const char* host, const char* port, tiny_tcp_handler_i* handler) {
    m_handler = handler;
    return m_conn.connect(host, atoi(port)) ? 0 : -1;
}

int tiny_tcp::free_conn() {
    m_conn.clear();
    return 0;
}

int tiny_tcp::send(const void* data, int len) { return m_conn.send(data, len) ? len : -1; }

int tiny_tcp::do_read() {
    // One blocking read of up to 64 KB: whatever has arrived comes back at
    // once, and half a second of silence returns idle. Closing is still seen
    // at once: clear() ends the read, and the session checks its run flag
    // after every pass.
    int size = kReadBlock;
    if (!m_conn.recv_wait(m_buffer, &size)) return -1;
    if (size == 0) return kReadIdle;
    return m_handler ? m_handler->on_mb(m_buffer, size) : 0;
}
