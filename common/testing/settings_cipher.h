#pragma once

// What the tool that stores a secret setting does: the key is the template
// with the purpose word in its slot, cut to 31 characters and zero-padded;
// the text is zero-padded to whole blocks, enciphered and Base64-coded.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aes.h"
#include "base64.h"

namespace box::testing {

inline std::string EncipherSetting(const std::string& keyTemplate, const std::string& word, const std::string& plain) {
    std::string keyText = keyTemplate;
    size_t slot = keyText.find("%s");
    if (slot != std::string::npos) keyText.replace(slot, 2, word);
    char key[32] = {0};
    std::memcpy(key, keyText.data(), std::min<size_t>(keyText.size(), sizeof(key) - 1));
    unsigned n = static_cast<unsigned>((plain.size() / 16 + 1) * 16);
    std::vector<char> in(n + 1, 0);
    std::vector<char> out(n, 0);
    std::memcpy(in.data(), plain.data(), plain.size());
    AES aes;
    aes.MakeKey(key, nullptr, 32, 16);
    aes.Encrypt(in.data(), out.data(), n, AES::ECB);
    return base64_encode(reinterpret_cast<const unsigned char*>(out.data()), n);
}

}  // namespace box::testing
