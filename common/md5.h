#pragma once

#include <cstddef>
#include <string>

// MD5 (RFC 1321) of `length` bytes, as 32 lower-case hexadecimal digits:
// digest authentication on both RTSP sides and file digests in reports.
std::string Md5Hex(const void* data, size_t length);
