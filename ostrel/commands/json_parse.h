#pragma once

#include <cjson/cJSON.h>

// Hands every keyed member of a parsed message to the dispatcher in
// document order (a message that is an array: each object as if it were a
// message of its own), with the console message for each key not taken.
class JsonParse {
public:
    void ParsingJson(cJSON* node);
};
