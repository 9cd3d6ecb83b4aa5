// kestrow's start-up as a whole program: the board's line pulse, the seat
// front end, the settings file and the stored maps.

#include <sys/stat.h>

#include <fstream>
#include <filesystem>
#include <sstream>

#include "kestrow_fixture.h"

namespace kestrow_test {
namespace {

using StartupTest = KestrowProcessTest;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST_F(StartupTest, LinePulseByBoard) {
    const std::vector<std::string> himm = {"himm 0x120F02D8     0x0", "himm 0x120F02D8     0x1",
                                           "himm 0x120F02E0     0x0", "himm 0x120F02E0     0x1"};
    struct Row {
        const char* hardwareInfo;
        std::vector<std::string> commands;  // himm lines of the journal
        std::vector<std::string> registers;  // writes of the register log
    } rows[] = {
        {"{\"board\": \"KTPB23014d4_7000_V1\"}", {},
         {"W 0x120f0170 0x00000000", "W 0x12220400 0x00000008", "W 0x12220020 0x00000000",
          "W 0x120f0170 0x00000001"}},
        {"{\"board\": \"KTPA230240_200_V1-rev2\"}", {},
         {"W 0x120f00fc 0x00000000", "W 0x120f0104 0x00000000", "W 0x120f00fc 0x00000001",
          "W 0x120f0104 0x00000001"}},
        {"{\"board\": \"KTPB2301fa_100_V1x\"}", {}, {}},
        {"{\"board\": \"KTPB2301fd_100_V3\"}", himm, {}},
        {"{\"board\":\"KTPB23014d4_7000_V1\"}", himm, {}},  // no blank after the colon: no board ID
        {"", himm, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hardwareInfo);
        root_.WriteFile("/version/hardware_info", row.hardwareInfo);
        root_.WriteFile("/.box/commands.log", "");
        root_.WriteFile("/.box/registers.log", "");
        Start();
        std::vector<std::string> commands;
        for (const std::string& c : Lines(root_.ReadFile("/.box/commands.log")))
            if (c.compare(0, 4, "himm") == 0) commands.push_back(c);
        EXPECT_EQ(commands, row.commands);
        std::vector<std::string> writes;
        for (const std::string& r : Lines(root_.ReadFile("/.box/registers.log")))
            if (!r.empty() && r[0] == 'W') writes.push_back(r);
        EXPECT_EQ(writes, row.registers);
        kestrow_.reset();
    }
}

TEST_F(StartupTest, SeatFrontEndByLibraryFolders) {
    struct Row {
        const char* folder;
        const char* mode;
    } rows[] = {{nullptr, "this kvm use dma"}, {"/lib/.keep", "this kvm use osd"},
                {"/home/QT_LIB/lib/.keep", "this kvm use osd"}};
    for (const Row& row : rows) {
        std::filesystem::remove_all(root_.Host("/lib"));
        std::filesystem::remove_all(root_.Host("/home"));
        if (row.folder) root_.WriteFile(row.folder, "");
        Start();
        EXPECT_NE(k().output().find(row.mode), std::string::npos) << k().output();
        kestrow_.reset();
    }
}

TEST_F(StartupTest, FirstStartWritesTheTwentyThreeLineSettingsFile) {
    Start();
    std::vector<std::string> lines = Lines(root_.ReadFile("/data/kestrow.ini"));
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], "kUdpServerPort=80");
    EXPECT_EQ(lines[6], "kOutNum=0");
    EXPECT_EQ(lines[22], "kOutIpmap15=");
    EXPECT_NE(k().output().find("locak Ip=127.0.0.1"), std::string::npos);
}

TEST_F(StartupTest, OutNumOnlyGatesTheStoredMaps) {
    struct Row {
        const char* outNum;
        int maps;     // stored
        int results;  // maps read at start
    } rows[] = {{"0", 1, 0}, {"3", 5, 5}, {"1", 3, 3}};
    for (const Row& row : rows) {
        std::string file = "kUdpServerPort=80\nkOutNum=" + std::string(row.outNum) + "\n";
        for (int i = 0; i < row.maps; ++i)
            file += "kOutIpmap" + std::to_string(i) + "=" + std::to_string(i) + ",0,127.0.0." + std::to_string(i + 1) +
                    "#0,0,127.0.0.9" + "\n";
        root_.WriteFile("/data/kestrow.ini", file);
        Start();
        EXPECT_EQ(k().Count("result-->"), static_cast<size_t>(row.results)) << row.outNum;
        if (row.results) {
            EXPECT_NE(k().output().find("this is a singal screen"), std::string::npos);
        }
        kestrow_.reset();
    }
}

}  // namespace
}  // namespace kestrow_test
