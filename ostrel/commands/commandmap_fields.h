#pragma once

// Members of a command's Value as the video, destination and audio handlers
// read them: numbers only from JSON numbers (whole numbers within the int
// range), texts only from JSON strings; anything else counts as missing.

#include <climits>
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "commandmap_values.h"
#include "network_info.h"

namespace ostrel_cmd {

inline bool MemberNumber(const cJSON* value, const char* name, int* out) {
    return cmdvalue::WholeNumber(cJSON_GetObjectItemCaseSensitive(value, name), INT_MIN, INT_MAX, out);
}

inline const char* MemberText(const cJSON* value, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : nullptr;
}

// An address bound for a fixed field of `size` bytes that ends up on a
// socket call: a dotted quad that fits.
inline bool AddressFits(const char* text, size_t size) {
    return text != nullptr && strlen(text) + 1 <= size && box::IsDottedQuad(text);
}

// The address a stream is sent to: one that fits and is not the limited
// broadcast, which would put every packet of the stream on every box of
// the link. (A dotted quad has one spelling, so the text says it.)
inline bool StreamDestinationFits(const char* text, size_t size) {
    return AddressFits(text, size) && strcmp(text, "255.255.255.255") != 0;
}

// How often one access unit is sent: each repeat is the whole unit again,
// so a large count floods the link and holds the push thread.
constexpr int kMaxStreamRepeats = 10;

}  // namespace ostrel_cmd
