#include "tiny_buffer.h"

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

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;  // '=' and anything outside the alphabet read as zero bits
}
}  // namespace

char* tiny_base64::base64_enc(const char* data, unsigned len) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    unsigned groups = (len + 2) / 3;
    char* out = new char[groups * 4 + 1];
    char* o = out;
    for (unsigned i = 0; i < len; i += 3) {
        unsigned b0 = in[i];
        unsigned b1 = i + 1 < len ? in[i + 1] : 0;
        unsigned b2 = i + 2 < len ? in[i + 2] : 0;
        *o++ = kB64[b0 >> 2];
        *o++ = kB64[((b0 & 3) << 4) | (b1 >> 4)];
        *o++ = i + 1 < len ? kB64[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        *o++ = i + 2 < len ? kB64[b2 & 63] : '=';
    }
    *o = 0;
    return out;
}

unsigned char* tiny_base64::base64_dec(const char* text, unsigned& size) {
    size_t len = text ? strlen(text) : 0;
    unsigned char* out = new unsigned char[len / 4 * 3 + 1];
    unsigned n = 0;
    for (size_t i = 0; i + 4 <= len; i += 4) {
        unsigned v = (b64_value(text[i]) << 18) | (b64_value(text[i + 1]) << 12) |
                     (b64_value(text[i + 2]) << 6) | b64_value(text[i + 3]);
        out[n++] = (unsigned char)(v >> 16);
        out[n++] = (unsigned char)(v >> 8);
        out[n++] = (unsigned char)v;
    }
    while (n > 0 && out[n - 1] == 0) --n;
    size = n;
    return out;
}

namespace {

struct Md5 {
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    static uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

    void block(const unsigned char* p) {
        static const uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
        static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
                   uint32_t(p[i * 4 + 3]) << 24;
        uint32_t A = a, B = b, C = c, D = d;
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (B & C) | (~B & D);
                g = i;
            } else if (i < 32) {
                f = (D & B) | (~D & C);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = B ^ C ^ D;
                g = (3 * i + 5) % 16;
            } else {
                f = C ^ (B | ~D);
                g = (7 * i) % 16;
            }
            uint32_t t = D;
            D = C;
            C = B;
            B = B + rotl(A + f + K[i] + m[g], S[i]);
            A = t;
        }
        a += A;
        b += B;
        c += C;
        d += D;
    }
};

}  // namespace

void tiny_md5_hex(const void* data, size_t len, char out[33]) {
    Md5 md;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t whole = len / 64 * 64;
    for (size_t i = 0; i < whole; i += 64) md.block(p + i);
    unsigned char tail[128] = {0};
    size_t rest = len - whole;
    if (rest) memcpy(tail, p + whole, rest);
    tail[rest] = 0x80;
    size_t tailLen = rest < 56 ? 64 : 128;
    uint64_t bits = uint64_t(len) * 8;
    for (int i = 0; i < 8; ++i) tail[tailLen - 8 + i] = (unsigned char)(bits >> (8 * i));
    md.block(tail);
    if (tailLen == 128) md.block(tail + 64);
    const uint32_t words[4] = {md.a, md.b, md.c, md.d};
    static const char hex[] = "0123456789abcdef";
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) {
            unsigned byte = (words[w] >> (8 * i)) & 0xff;
            out[w * 8 + i * 2] = hex[byte >> 4];
            out[w * 8 + i * 2 + 1] = hex[byte & 15];
        }
    out[32] = 0;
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
