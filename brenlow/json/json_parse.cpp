#define LOG_TAG "MAIN"

#include "json/json_parse.h"

#include <memory>

#include "command_receiver.h"
#include "json/commandmap.h"
#include "elog.h"
#include "singleton.h"

void JsonParse::ParsingJson(cJSON* node) {
    std::shared_ptr<CommandMap> cmd;
    Walk(node, [&cmd](const char* key, cJSON* item) {
        if (!cmd) cmd = Singleton<CommandMap>::instance();
        return cmd->ProcessCmd(key, item);
    });
}

void JsonParse::Walk(cJSON* node, const Visitor& visit) {
    WalkJsonMembers(node, [&visit](const char* key, cJSON* item) {
        if (!visit(key, item)) log_w("First-level keyword - \"%s\" not found", key);
    });
}

void JsonParse::Reset(cJSON* tree) {
    if (root_ && root_ != tree) cJSON_Delete(root_);
    root_ = tree;
}
