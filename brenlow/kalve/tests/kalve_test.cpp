#include "kalve/KALVe.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::string>;

struct CommandCase {
    const char* text;
    bool wellFormedTrimmed;
    bool wellFormedAsIs;
    Items items;
};

TEST(KALVeTest, ChecksAndSplitsCommands) {
    const CommandCase cases[] = {
        {"  {GetWindows;3}\r\n", true, false, {"GetWindows", "3"}},
        {"{}", true, true, {}},
        {"{;}", true, true, {""}},
        {"{A;B;}", true, true, {"A", "B"}},
        {"{A;;B}", true, true, {"A", "", "B"}},
        {"{ A ; B }", true, true, {"A", "B"}},
        {"{\tA\t;\r\nB }", true, true, {"A", "B"}},
        {"{A;{B}}", false, false, {"{A", "{B}}"}},
        {"{A;B}C}", false, false, {"{A", "B}C}"}},
        {"{A;\"{B}\"}", true, true, {"A", "{B}"}},
        {"{A;\"x;y\";B}", true, true, {"A", "x;y", "B"}},
        {"{A;\"open;B}", false, false, {}},
        {"{A;x\"y\"z;B}", true, true, {}},
        {"{SetWindows;3;ip,url,0,0,960,540}", true, true, {"SetWindows", "3", "ip,url,0,0,960,540"}},
        {"{A;[1,2]}", true, true, {"A", "[1,2]"}},
        {"{A;\"5,6\"}", true, true, {"A", "5,6"}},
        {"{A;,5;5,}", true, true, {"A", ",5", "5,"}},
        {"", false, false, {}},
        {"   ", false, false, {}},
        {"A;B", false, false, {"A", "B"}},
        {"{A;B", false, false, {"{A", "B"}},
        {"{A;\"x\"y}", true, true, {}},
        {"{A;\"\"}", true, true, {"A", ""}},
    };
    KALVe codec;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codec.CheckKALVeFormat(c.text, true), c.wellFormedTrimmed);
        EXPECT_EQ(codec.CheckKALVeFormat(c.text, false), c.wellFormedAsIs);
        EXPECT_EQ(codec.GetKALVeItems(c.text), c.items);
    }
}

TEST(KALVeTest, ListsAndValues) {
    KALVe codec;
    struct ListCase {
        const char* item;
        bool isList;
        Items values;
    };
    const ListCase cases[] = {
        {"ip,url,0,0,960,540", true, {"ip", "url", "0", "0", "960", "540"}},
        {"[1,2]", true, {"[1", "2]"}},
        {",5", false, {"", "5"}},
        {"5,", false, {"5"}},
        {"5,6", true, {"5", "6"}},
        {"\"5,6\"", false, {"5,6"}},
        {"a, \"b,c\" ,d", true, {"a", "b,c", "d"}},
        {"a,,b", true, {"a", "", "b"}},
        {"a,b\"c", true, {}},
        {"", false, {}},
        {"plain", false, {"plain"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(codec.isArray(c.item), c.isList);
        EXPECT_EQ(codec.GetKALVeValues(c.item), c.values);
    }
}

TEST(KALVeTest, QuoteErrorKeepsSegmentsSplitSoFar) {
    KALVe codec;
    Items out{"before"};
    EXPECT_FALSE(codec.SplitStringKALVe("a;b\";c", out, ";"));
    EXPECT_EQ(out, (Items{"before", "a"}));

    Items plain;
    EXPECT_TRUE(codec.SplitString(" a,\"b,,c\",", plain, ","));
    EXPECT_EQ(plain, (Items{" a", "\"b", "", "c\""}));
}

TEST(KALVeTest, BuildsTexts) {
    KALVe codec;
    EXPECT_STREQ(codec.GetVersion(), "2.0.3");

    std::string text;
    codec.AddItem(text, "SetWindows");
    EXPECT_EQ(text, "SetWindows");
    codec.AddItem(text, 3);
    codec.AddItem(text, -4);
    codec.AddItem(text, 7u);
    std::string list;
    codec.AddValueToItem(list, "ip");
    codec.AddValueToItem(list, 0.5);
    codec.AddValueToItem(list, 1920.0);
    codec.AddValueToItem(list, 1234567.0);
    codec.AddValueToItem(list, 0.00001);
    codec.AddItem(text, list.c_str());
    codec.CreateKALVeStr(text);
    EXPECT_EQ(text, "{SetWindows;3;-4;7;ip,0.5,1920,1.23457e+06,1e-05}");

    std::string item = "1";
    codec.AddValueToItem(item, 0.1);
    EXPECT_EQ(item, "1,0.1");

    std::string wrapped = " {A;B} ";
    codec.CreateKALVeStr(wrapped);
    EXPECT_EQ(wrapped, " {A;B} ");
    std::string bare = " A;B";
    codec.CreateKALVeStr(bare);
    EXPECT_EQ(bare, "{ A;B}");
}

TEST(KALVeTest, ReplacesItems) {
    KALVe codec;
    std::string text = "{SetWindows;3;a,b}";
    EXPECT_TRUE(codec.ReplaceItem(text, 2, "c,d"));
    EXPECT_EQ(text, "{SetWindows;3;c,d}");
    EXPECT_FALSE(codec.ReplaceItem(text, 3, "x"));
    EXPECT_EQ(text, "{SetWindows;3;c,d}");

    EXPECT_TRUE(codec.ReplaceItem(text, 1, 12));
    EXPECT_EQ(text, "{SetWindows;12;c,d}");
    EXPECT_TRUE(codec.ReplaceItem(text, 1, 5u));
    EXPECT_TRUE(codec.ReplaceItem(text, 1, 2.5));
    EXPECT_EQ(text, "{SetWindows;2.5;c,d}");

    std::string quoted = "{A;\"x\";B}";
    EXPECT_TRUE(codec.ReplaceItem(quoted, 2, "C"));
    EXPECT_EQ(quoted, "{A;x;C}");

    std::string emptyHeader = "{;B;C}";
    EXPECT_TRUE(codec.ReplaceItem(emptyHeader, 2, "D"));
    EXPECT_EQ(emptyHeader, "{B;D}");

    std::string broken = "{A;B";
    EXPECT_FALSE(codec.ReplaceItem(broken, 0, "X"));
    EXPECT_EQ(broken, "{A;B");
    std::string quoteError = "{A;x\"y\"z}";
    EXPECT_FALSE(codec.ReplaceItem(quoteError, 0, "X"));
    EXPECT_EQ(quoteError, "{A;x\"y\"z}");
}

}  // namespace
