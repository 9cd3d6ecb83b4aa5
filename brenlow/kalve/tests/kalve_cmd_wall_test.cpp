// The box's wall identity and the node reports (checked against md5sum of
// the same files).

#include "kalve/tests/kalve_cmd_fixture.h"

#include <sys/wait.h>

#include <cstdio>

#include "common_fun.h"
#include "testing/run_tool.h"

namespace kalve_test {
namespace {

// md5sum's digest of a host file.
std::string Md5sum(const std::string& hostPath) {
    const std::string out =
        box::testing::RunTool({"/usr/bin/md5sum", hostPath}, 0, box::testing::ToolStderr::kPassed).output;
    return out.substr(0, out.find(' '));
}

class WallTest : public KalveCmdTest {
protected:
    void SetUp() override {
        KalveCmdTest::SetUp();
        root_.WriteFile("/version/hardware_info", "{\"board\":\"HX-DEC4\"}\n");
        root_.WriteFile("/version/customerID", "ACME\n");
        root_.WriteFile("/data/node_name", "hall-7\n");
        root_.WriteFile("/data/software.ini", "kEnEncode=1\nkEnKvmOSD=1\n");
    }
};

TEST_F(WallTest, SetVideoWallTakesWhatItCanAndAlwaysSaves) {
    CommandMap_KALVe map;
    EXPECT_EQ(map.WallId(), "-1");
    Send(map, "{SetVideoWall;3;7680,2160;1920,0,1920,1080}");
    EXPECT_EQ(map.WallId(), "3");
    EXPECT_EQ(map.WallLength(), 7680);
    EXPECT_EQ(map.WallSecondValue(), 2160);
    EXPECT_EQ(map.OwnRect().s32X, 1920);
    EXPECT_EQ(map.OwnRect().u32Width, 1920u);

    struct Case {
        const char* text;
        const char* wall;
        int length;
        int x;
    };
    const Case cases[] = {
        // A bad pair keeps the old pair; the rectangle is taken.
        {"{SetVideoWall;4;7680;0,0,1920,1080}", "4", 7680, 0},
        // A rectangle without area keeps the old one.
        {"{SetVideoWall;5;100,200;10,0,0,1080}", "5", 100, 0},
        {"{SetVideoWall;6;100,200;10,0,x,1080}", "6", 100, 0},
        {"{SetVideoWall;7;100,200;2147483000,0,1920,1080}", "7", 100, 0},
        // A wall id far longer than any buffer is kept whole.
        {"{SetVideoWall;wall-id-wall-id-wall-id-wall-id-wall-id-wall-id-wall-id;1,2;0,0,1920,1080}",
         "wall-id-wall-id-wall-id-wall-id-wall-id-wall-id-wall-id", 1, 0},
    };
    for (const Case& c : cases) {
        Send(map, c.text);
        EXPECT_EQ(map.WallId(), c.wall) << c.text;
        EXPECT_EQ(map.WallLength(), c.length) << c.text;
        EXPECT_EQ(map.OwnRect().s32X, c.x) << c.text;
        EXPECT_EQ(root_.ReadFile("/data/server_data/config_videowall.kalve"), std::string(c.text) + "\n");
    }
    // Five items: refused before anything changes.
    ClearLog(map);
    Send(map, "{SetVideoWall;9;1,2;0,0,1,1;x}");
    EXPECT_EQ(map.WallId(), "wall-id-wall-id-wall-id-wall-id-wall-id-wall-id-wall-id");
    Flush(map);
    EXPECT_EQ(Count("KALVe CMD Format Error!"), 1u);
}

TEST_F(WallTest, NodeReportsCarryTheFilesDigests) {
    CommandMap_KALVe map;
    Send(map, "{SetVideoWall;3;1,2;0,0,1920,1080}");
    Listener sender;
    From("127.0.0.1", sender.port());

    root_.WriteFile("/data/server_data/storage/config_host.cfg", std::string("host\0config\n", 12));
    const std::string hostDigest = Md5sum(root_.Host("/data/server_data/storage/config_host.cfg"));
    ASSERT_EQ(hostDigest.size(), 32u);
    // No pic.dat: its digest is "0".
    Send(map, "{GetNodes}");
    EXPECT_EQ(sender.Receive(), "{GetNodes;3;" + hostDigest + ",0;HX-DEC4,DK,hall-7;ACME}");

    root_.WriteFile("/data/software.ini", "kEnEncode=0\nkEnKvmOSD=1\nkEnEncode=1\n");
    root_.WriteFile("/data/server_data/storage/a.ds", "alpha");
    root_.WriteFile("/data/server_data/storage/b.ds", "");
    root_.WriteFile("/data/server_data/storage/c.txt", "gamma");
    root_.WriteFile("/data/server_data/storage/.ds", "hidden");
    Send(map, "{GetNodes2}");
    std::string expect = "{GetNodes2;3;HX-DEC4,SK,hall-7;ACME";
    std::string list;
    for (const std::string& name : getFiles("/data/server_data/storage")) {
        if (name == "a.ds" || name == "b.ds") expect += ";" + name;
        list += (list.empty() ? "" : ",") + name + " " + Md5sum(root_.Host("/data/server_data/storage/" + name));
    }
    expect += ";" + list + "}";
    EXPECT_EQ(sender.Receive(), expect);

    // A folder that holds nothing.
    for (const char* name : {"config_host.cfg", "a.ds", "b.ds", "c.txt", ".ds"})
        ASSERT_EQ(unlink(root_.Host(std::string("/data/server_data/storage/") + name).c_str()), 0);
    Send(map, "{GetNodes2;127.0.0.1," + std::to_string(sender.port()) + "}");
    EXPECT_EQ(sender.Receive(), "{GetNodes2;3;HX-DEC4,SK,hall-7;ACME;null;null}");

    // A storage folder that went away is reported, and the box goes on.
    ASSERT_EQ(rmdir(root_.Host("/data/server_data/storage").c_str()), 0);
    Send(map, "{GetNodes2}");
    EXPECT_EQ(sender.Receive(), "{GetNodes2;3;HX-DEC4,SK,hall-7;ACME;null;ERR}");
}

TEST_F(WallTest, MissingIdentityFilesReadAsNull) {
    unlink(root_.Host("/data/node_name").c_str());
    unlink(root_.Host("/version/customerID").c_str());
    unlink(root_.Host("/data/software.ini").c_str());
    CommandMap_KALVe map;
    Listener sender;
    From("127.0.0.1", sender.port());
    Send(map, "{GetNodes}");
    EXPECT_EQ(sender.Receive(), "{GetNodes;-1;0,0;HX-DEC4,S,null;null}");
}

}  // namespace
}  // namespace kalve_test
