#pragma once

#include <cstddef>
#include <string>

std::string base64Encode(const unsigned char* data, unsigned size);

// Appends what the whole four-character groups at the start of in decode to;
// returns how many input characters were used (an unfinished group is left).
size_t base64DecodeSome(const char* in, size_t inSize, std::string& out);
