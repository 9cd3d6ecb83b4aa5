#include "json_value.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(GetJsonValueTest, MemberOfTheTopLevelObject) {
    const std::string longValue(200, 'v');
    struct Row {
        std::string json;
        int result;
        std::string value;    // what the buffer holds afterwards ("-" was there before)
        std::string printed;  // part of the output, "" for none
    } rows[] = {
        {R"({"board":"KTPA2301fa_100_V1"})", 1, "KTPA2301fa_100_V1", ""},
        {R"({"model":"x","board":"B"})", 1, "B", ""},
        // Found but not a string: nothing copied.
        {R"({"board":5})", 1, "-", ""},
        {R"({"board":null})", 1, "-", ""},
        {R"({"Board":"B"})", 0, "-", ""},
        {R"({"hw":{"board":"B"}})", 0, "-", ""},
        {R"([{"board":"B"}])", 0, "-", ""},
        {"null", 0, "-", ""},
        {"{\"board\":\"" + longValue + "\"}", 1, std::string(127, 'v'), ""},
        {"board=B", 0, "-", "Error before: board=B"},
        {R"({"board":"B",)", 0, "-", "Error before: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        char value[128];
        std::memset(value, 0, sizeof value);
        value[0] = '-';
        testing::internal::CaptureStdout();
        int result = GetJsonValue(row.json.c_str(), "board", value, sizeof value);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(std::string(value), row.value);
        if (row.printed.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(row.printed), std::string::npos) << out;
        }
    }
}

}  // namespace
