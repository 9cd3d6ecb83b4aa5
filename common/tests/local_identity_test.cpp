#include <cstring>

#include <gtest/gtest.h>

#include "command_runner.h"
#include "local_identity.h"
#include "testing/temp_root.h"

namespace {

using LocalIdentityTest = box::testing::BoxTest;

TEST_F(LocalIdentityTest, ReadOnlyCatFormsAnswerFromTheBoxFileAndRunNothing) {
    root_.WriteFile("/data/x.ini", "a=1\nkWord=2\nb=kWord\n");
    struct Row {
        const char* command;
        int status;
        const char* output;
    } rows[] = {
        {"cat /data/x.ini", 0, "a=1\nkWord=2\nb=kWord\n"},
        {"cat /data/x.ini | awk '/kWord/'", 0, "kWord=2\nb=kWord\n"},
        {"cat /data/x.ini|awk '/a=/'", 0, ""},  // not the form: "=" is no word character
        {"cat /data/missing.ini | awk '/kWord/'", 1, ""},
        {"cat /data/x.ini; reboot", 0, ""},            // not the form: nothing answered
        {"cat /data/../etc/passwd", 0, ""},           // no way out of the root
        {"cat /data/x.ini | awk '/kWord/' | sh", 0, ""},
    };
    for (const Row& row : rows) {
        std::string out = "stale";
        EXPECT_EQ(box::RunCommand(row.command, &out), row.status) << row.command;
        EXPECT_EQ(out, row.output) << row.command;
    }
    std::vector<std::string> journal = box::ReadCommandJournal();
    ASSERT_EQ(journal.size(), std::size(rows));
    EXPECT_EQ(journal[1], "cat /data/x.ini | awk '/kWord/'");
}

TEST_F(LocalIdentityTest, LocalIpIsTheValueOfTheKeyAtLineStart) {
    struct Row {
        const char* file;
        const char* ip;
    } rows[] = {
        {"kEth0Mask=255.0.0.0\nkEth0Ip=127.0.0.1\n", "127.0.0.1"},
        {"kEth0Ip=10.1.2.3\r\nkEth0Ip=9.9.9.9\n", "10.1.2.3"},
        {"kNote=kEth0Ip=6.6.6.6\nkEth0Ip=127.0.0.9", "127.0.0.9"},
        {"kEth0Mask=255.0.0.0\n", ""},
    };
    for (const Row& row : rows) {
        root_.WriteFile("/data/net.ini", row.file);
        EXPECT_EQ(GetLocalIp(), row.ip) << row.file;
    }
    EXPECT_EQ(box::ReadCommandJournal().back(), "cat /data/net.ini | awk '/kEth0Ip/'");
}

TEST_F(LocalIdentityTest, BoardIdNeedsOneBlankAfterTheColon) {
    char id[64];
    memset(id, 'x', sizeof id);
    EXPECT_EQ(readHdVersion(id), 0);  // no file: buffer untouched
    EXPECT_EQ(id[0], 'x');

    struct Row {
        const char* file;
        int result;
        const char* id;
    } rows[] = {
        {"{\"board\": \"KTPB2301fa_100_V1\"}", 1, "KTPB2301fa_100_V1"},
        {"{\"board\":\"KTPB2301fa_100_V1\"}", 0, ""},
        {"{\"board\": \"0123456789012345678901234567890123456789\"}", 1, "0123456789012345678901234567890"},
        {"{\"board\": \"unterminated", 0, ""},
        {"", 0, ""},
    };
    for (const Row& row : rows) {
        root_.WriteFile("/version/hardware_info", row.file);
        memset(id, 'x', sizeof id);
        id[63] = 0;
        EXPECT_EQ(readHdVersion(id), row.result) << row.file;
        EXPECT_STREQ(id, row.id) << row.file;
    }
}

}  // namespace
