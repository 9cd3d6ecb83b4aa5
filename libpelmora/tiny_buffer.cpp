#include "tiny_buffer.h"

#include "base64.h"
#include "md5.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

tiny_loop_buffer::tiny_loop_buffer()
    : m_size(512), m_data(new char[512]), m_read(0), m_write(0), m_stored(0) {}

tiny_loop_buffer::~tiny_loop_buffer() { delete[] m_data; }

int tiny_loop_buffer::data_in(const void* src, unsigned n) {
    if (n == 0) return -1;
    while (n >= m_size - m_stored) reset_size(2 * m_size);
    const char* s = static_cast<const char*>(src);
    unsigned first = std::min(n, m_size - m_write);
    memcpy(m_data + m_write, s, first);
    if (first < n) memcpy(m_data, s + first, n - first);
    m_write = (m_write + n) % m_size;
    m_stored += n;
    return int(n);
}

unsigned tiny_loop_buffer::peek_data(char* dst, unsigned n) { return peek_data_at(0, dst, n); }

unsigned tiny_loop_buffer::peek_data_at(unsigned offset, char* dst, unsigned n) {
    if (n == 0) return 0;
    if (offset > m_stored || n > m_stored - offset) return ~0u;
    unsigned start = (m_read + offset) % m_size;
    unsigned first = std::min(n, m_size - start);
    memcpy(dst, m_data + start, first);
    if (first < n) memcpy(dst + first, m_data, n - first);
    return n;
}

unsigned tiny_loop_buffer::data_out(void* dst, unsigned n) {
    if (n == 0 || n > m_stored) return ~0u;
    peek_data(static_cast<char*>(dst), n);
    m_read = (m_read + n) % m_size;
    m_stored -= n;
    return n;
}

int tiny_loop_buffer::drop_data(unsigned n) {
    if (n > m_stored) return -1;
    m_read = (m_read + n) % m_size;
    m_stored -= n;
    return int(n);
}

void tiny_loop_buffer::clear() { m_read = m_write = m_stored = 0; }

void tiny_loop_buffer::reset_size(unsigned n) {
    if (n <= m_stored) return;  // would lose bytes
    char* fresh = new char[n];
    if (m_stored) peek_data(fresh, m_stored);
    delete[] m_data;
    m_data = fresh;
    m_read = 0;
    m_write = m_stored;
    m_size = n;
}

tiny_mb::~tiny_mb() { free(m_data); }

int tiny_mb::set_size(unsigned n) {
    free(m_data);
    m_data = static_cast<unsigned char*>(malloc(n ? n : 1));
    m_size = m_data ? n : 0;
    return m_data ? 0 : -1;
}

tiny_rtsp_tick::tiny_rtsp_tick(const std::string& text) {
    size_t pos = 0;
    for (;;) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) break;
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        std::string key, value;
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            key = line.substr(0, colon);
            value = line.substr(colon + 1);
        } else {
            key = "ret";
            value = line;
        }
        for (char& c : key) c = char(toupper(static_cast<unsigned char>(c)));
        m_values.emplace(key, value);  // the first one stays
    }
}

std::string tiny_rtsp_tick::get_values(std::string key) const {
    for (char& c : key) c = char(toupper(static_cast<unsigned char>(c)));
    auto it = m_values.find(key);
    return it == m_values.end() ? std::string() : it->second;
}

char* tiny_base64::base64_enc(const char* data, unsigned len) {
    const std::string text = base64_encode(reinterpret_cast<const unsigned char*>(data), len);
    char* out = new char[text.size() + 1];
    memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

unsigned char* tiny_base64::base64_dec(const char* text, unsigned& size) {
    std::string bytes = base64_decode(text ? text : "");
    // Parameter sets never end in a zero byte; trailing zeros are padding
    // that some servers put into their sprop texts.
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    unsigned char* out = new unsigned char[bytes.size() + 1];
    memcpy(out, bytes.data(), bytes.size());
    size = unsigned(bytes.size());
    return out;
}

void tiny_md5_hex(const void* data, size_t len, char out[33]) {
    const std::string hex = Md5Hex(data, len);
    memcpy(out, hex.c_str(), hex.size() + 1);
}

int strncatf(char* buf, unsigned size, const char* format, ...) {
    size_t len = strnlen(buf, size);
    unsigned room = len < size ? unsigned(size - len) : 0;
    va_list ap;
    va_start(ap, format);
    int n = room ? vsnprintf(buf + len, room, format, ap) : 0;
    va_end(ap);
    return int(len) + n;
}
