#pragma once

// One member of a small JSON file (the board identity and the like).

#include <cstddef>

// Looks the member `name` up, by exact name, in the top-level object of the
// JSON text `json`. Gives 1 when the object has it and 0 otherwise (also
// for text that is not JSON, after the message "Error before: <the text
// from where parsing failed>" without a line end). When the member is a
// JSON string its text, cut to valueSize - 1 bytes, is copied into `value`
// with a terminating zero; other kinds of member leave `value` as it was.
int GetJsonValue(const char* json, const char* name, char* value, size_t valueSize);
