#pragma once

#include <cjson/cJSON.h>

// Walks the members of a message part that has no key of its own (the
// objects of an array message) and hands every keyed member to the
// dispatcher (CommandMap::ProcessCmd), in document order, at any depth.
class JsonParse {
public:
    JsonParse() = default;
    JsonParse(const JsonParse&) = delete;
    JsonParse& operator=(const JsonParse&) = delete;

    void ParsingJson(cJSON* node);
};
