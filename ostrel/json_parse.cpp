#include "json_parse.h"

#include <cstdio>
#include <memory>

#include "command_receiver.h"
#include "commandmap.h"
#include "singleton.h"

void DispatchJsonMember(const char* key, cJSON* item) {
    std::shared_ptr<CommandMap> cmd = Singleton<CommandMap>::instance();
    // Named after the walk the message is reported from, as on the console
    // of every release.
    if (!cmd->ProcessCmd(key, item)) {
        printf("[%s]-%d: ", "ParsingJson", __LINE__);
        printf("First-level keyword - \"%s\" not found", key);
    }
}

void JsonParse::ParsingJson(cJSON* node) { WalkJsonMembers(node, DispatchJsonMember); }
