#include "Base64.h"

#include "base64.h"

// The framework's name for the one Base64 of the programs.
std::string base64Encode(const unsigned char* data, unsigned size) { return base64_encode(data, size); }
