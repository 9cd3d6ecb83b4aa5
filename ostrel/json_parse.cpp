#include "json_parse.h"

#include <memory>

#include "commandmap.h"
#include "json_command.h"
#include "prt.h"
#include "singleton.h"

void JsonParse::ParsingJson(cJSON* node) {
    std::shared_ptr<CommandMap> cmd;
    box::WalkJsonMembers(
        node,
        [&cmd](const char* key, cJSON* item) {
            if (!cmd) cmd = Singleton<CommandMap>::instance();
            return cmd->ProcessCmd(key, item);
        },
        [](const char* key) { PRT("First-level keyword - \"%s\" not found", key); });
}
