#include "json/json_parse.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/commandmap.h"
#include "elog.h"
#include "interface_names.h"
#include "singleton.h"
#include "testing/log_capture.h"

namespace {

struct Tree {
    explicit Tree(const std::string& text) : node(cJSON_Parse(text.c_str())) {}
    ~Tree() { cJSON_Delete(node); }
    cJSON* node;
};

using box::testing::CaptureStdout;

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++count;
    return count;
}

class JsonParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureStdout([] { EasyloggerInit(ELOG_LVL_WARN); });
        elog_set_text_color_enabled(false);
    }
};

TEST_F(JsonParseTest, WalkVisitsKeyedMembersInDocumentOrderAtAnyDepth) {
    std::string deep;
    for (int i = 0; i < 900; ++i) deep += "[";
    deep += "{\"deep\":1}";
    for (int i = 0; i < 900; ++i) deep += "]";

    const struct {
        std::string json;
        std::vector<std::string> keys;
    } cases[] = {
        {R"([{"Type":"A"},[{"Function":"B"}]])", {"Type", "Function"}},
        // Keyed members are handed over whole, never walked into.
        {R"({"Type":"Video","Function":"f","Params":{"controlled":[]},"Value":[{"x":1}]})",
         {"Type", "Function", "Params", "Value"}},
        {R"([1,"s",[[[{"k":1}]]],{"z":0,"y":[{"w":2}]}])", {"k", "z", "y"}},
        {"{}", {}},
        {"[]", {}},
        {"5", {}},
        {deep, {"deep"}},
    };
    for (const auto& c : cases) {
        Tree tree(c.json);
        ASSERT_NE(tree.node, nullptr) << c.json.substr(0, 60);
        std::vector<std::string> seen;
        JsonParse::Walk(tree.node, [&](const char* key, cJSON*) {
            seen.push_back(key);
            return true;
        });
        EXPECT_EQ(seen, c.keys) << c.json.substr(0, 60);
    }
    JsonParse::Walk(nullptr, [](const char*, cJSON*) { return true; });
}

TEST_F(JsonParseTest, UnknownKeyWarnsOnceAndTheWalkGoesOn) {
    Tree tree(R"({"Type":"A","Bogus":1,"Function":"B"})");
    std::vector<std::string> seen;
    std::string out = CaptureStdout([&] {
        JsonParse::Walk(tree.node, [&](const char* key, cJSON*) {
            seen.push_back(key);
            return std::string(key) != "Bogus";
        });
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"Type", "Bogus", "Function"}));
    EXPECT_EQ(Count(out, "\n"), 1u) << out;
    EXPECT_EQ(Count(out, "[WARN   ]"), 1u) << out;
    EXPECT_NE(out.find("(MAIN)"), std::string::npos) << out;
    EXPECT_NE(out.find(":>> First-level keyword - \"Bogus\" not found\n"), std::string::npos) << out;
}

TEST_F(JsonParseTest, ParsingJsonDispatchesToTheCommandMapInstance) {
    std::shared_ptr<CommandMap> cmd = Singleton<CommandMap>::instance();
    JsonParse parse;
    parse.Reset(cJSON_Parse(R"([{"Type":"A"},[{"Function":"B"},{"Type":"C"}]])"));
    std::string out = CaptureStdout([&] { parse.ParsingJson(parse.root()); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(cmd->type(), "C");
    EXPECT_EQ(cmd->function(), "B");

    // A key the dispatcher does not know, and a Value whose function is not
    // a command, each give the warning; the members after them still run.
    parse.Reset(cJSON_Parse(R"({"Bogus":1,"Value":0,"Type":"D"})"));
    out = CaptureStdout([&] { parse.ParsingJson(parse.root()); });
    EXPECT_EQ(Count(out, "First-level keyword - \"Bogus\" not found"), 1u) << out;
    EXPECT_EQ(Count(out, "First-level keyword - \"Value\" not found"), 1u) << out;
    EXPECT_EQ(cmd->type(), "D");
    parse.Reset();
    EXPECT_EQ(parse.root(), nullptr);
}

class CommandMapTest : public JsonParseTest {
protected:
    void SetUp() override {
        JsonParseTest::SetUp();
        box::SetInterfaceName("eth0", "lo");
    }
    bool Run(CommandMap& cmd, const char* key, const char* json) {
        Tree tree(json);
        return cmd.ProcessCmd(key, tree.node);
    }
};

TEST_F(CommandMapTest, KeyHandlersRememberTypeFunctionAndParams) {
    CommandMap cmd;
    EXPECT_EQ(cmd.LocalIp(), "127.0.0.1");
    EXPECT_TRUE(cmd.b_wndchanged_);
    EXPECT_FALSE(cmd.b_exit_);
    EXPECT_FALSE(cmd.b_subtitlechanged_);

    EXPECT_FALSE(Run(cmd, "Bogus", "1"));
    EXPECT_FALSE(Run(cmd, "type", "\"Video\""));  // keys are case-sensitive
    EXPECT_TRUE(Run(cmd, "Type", "\"Video\""));
    EXPECT_EQ(cmd.type(), "Video");
    EXPECT_TRUE(Run(cmd, "Type", "7"));
    EXPECT_EQ(cmd.type(), "null");

    // Params flags are read only for the function they belong to.
    EXPECT_TRUE(Run(cmd, "Function", "\"closeWindowList\""));
    EXPECT_TRUE(Run(cmd, "Params", R"({"clear":true,"update":false})"));
    EXPECT_FALSE(cmd.clear());
    EXPECT_FALSE(cmd.update());
    EXPECT_TRUE(Run(cmd, "Function", "\"setWindowList\""));
    EXPECT_TRUE(Run(cmd, "Params", R"({"clear":true,"merge":"yes","update":true})"));
    EXPECT_TRUE(cmd.clear());
    EXPECT_FALSE(cmd.merge());
    EXPECT_FALSE(cmd.update());
    EXPECT_EQ(cmd.function(), "setWindowList");
}

TEST_F(CommandMapTest, ControlledListHoldsBackExactlyOneValue) {
    CommandMap cmd;
    Run(cmd, "Function", "\"noSuchCommand\"");
    const struct {
        const char* params;
        bool controlled;
    } cases[] = {
        {R"({"controlled":[]})", false},
        {R"({"controlled":["10.0.0.1"]})", false},
        {R"({"controlled":["10.0.0.1","127.0.0.1"]})", true},
        {R"({"controlled":[" 127.0.0.1"]})", false},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Run(cmd, "Params", c.params));
        EXPECT_EQ(cmd.controlled(), c.controlled) << c.params;
        // A held-back Value counts as handled; one that runs finds no command.
        EXPECT_EQ(Run(cmd, "Value", "0"), !c.controlled) << c.params;
        EXPECT_TRUE(cmd.controlled());
        EXPECT_FALSE(Run(cmd, "Value", "0")) << c.params;
    }
    // A "controlled" that is not a list leaves the state as it was.
    Run(cmd, "Params", R"({"controlled":[]})");
    Run(cmd, "Params", R"({"controlled":"127.0.0.1"})");
    EXPECT_FALSE(cmd.controlled());
}

}  // namespace
