#include "our_MD5.h"

#include "md5.h"

// The framework's names for the one MD5 of the programs.
std::string our_MD5Data(const unsigned char* data, unsigned length) { return Md5Hex(data, length); }

std::string our_MD5String(const std::string& text) { return Md5Hex(text.data(), text.size()); }
