#pragma once

#include <cstdint>

struct evp_cipher_ctx_st;

// Rijndael block cipher with 16-, 24- and 32-byte keys and blocks; with a
// 16-byte block it is AES. Used to keep secret settings (the RTSP password)
// enciphered in the settings files. One object serves one thread at a time:
// the chain block and the scratch state change with every operation.
class AES {
public:
    enum { ECB = 0, CBC = 1, CFB = 2 };

    AES();
    // Constructs and then calls MakeKey with the same arguments.
    AES(const char* key, const char* chain, int keylength = 16, int blockSize = 16);
    virtual ~AES();

    AES(const AES&) = delete;
    AES& operator=(const AES&) = delete;

    // Accepts the key when it is given and both lengths are 16, 24 or 32;
    // otherwise the object stays as it was (an earlier key stays in force).
    // A null chain block starts the chain from zeros.
    void MakeKey(const char* key, const char* chain, int keylength = 16, int blockSize = 16);

    // One block of block-length bytes; nothing happens without a key.
    void EncryptBlock(const char* in, char* result);
    void DecryptBlock(const char* in, char* result);

    // buff[i] ^= chain[i] over one block.
    void Xor(char* buff, const char* chain);

    // Pads the zero-terminated text and enciphers n bytes of it (n the padded
    // length, a multiple of the block length). Modes: 0 ECB, 1 CBC, 2 CFB;
    // others work as ECB.
    void Encrypt(const char* in, char* result, unsigned n, int iMode = ECB);
    // Deciphers n bytes (a multiple of the block length) and strips the
    // padding; inconsistent padding clears the whole result.
    void Decrypt(const char* in, char* result, unsigned n, int iMode = ECB);

    int GetKeyLength() const { return m_keylength; }
    int GetBlockSize() const { return m_blockSize; }
    int GetRounds() const { return m_iROUNDS; }

private:
    enum { MAX_BLOCK_SIZE = 32, MAX_ROUNDS = 14, MAX_KC = 8, MAX_BC = 8 };

    // The 16-byte block, the only one the system uses, is AES: libcrypto
    // does it, in constant time. The wider Rijndael blocks, which libcrypto
    // lacks, stay on the round tables here.
    void DefEncryptBlock(const char* in, char* result);
    void DefDecryptBlock(const char* in, char* result);
    void Wipe();
    void FreeContexts();

    bool m_bKeyInit;
    uint32_t m_Ke[MAX_ROUNDS + 1][MAX_BC];  // encryption round keys
    uint32_t m_Kd[MAX_ROUNDS + 1][MAX_BC];  // decryption round keys
    int m_keylength;
    int m_blockSize;
    int m_iROUNDS;
    char m_chain[MAX_BLOCK_SIZE];
    uint32_t tk[MAX_KC];
    uint32_t a[MAX_BC];
    uint32_t t[MAX_BC];
    evp_cipher_ctx_st* m_enc = nullptr;
    evp_cipher_ctx_st* m_dec = nullptr;
};
