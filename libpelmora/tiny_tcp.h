#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// Whatever consumes the bytes read from a connection; a negative result ends it.
class tiny_tcp_handler_i {
public:
    virtual int on_mb(void* data, int size) = 0;

protected:
    ~tiny_tcp_handler_i() = default;
};

// One TCP connection with a wake-up pair, so a closing thread can end a wait.
class simple_tcp {
public:
    simple_tcp();
    ~simple_tcp();
    simple_tcp(const simple_tcp&) = delete;
    simple_tcp& operator=(const simple_tcp&) = delete;

    // Numeric IPv4 hosts only. Gives up after the connect time-out, or as soon
    // as `*keep_going` turns false, so a closing session never waits on it.
    bool connect(const char* host, int port);
    void clear();
    bool readable(int sec, int usec);
    // 1 readable, 0 nothing within the time, -1 closed, woken or failed.
    int wait_readable(int ms);
    bool recv_some(void* buf, int* size);
    // Waits up to the read time-out (half a second) for bytes and takes what
    // has come, in one call: *size 0 when nothing came. A closing thread
    // ends the wait at once. False when closed, woken or failed.
    bool recv_wait(void* buf, int* size);
    bool send(const void* data, int len);

    void set_keep_going(const std::atomic<bool>* keep_going) { m_keep_going = keep_going; }
    void set_connect_timeout_ms(int ms) { m_connect_timeout_ms = ms; }
    // errno of the last failed connect (ECONNREFUSED, ETIMEDOUT, ...).
    int last_error() const { return m_last_error; }

private:
    int m_sock;
    int m_wake[2];
    int m_maxfd;
    std::mutex m_mutex;
    // A blocking read runs outside the mutex; the descriptor stays open
    // until it is over (clear() shuts the socket down to end it, then waits).
    std::condition_variable m_read_done;
    int m_readers = 0;
    bool m_clearing = false;  // clear() waits for the readers
    const std::atomic<bool>* m_keep_going = nullptr;
    int m_connect_timeout_ms = 3000;
    int m_last_error = 0;
};

class tiny_tcp {
public:
    // What do_read returns when no byte came within its wait, apart from the
    // -1 of a closed or failed connection.
    static constexpr int kReadIdle = -2;

    int create_conn(const char* host, const char* port, tiny_tcp_handler_i* handler);
    int free_conn();
    int send(const void* data, int len);
    int do_read();
    simple_tcp& conn() { return m_conn; }

private:
    static constexpr int kReadBlock = 65536;

    simple_tcp m_conn;
    tiny_tcp_handler_i* m_handler = nullptr;
    char m_buffer[kReadBlock];
};
