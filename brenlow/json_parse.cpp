#define LOG_TAG "MAIN"

#include "json_parse.h"

#include <memory>
#include <vector>

#include "commandmap.h"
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
    if (!node || !node->child) return;
    // The walk keeps its own stack of "next sibling to visit" rather than
    // recursing, so a deeply nested message cannot exhaust the thread's
    // stack; the order is the same as a recursive walk.
    std::vector<cJSON*> pending{node->child};
    while (!pending.empty()) {
        cJSON* child = pending.back();
        if (!child) {
            pending.pop_back();
            continue;
        }
        pending.back() = child->next;
        if (child->string) {
            if (!visit(child->string, child)) log_w("First-level keyword - \"%s\" not found", child->string);
        } else if (child->child) {
            pending.push_back(child->child);
        }
    }
}

void JsonParse::Reset(cJSON* tree) {
    if (root_ && root_ != tree) cJSON_Delete(root_);
    root_ = tree;
}
