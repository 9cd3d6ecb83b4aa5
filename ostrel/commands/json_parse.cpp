#include "commands/json_parse.h"

#include <cstdio>
#include <memory>

#include "commands/commandmap.h"
#include "json_dispatch.h"
#include "singleton.h"

void JsonParse::ParsingJson(cJSON* node) {
    std::shared_ptr<CommandMap> cmd = Singleton<CommandMap>::instance();
    box::DispatchJsonMessage(node, cmd->core(), [](const char* key) {
        // Named after the walk the message is reported from, as on the
        // console of every release.
        printf("[%s]-%d: ", "ParsingJson", __LINE__);
        printf("First-level keyword - \"%s\" not found", key);
    });
}
