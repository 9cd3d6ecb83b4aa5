#pragma once

// The encoder's display, clock, system, diagnostic and GPIO commands. Each
// takes the "Value" item of its message and the dispatcher's reply side,
// and returns true when the command was handled (also when it ignored
// missing or malformed members).

#include <functional>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "command_reply.h"

class SoftwareConfig;

namespace ostrel_cmd {

// Display and OSD.
bool SetVoHandler(CommandReply& reply, cJSON* value);
bool SetOsdHandler(CommandReply& reply, cJSON* value);

// Clocks.
bool SetCorvaleHandler(CommandReply& reply, cJSON* value);
bool SetViSyncHandler(CommandReply& reply, cJSON* value);

// System settings.
bool SetNetHandler(CommandReply& reply, cJSON* value);
bool SetBasicConfigHandler(CommandReply& reply, cJSON* value);
bool SetHardwareNameHandler(CommandReply& reply, cJSON* value);
bool RemoveFileHandler(CommandReply& reply, cJSON* value);
bool DeleteConfigHandler(CommandReply& reply, cJSON* value);
bool SeqHandler(CommandReply& reply, cJSON* value);

// Diagnostics.
bool GetMsgHandler(CommandReply& reply, cJSON* value);
bool GetShellHandler(CommandReply& reply, cJSON* value);
bool GetLogHandler(CommandReply& reply, cJSON* value);

// GPIO.
bool SetSysGPIOHandler(CommandReply& reply, cJSON* value);

// The live receivers of one unicast slot (0-2 the video streams, 3 the
// snapshots, 4 the audio), in entry order, for getLog's receiver lists. The
// stream senders own the lists and install the reader; none installed: no
// receivers.
using UnicastListReader = std::function<std::vector<std::string>(int slot)>;
void SetUnicastListReader(UnicastListReader reader);

// What the handlers share: a member stored into a setting.
enum class FieldKind { kText, kBool, kNumber };

struct FieldRow {
    const char* member;
    FieldKind kind;
    int id;            // SoftWareConfigID
    const char* what;  // names the setting in the refusal message
};

// Stores the member of `row` when `value` holds it with the right type: a
// text (at most 255 characters, no control character), true/false as "1"
// and "0", or a whole number within the int range. A refusal prints "set
// <what> set failed". True when stored; `number` receives a stored number.
bool StoreField(SoftwareConfig& cfg, const cJSON* value, const FieldRow& row, int* number = nullptr);

}  // namespace ostrel_cmd
