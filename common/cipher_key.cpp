#include "cipher_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aes.h"
#include "base64.h"
#include "box_root.h"
#include "settings_store.h"

namespace box {

const char* const kCipherKeyFile = "/data/cipher.key";
const char* const kDefaultCipherKeyTemplate = "k3y-%s-0c5e91d7a24fb8630e6d1a9f2";

namespace {

// Whoever may read the key may read every enciphered setting.
constexpr mode_t kKeyFileMode = 0600;

void Wipe(std::string* text) {
    if (!text->empty()) explicit_bzero(&(*text)[0], text->size());
    text->clear();
}

}  // namespace

std::string ReadCipherKeyTemplate(const std::string& boxPath) {
    std::string text;
    if (!ReadWholeFile(boxPath, &text)) return kDefaultCipherKeyTemplate;
    std::vector<std::string> lines = SplitSettingsLines(text);
    Wipe(&text);
    std::string keyTemplate = lines.empty() ? std::string() : lines[0];
    for (std::string& line : lines) Wipe(&line);
    if (keyTemplate.empty()) return kDefaultCipherKeyTemplate;
    return keyTemplate;
}

bool WriteCipherKeyTemplate(const std::string& keyTemplate, const std::string& boxPath) {
    if (keyTemplate.empty() || !IsStorableSettingValue(keyTemplate)) return false;
    std::string content = keyTemplate + "\n";
    bool ok = ReplaceFileAtomically(boxPath, content, boxPath + ".tmp", kKeyFileMode);
    Wipe(&content);
    return ok;
}

bool EnsureCipherKeyFile(const std::string& boxPath) {
    const std::string host = HostPath(boxPath);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return WriteCipherKeyTemplate(kDefaultCipherKeyTemplate, boxPath);
    // A key file copied in by hand, or made before keys were kept to their
    // owner, may be readable by all; it is narrowed where it stands (never
    // through a link, which could lead to some other file).
    if (!S_ISREG(st.st_mode)) return true;
    if ((st.st_mode & 07777) == kKeyFileMode) return true;
    int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return true;
    const bool narrowed = ::fchmod(fd, kKeyFileMode) == 0;
    ::close(fd);
    return narrowed;
}

void MakeCipherKey(const std::string& keyTemplate, const char* purpose, char key[32]) {
    std::memset(key, 0, 32);
    std::string keyText = keyTemplate;
    // Plain text replacement, not a format: a template is data and may hold
    // any other '%' sequence.
    size_t slot = keyText.find("%s");
    if (slot != std::string::npos) keyText.replace(slot, 2, purpose ? purpose : "");
    std::memcpy(key, keyText.data(), std::min<size_t>(keyText.size(), 31));
    Wipe(&keyText);
}

std::string DecipherSetting(const std::string& ciphertext, const std::string& keyTemplate, const char* purpose) {
    std::string bytes = base64_decode(ciphertext);
    char key[32];
    MakeCipherKey(keyTemplate, purpose, key);
    std::vector<char> out(bytes.size() + 1, 0);
    {
        AES aes;
        aes.MakeKey(key, nullptr, 32, 16);
        aes.Decrypt(bytes.data(), out.data(), static_cast<unsigned>(bytes.size()), AES::ECB);
    }
    explicit_bzero(key, sizeof(key));
    std::string plaintext = out.data();
    explicit_bzero(out.data(), out.size());
    Wipe(&bytes);
    return plaintext;
}

}  // namespace box
