#pragma once

#include <functional>

#include <cjson/cJSON.h>

// Walks a parsed JSON command and hands every keyed member to the JSON
// dispatcher (CommandMap::ProcessCmd): an object's members in their order,
// an array's elements one after another, at any depth.
class JsonParse {
public:
    JsonParse() = default;
    ~JsonParse() { Reset(); }
    JsonParse(const JsonParse&) = delete;
    JsonParse& operator=(const JsonParse&) = delete;

    void ParsingJson(cJSON* node);

    // The tree of the command in hand: Reset(tree) takes it over (deleting
    // the previous one), Reset() deletes it between commands.
    void Reset(cJSON* tree = nullptr);
    cJSON* root() const { return root_; }

    // The walk itself: visit gets each keyed member in document order; a
    // false result logs the dispatcher's warning and the walk goes on.
    typedef std::function<bool(const char* key, cJSON* item)> Visitor;
    static void Walk(cJSON* node, const Visitor& visit);

private:
    cJSON* root_ = nullptr;
};
