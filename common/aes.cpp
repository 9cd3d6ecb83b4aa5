#include "aes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Field arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, and the round
// tables derived from it. They are computed once, on first use, instead of
// being spelled out as constants; the values are the standard ones.
struct Tables {
    uint8_t sm_S[256];
    uint8_t sm_Si[256];
    uint32_t sm_T1[256], sm_T2[256], sm_T3[256], sm_T4[256];
    uint32_t sm_T5[256], sm_T6[256], sm_T7[256], sm_T8[256];
    uint32_t sm_U1[256], sm_U2[256], sm_U3[256], sm_U4[256];
    uint8_t sm_rcon[30];

    uint8_t alog[256];
    uint8_t log[256];

    uint8_t Mul(uint8_t a, uint8_t b) const {
        if (a == 0 || b == 0) return 0;
        return alog[(log[a] + log[b]) % 255];
    }

    static uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
    }
    static uint32_t Ror(uint32_t w, int bits) { return (w >> bits) | (w << (32 - bits)); }
    static uint8_t Rol8(uint8_t b, int bits) { return uint8_t((b << bits) | (b >> (8 - bits))); }

    Tables() {
        // 3 generates the multiplicative group.
        uint8_t x = 1;
        for (int i = 0; i < 255; ++i) {
            alog[i] = x;
            log[x] = uint8_t(i);
            uint8_t twice = uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
            x = uint8_t(twice ^ x);
        }
        alog[255] = alog[0];
        log[0] = 0;

        for (int i = 0; i < 256; ++i) {
            uint8_t inv = i == 0 ? 0 : alog[(255 - log[i]) % 255];
            uint8_t s = uint8_t(inv ^ Rol8(inv, 1) ^ Rol8(inv, 2) ^ Rol8(inv, 3) ^ Rol8(inv, 4) ^ 0x63);
            sm_S[i] = s;
            sm_Si[s] = uint8_t(i);
        }

        for (int i = 0; i < 256; ++i) {
            uint8_t s = sm_S[i];
            uint32_t t1 = Word(Mul(s, 2), s, s, Mul(s, 3));
            sm_T1[i] = t1;
            sm_T2[i] = Ror(t1, 8);
            sm_T3[i] = Ror(t1, 16);
            sm_T4[i] = Ror(t1, 24);

            uint8_t si = sm_Si[i];
            uint32_t t5 = Word(Mul(si, 0x0e), Mul(si, 0x09), Mul(si, 0x0d), Mul(si, 0x0b));
            sm_T5[i] = t5;
            sm_T6[i] = Ror(t5, 8);
            sm_T7[i] = Ror(t5, 16);
            sm_T8[i] = Ror(t5, 24);

            uint8_t b = uint8_t(i);
            uint32_t u1 = Word(Mul(b, 0x0e), Mul(b, 0x09), Mul(b, 0x0d), Mul(b, 0x0b));
            sm_U1[i] = u1;
            sm_U2[i] = Ror(u1, 8);
            sm_U3[i] = Ror(u1, 16);
            sm_U4[i] = Ror(u1, 24);
        }

        uint8_t r = 1;
        for (int i = 0; i < 30; ++i) {
            sm_rcon[i] = r;
            r = uint8_t((r << 1) ^ ((r & 0x80) ? 0x1b : 0));
        }
    }
};

const Tables& Tab() {
    static const Tables tables;
    return tables;
}

const char sm_chain0[32] = {0};

inline uint32_t Load(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

inline void Store(char* p, uint32_t w) {
    p[0] = char(w >> 24);
    p[1] = char(w >> 16);
    p[2] = char(w >> 8);
    p[3] = char(w);
}

inline uint8_t B0(uint32_t w) { return uint8_t(w >> 24); }
inline uint8_t B1(uint32_t w) { return uint8_t(w >> 16); }
inline uint8_t B2(uint32_t w) { return uint8_t(w >> 8); }
inline uint8_t B3(uint32_t w) { return uint8_t(w); }

bool ValidLength(int len) { return len == 16 || len == 24 || len == 32; }

}  // namespace

AES::AES() : m_bKeyInit(false), m_keylength(0), m_blockSize(0), m_iROUNDS(0) {
    std::memset(m_Ke, 0, sizeof(m_Ke));
    std::memset(m_Kd, 0, sizeof(m_Kd));
    std::memset(m_chain, 0, sizeof(m_chain));
    std::memset(tk, 0, sizeof(tk));
    std::memset(a, 0, sizeof(a));
    std::memset(t, 0, sizeof(t));
}

AES::AES(const char* key, const char* chain, int keylength, int blockSize) : AES() {
    MakeKey(key, chain, keylength, blockSize);
}

// Round keys are key material: they do not outlive the object.
AES::~AES() {
    Wipe();
    FreeContexts();
}

void AES::FreeContexts() {
    EVP_CIPHER_CTX_free(m_enc);
    EVP_CIPHER_CTX_free(m_dec);
    m_enc = nullptr;
    m_dec = nullptr;
}

void AES::Wipe() {
    explicit_bzero(m_Ke, sizeof(m_Ke));
    explicit_bzero(m_Kd, sizeof(m_Kd));
    explicit_bzero(tk, sizeof(tk));
    explicit_bzero(a, sizeof(a));
    explicit_bzero(t, sizeof(t));
    explicit_bzero(m_chain, sizeof(m_chain));
}

void AES::MakeKey(const char* key, const char* chain, int keylength, int blockSize) {
    if (key == nullptr || !ValidLength(keylength) || !ValidLength(blockSize)) return;
    const Tables& T = Tab();

    m_keylength = keylength;
    m_blockSize = blockSize;
    std::memcpy(m_chain, chain ? chain : sm_chain0, blockSize);

    if (keylength == 16 && blockSize == 16)
        m_iROUNDS = 10;
    else if (keylength == 32 || blockSize == 32)
        m_iROUNDS = 14;
    else
        m_iROUNDS = 12;

    const int BC = blockSize / 4;
    const int KC = keylength / 4;
    for (int r = 0; r <= m_iROUNDS; ++r)
        for (int c = 0; c < BC; ++c) m_Ke[r][c] = m_Kd[r][c] = 0;

    const int roundKeyCount = (m_iROUNDS + 1) * BC;
    for (int i = 0; i < KC; ++i) tk[i] = Load(key + 4 * i);

    // Spread the words of the expanded key over the round keys, column by
    // column; the decryption keys take the rounds in reverse order.
    int placed = 0;
    auto place = [&](int count) {
        for (int j = 0; j < count && placed < roundKeyCount; ++j, ++placed) {
            int r = placed / BC;
            int c = placed % BC;
            m_Ke[r][c] = tk[j];
            m_Kd[m_iROUNDS - r][c] = tk[j];
        }
    };
    place(KC);

    int rconIndex = 0;
    while (placed < roundKeyCount) {
        uint32_t last = tk[KC - 1];
        tk[0] ^= (uint32_t(T.sm_S[B1(last)]) << 24) ^ (uint32_t(T.sm_S[B2(last)]) << 16) ^
                 (uint32_t(T.sm_S[B3(last)]) << 8) ^ uint32_t(T.sm_S[B0(last)]) ^
                 (uint32_t(T.sm_rcon[rconIndex++]) << 24);
        if (KC != 8) {
            for (int i = 1; i < KC; ++i) tk[i] ^= tk[i - 1];
        } else {
            for (int i = 1; i < KC / 2; ++i) tk[i] ^= tk[i - 1];
            uint32_t mid = tk[KC / 2 - 1];
            tk[KC / 2] ^= (uint32_t(T.sm_S[B0(mid)]) << 24) ^ (uint32_t(T.sm_S[B1(mid)]) << 16) ^
                          (uint32_t(T.sm_S[B2(mid)]) << 8) ^ uint32_t(T.sm_S[B3(mid)]);
            for (int i = KC / 2 + 1; i < KC; ++i) tk[i] ^= tk[i - 1];
        }
        place(KC);
    }

    // Equivalent inverse cipher: the inner decryption round keys go through
    // InvMixColumns.
    for (int r = 1; r < m_iROUNDS; ++r) {
        for (int c = 0; c < BC; ++c) {
            uint32_t w = m_Kd[r][c];
            m_Kd[r][c] = T.sm_U1[B0(w)] ^ T.sm_U2[B1(w)] ^ T.sm_U3[B2(w)] ^ T.sm_U4[B3(w)];
        }
    }
    explicit_bzero(tk, sizeof(tk));

    FreeContexts();
    if (blockSize == 16) {
        const EVP_CIPHER* cipher =
            keylength == 16 ? EVP_aes_128_ecb() : keylength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
        m_enc = EVP_CIPHER_CTX_new();
        m_dec = EVP_CIPHER_CTX_new();
        // Each block is one call; the padding rule of Encrypt and Decrypt is
        // the system's own, not the library's.
        if (m_enc == nullptr || m_dec == nullptr || EVP_EncryptInit_ex(m_enc, cipher, nullptr, k, nullptr) != 1 ||
            EVP_DecryptInit_ex(m_dec, cipher, nullptr, k, nullptr) != 1 || EVP_CIPHER_CTX_set_padding(m_enc, 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(m_dec, 0) != 1) {
            FreeContexts();
            return;
        }
    }
    m_bKeyInit = true;
}

void AES::DefEncryptBlock(const char* in, char* result) {
    int outLen = 0;
    if (m_enc == nullptr ||
        EVP_EncryptUpdate(m_enc, reinterpret_cast<unsigned char*>(result), &outLen,
                          reinterpret_cast<const unsigned char*>(in), 16) != 1)
        std::memset(result, 0, 16);
}

void AES::DefDecryptBlock(const char* in, char* result) {
    int outLen = 0;
    if (m_dec == nullptr ||
        EVP_DecryptUpdate(m_dec, reinterpret_cast<unsigned char*>(result), &outLen,
                          reinterpret_cast<const unsigned char*>(in), 16) != 1)
        std::memset(result, 0, 16);
}

void AES::EncryptBlock(const char* in, char* result) {
    if (!m_bKeyInit) return;
    if (m_blockSize == 16) {
        DefEncryptBlock(in, result);
        return;
    }
    const Tables& T = Tab();
    const int BC = m_blockSize / 4;
    const int s1 = 1;
    const int s2 = BC < 8 ? 2 : 3;
    const int s3 = BC < 8 ? 3 : 4;
    for (int c = 0; c < BC; ++c) t[c] = Load(in + 4 * c) ^ m_Ke[0][c];
    for (int r = 1; r < m_iROUNDS; ++r) {
        for (int c = 0; c < BC; ++c)
            a[c] = T.sm_T1[B0(t[c])] ^ T.sm_T2[B1(t[(c + s1) % BC])] ^ T.sm_T3[B2(t[(c + s2) % BC])] ^
                   T.sm_T4[B3(t[(c + s3) % BC])] ^ m_Ke[r][c];
        std::memcpy(t, a, sizeof(uint32_t) * BC);
    }
    for (int c = 0; c < BC; ++c) {
        uint32_t w = (uint32_t(T.sm_S[B0(t[c])]) << 24) | (uint32_t(T.sm_S[B1(t[(c + s1) % BC])]) << 16) |
                     (uint32_t(T.sm_S[B2(t[(c + s2) % BC])]) << 8) | uint32_t(T.sm_S[B3(t[(c + s3) % BC])]);
        Store(result + 4 * c, w ^ m_Ke[m_iROUNDS][c]);
    }
}

void AES::DecryptBlock(const char* in, char* result) {
    if (!m_bKeyInit) return;
    if (m_blockSize == 16) {
        DefDecryptBlock(in, result);
        return;
    }
    const Tables& T = Tab();
    const int BC = m_blockSize / 4;
    const int s1 = 1;
    const int s2 = BC < 8 ? 2 : 3;
    const int s3 = BC < 8 ? 3 : 4;
    for (int c = 0; c < BC; ++c) t[c] = Load(in + 4 * c) ^ m_Kd[0][c];
    for (int r = 1; r < m_iROUNDS; ++r) {
        for (int c = 0; c < BC; ++c)
            a[c] = T.sm_T5[B0(t[c])] ^ T.sm_T6[B1(t[(c + BC - s1) % BC])] ^ T.sm_T7[B2(t[(c + BC - s2) % BC])] ^
                   T.sm_T8[B3(t[(c + BC - s3) % BC])] ^ m_Kd[r][c];
        std::memcpy(t, a, sizeof(uint32_t) * BC);
    }
    for (int c = 0; c < BC; ++c) {
        uint32_t w = (uint32_t(T.sm_Si[B0(t[c])]) << 24) | (uint32_t(T.sm_Si[B1(t[(c + BC - s1) % BC])]) << 16) |
                     (uint32_t(T.sm_Si[B2(t[(c + BC - s2) % BC])]) << 8) |
                     uint32_t(T.sm_Si[B3(t[(c + BC - s3) % BC])]);
        Store(result + 4 * c, w ^ m_Kd[m_iROUNDS][c]);
    }
}

void AES::Xor(char* buff, const char* chain) {
    if (!m_bKeyInit) return;
    for (int i = 0; i < m_blockSize; ++i) buff[i] ^= chain[i];
}

void AES::Encrypt(const char* in, char* result, unsigned n, int iMode) {
    if (!m_bKeyInit || n == 0 || n % unsigned(m_blockSize) != 0 || in == nullptr || result == nullptr) return;
    const unsigned block = unsigned(m_blockSize);
    const size_t len = std::strlen(in);
    const size_t padded = (len / block + 1) * block;
    // A byte count beyond the padded text enciphers zero blocks instead of
    // reading past the work buffer.
    std::vector<char> work(std::max<size_t>(padded, n) + 1, 0);
    std::memcpy(work.data(), in, len);
    const char pad = char(block - len % block);
    std::memset(work.data() + len, pad, size_t(pad));

    char tmp[MAX_BLOCK_SIZE];
    for (unsigned off = 0; off < n; off += block) {
        const char* plain = work.data() + off;
        char* out = result + off;
        if (iMode == CBC) {
            Xor(m_chain, plain);
            EncryptBlock(m_chain, out);
            std::memcpy(m_chain, out, block);
        } else if (iMode == CFB) {
            EncryptBlock(m_chain, tmp);
            for (unsigned i = 0; i < block; ++i) out[i] = char(tmp[i] ^ plain[i]);
            std::memcpy(m_chain, out, block);
        } else {
            EncryptBlock(plain, out);
        }
    }
    explicit_bzero(work.data(), work.size());
    explicit_bzero(tmp, sizeof(tmp));
}

void AES::Decrypt(const char* in, char* result, unsigned n, int iMode) {
    if (!m_bKeyInit || n == 0 || n % unsigned(m_blockSize) != 0 || in == nullptr || result == nullptr) return;
    const unsigned block = unsigned(m_blockSize);
    char cipher[MAX_BLOCK_SIZE];
    char tmp[MAX_BLOCK_SIZE];
    for (unsigned off = 0; off < n; off += block) {
        // The input may be the output buffer itself: keep the cipher block.
        std::memcpy(cipher, in + off, block);
        char* out = result + off;
        if (iMode == CBC) {
            DecryptBlock(cipher, out);
            Xor(out, m_chain);
            std::memcpy(m_chain, cipher, block);
        } else if (iMode == CFB) {
            EncryptBlock(m_chain, tmp);
            for (unsigned i = 0; i < block; ++i) out[i] = char(tmp[i] ^ cipher[i]);
            std::memcpy(m_chain, cipher, block);
        } else {
            DecryptBlock(cipher, out);
        }
    }
    explicit_bzero(tmp, sizeof(tmp));

    const unsigned char p = static_cast<unsigned char>(result[n - 1]);
    if (p == 0 || p > 22 || p > n) return;
    result[n - 1] = 0;
    for (unsigned i = 2; i <= p; ++i) {
        if (static_cast<unsigned char>(result[n - i]) != p) {
            std::memset(result, 0, n);
            std::printf("remove padding failed!\n");
            return;
        }
        result[n - i] = 0;
    }
}
