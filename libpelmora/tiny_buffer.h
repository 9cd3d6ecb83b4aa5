#pragma once

#include <cstdint>
#include <map>
#include <string>

// Growable ring of received bytes. Capacity doubles as needed and is kept for
// the life of the owner, so steady streaming allocates nothing here.
class tiny_loop_buffer {
public:
    tiny_loop_buffer();
    ~tiny_loop_buffer();
    tiny_loop_buffer(const tiny_loop_buffer&) = delete;
    tiny_loop_buffer& operator=(const tiny_loop_buffer&) = delete;

    int data_in(const void* src, unsigned n);        // n, or -1
    unsigned data_out(void* dst, unsigned n);        // n, or all bits set
    unsigned peek_data(char* dst, unsigned n);       // n, or all bits set
    // As peek_data, from `offset` bytes behind the read position.
    unsigned peek_data_at(unsigned offset, char* dst, unsigned n);
    int drop_data(unsigned n);                       // n, or -1
    void clear();
    unsigned get_lenght() const { return m_stored; }
    unsigned get_size() const { return m_size; }
    void reset_size(unsigned n);

private:
    unsigned m_size;
    char* m_data;
    unsigned m_read;
    unsigned m_write;
    unsigned m_stored;
};

// A malloc'ed block owned by its holder.
class tiny_mb {
public:
    tiny_mb() = default;
    explicit tiny_mb(unsigned size) { set_size(size); }
    ~tiny_mb();
    tiny_mb(const tiny_mb&) = delete;
    tiny_mb& operator=(const tiny_mb&) = delete;

    int set_size(unsigned n);
    unsigned char* get_data() const { return m_data; }
    unsigned get_size() const { return m_size; }

private:
    unsigned char* m_data = nullptr;
    unsigned m_size = 0;
};

// Header lines of one RTSP message, keys in upper case, first value wins.
// The status (or request) line is stored under "RET".
class tiny_rtsp_tick {
public:
    explicit tiny_rtsp_tick(const std::string& text);
    std::string get_values(std::string key) const;

private:
    std::map<std::string, std::string> m_values;
};

// The 4-byte header of an interleaved frame: '$', channel, 16-bit length.
struct rtp_border {
    unsigned char magic;
    unsigned char channel;
    unsigned char size[2];
    unsigned get_size() const { return (unsigned(size[0]) << 8) | size[1]; }
};

class tiny_base64 {
public:
    // New zero-terminated text; free with delete[].
    static char* base64_enc(const char* data, unsigned len);
    // New bytes (trailing zero bytes trimmed), count in `size`; free with delete[].
    static unsigned char* base64_dec(const char* text, unsigned& size);
};

// MD5 (RFC 1321) of `len` bytes as 32 lower-case hex digits plus a NUL.
void tiny_md5_hex(const void* data, size_t len, char out[33]);

// Appends formatted text behind what `buf` already holds, never writing more
// than `size` bytes in all. Returns the old length plus what vsnprintf reported.
int strncatf(char* buf, unsigned size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
