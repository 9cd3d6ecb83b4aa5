#pragma once

// Readers of command values shared by the JSON handlers: only the forms
// that may reach the settings, the encoder or the platform pass.

#include <cjson/cJSON.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace cmdvalue {

inline const cJSON* Key(const cJSON* value, const char* key) { return cJSON_GetObjectItemCaseSensitive(value, key); }

// A JSON number that is a whole number within lo..hi.
inline bool WholeNumber(const cJSON* item, long lo, long hi, long* out) {
    if (!cJSON_IsNumber(item)) return false;
    const double v = item->valuedouble;
    if (!std::isfinite(v) || v != std::floor(v) || v < static_cast<double>(lo) || v > static_cast<double>(hi))
        return false;
    *out = static_cast<long>(v);
    return true;
}

inline bool WholeNumber(const cJSON* item, long lo, long hi, int* out) {
    long v = 0;
    if (lo < INT_MIN || hi > INT_MAX || !WholeNumber(item, lo, hi, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

// A colour "#" + 1..8 hexadecimal digits, as the settings keep it: "0x" +
// the digits.
inline bool ColourText(const char* text, std::string* out) {
    if (text == nullptr || text[0] != '#') return false;
    const size_t digits = std::strlen(text + 1);
    if (digits == 0 || digits > 8) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    *out = std::string("0x") + (text + 1);
    return true;
}

}  // namespace cmdvalue
