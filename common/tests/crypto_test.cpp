#include "aes.h"
#include "base64.h"
#include "md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::vector<char> Bytes(const std::string& hex) {
    std::vector<char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Sequence(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(i);
    return s;
}

struct BlockVector {
    std::string key;
    std::string plain;
    std::string cipher;
};

TEST(AesTest, BlockOperationsReproduceTheStandardExamples) {
    const BlockVector rows[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        std::vector<char> key = Bytes(row.key);
        std::vector<char> plain = Bytes(row.plain);
        AES aes;
        aes.MakeKey(key.data(), nullptr, int(key.size()), 16);
        char out[16];
        aes.EncryptBlock(plain.data(), out);
        EXPECT_EQ(Hex(out, 16), row.cipher);
        char back[16];
        aes.DecryptBlock(out, back);
        EXPECT_EQ(Hex(back, 16), row.plain);
    }
}

TEST(AesTest, EveryKeyAndBlockLengthRoundTripsAndPicksItsRounds) {
    const int lengths[] = {16, 24, 32};
    for (int keyLen : lengths) {
        for (int blockLen : lengths) {
            SCOPED_TRACE(std::to_string(keyLen) + "/" + std::to_string(blockLen));
            std::string key = Sequence(keyLen);
            AES aes(key.data(), nullptr, keyLen, blockLen);
            int expectedRounds = (keyLen == 16 && blockLen == 16) ? 10 : (keyLen == 32 || blockLen == 32) ? 14 : 12;
            EXPECT_EQ(aes.GetRounds(), expectedRounds);
            std::string plain;
            for (int i = 0; i < blockLen; ++i) plain += char(0x11 * (i % 16));
            std::vector<char> cipher(blockLen), back(blockLen);
            aes.EncryptBlock(plain.data(), cipher.data());
            EXPECT_NE(std::memcmp(cipher.data(), plain.data(), blockLen), 0);
            aes.DecryptBlock(cipher.data(), back.data());
            EXPECT_EQ(std::string(back.data(), blockLen), plain);
        }
    }
}

TEST(AesTest, EncryptPadsWithTheCountOfPaddingBytes) {
    std::string key = Sequence(32);
    AES aes(key.data(), nullptr, 32, 16);

    char out[16];
    aes.Encrypt("hello", out, 16, AES::ECB);
    char plain[16];
    aes.DecryptBlock(out, plain);
    EXPECT_EQ(std::string(plain, 5), "hello");
    for (int i = 5; i < 16; ++i) EXPECT_EQ(plain[i], 11) << i;

    char two[32];
    aes.Encrypt("0123456789abcdef", two, 32, AES::ECB);
    char second[16];
    aes.DecryptBlock(two + 16, second);
    for (char c : second) EXPECT_EQ(c, 16);

    // Decrypt strips the padding: the text is followed by zero bytes.
    char text[17] = {};
    aes.Decrypt(out, text, 16, AES::ECB);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(std::string(text + 5, 11), std::string(11, '\0'));
}

TEST(AesTest, DecryptLeavesOrClearsByThePaddingByte) {
    std::string key = Sequence(32);
    AES aes(key.data(), nullptr, 32, 16);
    auto decryptOf = [&](const std::string& plain, std::string* printed) {
        char cipher[16];
        aes.EncryptBlock(plain.data(), cipher);
        char out[16];
        ::testing::internal::CaptureStdout();
        aes.Decrypt(cipher, out, 16, AES::ECB);
        *printed = ::testing::internal::GetCapturedStdout();
        return std::string(out, 16);
    };
    std::string printed;
    std::string lastZero = std::string("abcdefghijklmno") + '\0';
    EXPECT_EQ(decryptOf(lastZero, &printed), lastZero);
    EXPECT_EQ(printed, "");
    std::string last23 = std::string("abcdefghijklmno") + char(23);
    EXPECT_EQ(decryptOf(last23, &printed), last23);
    std::string bad = std::string("abcdefghijkl") + char(3) + char(3) + char(3) + char(4);
    EXPECT_EQ(decryptOf(bad, &printed), std::string(16, '\0'));
    EXPECT_EQ(printed, "remove padding failed!\n");
}

TEST(AesTest, OperationsWithoutKeyOrWithBadLengthsChangeNothing) {
    char out[32];
    std::memset(out, 'x', sizeof(out));
    AES none;
    none.Decrypt(std::string(16, 'a').data(), out, 16, AES::ECB);
    none.Encrypt("abc", out, 16, AES::ECB);
    EXPECT_EQ(std::string(out, 32), std::string(32, 'x'));

    std::string key = Sequence(16);
    AES aes(key.data(), nullptr, 16, 16);
    aes.Decrypt(std::string(20, 'a').data(), out, 20, AES::ECB);
    EXPECT_EQ(std::string(out, 32), std::string(32, 'x'));

    // A refused key leaves the earlier key in force.
    char before[16], after[16];
    aes.EncryptBlock("0123456789abcdef", before);
    std::string other = Sequence(20);
    aes.MakeKey(other.data(), nullptr, 20, 16);
    EXPECT_EQ(aes.GetKeyLength(), 16);
    aes.EncryptBlock("0123456789abcdef", after);
    EXPECT_EQ(std::memcmp(before, after, 16), 0);

    AES fresh;
    fresh.MakeKey(other.data(), nullptr, 20, 16);
    fresh.EncryptBlock("0123456789abcdef", out);
    EXPECT_EQ(std::string(out, 32), std::string(32, 'x'));
}

TEST(AesTest, ChainedModesContinueTheChainUntilANewKey) {
    std::string key = Sequence(32);
    for (int mode : {AES::CBC, AES::CFB}) {
        SCOPED_TRACE(mode);
        AES aes(key.data(), nullptr, 32, 16);
        char first[32], second[32];
        aes.Encrypt("same text, twice", first, 32, mode);
        aes.Encrypt("same text, twice", second, 32, mode);
        EXPECT_NE(std::memcmp(first, second, 32), 0);
        aes.MakeKey(key.data(), nullptr, 32, 16);
        aes.Encrypt("same text, twice", second, 32, mode);
        EXPECT_EQ(std::memcmp(first, second, 32), 0);

        AES reader(key.data(), nullptr, 32, 16);
        char text[33] = {};
        reader.Decrypt(first, text, 32, mode);
        EXPECT_STREQ(text, "same text, twice");
    }
}

TEST(AesTest, ByteCountBeyondThePaddedTextStaysInsideTheWorkBuffer) {
    std::string key = Sequence(16);
    AES aes(key.data(), nullptr, 16, 16);
    char out[64];
    aes.Encrypt("abc", out, 64, AES::ECB);
    char text[65] = {};
    aes.Decrypt(out, text, 16, AES::ECB);
    EXPECT_STREQ(text, "abc");
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"ab", "YWI="},   {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size())), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
}

TEST(Base64Test, DecodingStopsAtPadOrStrayCharacter) {
    EXPECT_EQ(base64_decode("YWI"), "ab");
    EXPECT_EQ(base64_decode("YW*Jj"), "a");
    EXPECT_EQ(base64_decode("Y"), "");
    EXPECT_EQ(base64_decode("YWJj=YWJj"), "abc");
    EXPECT_EQ(base64_decode("YWJj\nYWJj"), "abc");
    EXPECT_EQ(base64_encode(nullptr, 0), "");
}

// Lengths about the 56- and 64-byte block edges take the padding into one or
// two extra blocks; the standard's own vectors and bytes of every value.
TEST(Md5Test, DigestsTheStandardVectorsAndEveryPaddingEdge) {
    std::string everyByte;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::pair<std::string, std::string> rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
        {everyByte, "e6899eaaf06fd702f3ed3f988eb19362"},
    };
    for (const auto& [bytes, digest] : rows) EXPECT_EQ(Md5Hex(bytes.data(), bytes.size()), digest) << bytes.size();
}

}  // namespace
