#pragma once

#include <string>

// Standard Base64 (alphabet A-Z a-z 0-9 + /, pad '='), no line breaks.
std::string base64_encode(const unsigned char* bytes_to_encode, unsigned int in_len);

// Value 0..63 of an alphabet character, -1 for any other (the pad '='
// included): the one alphabet of every decoder in the programs.
int base64_sextet(unsigned char c);

// Decodes up to the first '=' or the first character outside the alphabet;
// whatever follows is ignored. A trailing group of two or three characters
// gives one or two bytes, a single leftover character gives nothing.
std::string base64_decode(const std::string& encoded_string);
