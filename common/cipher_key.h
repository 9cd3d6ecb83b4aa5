#pragma once

// The template from which the key of an enciphered setting (the RTSP
// server's password) is made. It is key material, so it does not stand
// beside the settings it opens: it lives in a key file of its own, readable
// by its owner only, and no program prints it, replies it or multicasts it.
// The processor and the encoder read the same file with this code.
//
// The key is the template with the purpose word in its "%s" slot (a
// template without a slot is used as it stands), cut to 31 characters and
// zero-padded to 32 bytes; a setting holds the Base64 text of its value
// zero-padded to whole 16-byte blocks and enciphered with AES in ECB mode.

#include <string>

namespace box {

// Box path of the key file.
extern const char* const kCipherKeyFile;
// The template in force while no key file holds one.
extern const char* const kDefaultCipherKeyTemplate;

// The template the key file holds (its first line), or the default when the
// file is missing or its first line is empty.
std::string ReadCipherKeyTemplate(const std::string& boxPath = kCipherKeyFile);

// Replaces the key file with `keyTemplate`, atomically and with mode 0600.
// False, and the file as it was, for an empty template, one holding a line
// break or NUL, or a failed write.
bool WriteCipherKeyTemplate(const std::string& keyTemplate, const std::string& boxPath = kCipherKeyFile);

// Writes the default template when no key file exists yet, so that the
// template in force can be found (and changed) where it is kept, and gives
// an existing one mode 0600. True when the file exists afterwards (false
// also when an existing one could not be narrowed).
bool EnsureCipherKeyFile(const std::string& boxPath = kCipherKeyFile);

// The 32-byte key made from `keyTemplate` and `purpose` (may be null).
void MakeCipherKey(const std::string& keyTemplate, const char* purpose, char key[32]);

// Deciphers a setting's text with the key made from `keyTemplate` and
// `purpose`: the deciphered bytes up to the first zero byte. Text that does
// not decipher (not Base64, not whole blocks, wrong key) gives an empty or
// garbled result, never an error. No key material outlives the call.
std::string DecipherSetting(const std::string& ciphertext, const std::string& keyTemplate, const char* purpose);

}  // namespace box
