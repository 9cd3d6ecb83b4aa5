#pragma once

#include <string>

// MD5 (RFC 1321) of a byte string, as 32 lower-case hexadecimal digits.
std::string our_MD5Data(const unsigned char* data, unsigned length);
std::string our_MD5String(const std::string& text);
