#pragma once

#include <cjson/cJSON.h>

// Walks the members of a node without key (an array of commands) and hands
// every keyed member to the dispatcher, each object of the array as if it
// were a message of its own.
class JsonParse {
public:
    void ParsingJson(cJSON* node);
};

// One keyed member to the dispatcher; the console message when it is not
// taken. The receiver's first level and ParsingJson share it.
void DispatchJsonMember(const char* key, cJSON* item);
