#pragma once

// What several groups of the encoder's command handlers share.

#include <string>

#include <cjson/cJSON.h>

class SoftwareConfig;

namespace ostrel_cmd {

// A member stored into a setting.
enum class FieldKind { kText, kBool, kNumber };

struct FieldRow {
    const char* member;
    FieldKind kind;
    int id;            // SoftWareConfigID
    const char* what;  // names the setting in the refusal message
};

// Stores the member of `row` when `value` holds it with the right type: a
// text (at most 255 characters, no control character), true/false as "1"
// and "0", or a whole number within the int range. A refusal logs "set
// <what> set failed". True when stored; `number` receives a stored number.
bool StoreField(SoftwareConfig& cfg, const cJSON* value, const FieldRow& row, int* number = nullptr);

}  // namespace ostrel_cmd
