#include "log_mask.h"

#include <cstring>

namespace {

const char* const kMaskedPassword = "***";

// Where the authority of a URL ends: its path, query or fragment, an escaped
// slash, or a separator of the command dialects.
bool EndsAuthority(char c) { return c == '\0' || strchr("/?#\\\"',;{}[]<> \t\r\n", c) != nullptr; }

}  // namespace

std::string MaskUrlCredentials(const std::string& text) {
    std::string out = text;
    const char* const schemes[] = {"://", ":\\/\\/"};
    for (const char* scheme : schemes) {
        size_t schemeLen = strlen(scheme);
        for (size_t pos = out.find(scheme); pos != std::string::npos; pos = out.find(scheme, pos + 1)) {
            size_t start = pos + schemeLen;
            size_t end = start;
            while (end < out.size() && !EndsAuthority(out[end])) ++end;
            if (end == start) continue;
            // The last '@' of this authority only: looking further back would
            // make a long command with many URLs quadratic.
            size_t at = end;
            while (at > start && out[at - 1] != '@') --at;
            if (at == start) continue;
            --at;
            size_t colon = out.find(':', start);
            if (colon == std::string::npos || colon >= at) continue;
            out.replace(colon + 1, at - colon - 1, kMaskedPassword);
        }
    }
    return out;
}
