#pragma once

// The encoder's JSON command dispatcher, as far as the command receiver
// needs it: every keyed member of a message is handed to ProcessCmd in
// document order. This one knows no key yet; the encoder's command table
// takes its place.

#include <string>

#include <cjson/cJSON.h>

class CommandMap {
public:
    // False when the key is not one the dispatcher knows (or its command
    // failed).
    bool ProcessCmd(const std::string& key, cJSON* item);
};
