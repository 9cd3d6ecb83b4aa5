#include "md5.h"

#include <openssl/evp.h>

std::string Md5Hex(const void* data, size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    static const char kHex[] = "0123456789abcdef";
    // Digest authentication still asks for MD5; the library's one is kept up
    // to date, ours would not be.
    if (EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr) != 1 || size != 16) return std::string();
    std::string out(32, '0');
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}
