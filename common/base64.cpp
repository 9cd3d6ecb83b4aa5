#include "base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int base64_sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string base64_encode(const unsigned char* bytes_to_encode, unsigned int in_len) {
    std::string out;
    if (bytes_to_encode == nullptr) return out;
    out.reserve((in_len + 2) / 3 * 4);
    unsigned int i = 0;
    for (; i + 3 <= in_len; i += 3) {
        unsigned v = (unsigned(bytes_to_encode[i]) << 16) | (unsigned(bytes_to_encode[i + 1]) << 8) |
                     unsigned(bytes_to_encode[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    unsigned rest = in_len - i;
    if (rest == 1) {
        unsigned v = unsigned(bytes_to_encode[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned v = (unsigned(bytes_to_encode[i]) << 16) | (unsigned(bytes_to_encode[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_decode(const std::string& encoded_string) {
    std::string out;
    unsigned group = 0;
    int count = 0;
    for (unsigned char c : encoded_string) {
        int v = base64_sextet(c);
        if (v < 0) break;  // '=' or a stray character ends the text
        group = (group << 6) | unsigned(v);
        if (++count == 4) {
            out += char((group >> 16) & 0xff);
            out += char((group >> 8) & 0xff);
            out += char(group & 0xff);
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out += char((group >> 4) & 0xff);
    } else if (count == 3) {
        out += char((group >> 10) & 0xff);
        out += char((group >> 2) & 0xff);
    }
    return out;
}
