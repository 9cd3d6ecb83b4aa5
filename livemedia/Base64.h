#pragma once

#include <string>

std::string base64Encode(const unsigned char* data, unsigned size);
