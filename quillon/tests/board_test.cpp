// The board table and the adaptations the board makes to the settings and
// pin functions.

#include "main.h"
#include "quillon_fixture.h"

namespace quillon_test {
namespace {

using BoardTableTest = QuillonUnitTest;

struct BoardCase {
    const char* identity;
    const char* mode;  // /home/mode, or null for none
    unsigned ver;
    int rs485, relay, ir, io, irTime, nj700k, vbk, outmode;
};

TEST_F(BoardTableTest, IdentityPicksTheFirstRowItBeginsWith) {
    const BoardCase cases[] = {
        // Row 25's literal ends in "_" and stands before row 26's.
        {"KTPB23015d_500_V1_", "out", 16, 0, 0, 1, 1, 1, 0, 0, 1},
        {"KTPB23015d_500_V1_rev2", "in", 16, 0, 0, 1, 1, 1, 0, 0, 0},
        {"KTPB23015d_500_V1", "outside", 17, 0, 0, 1, 1, 1, 0, 0, 1},
        {"KTPB23015d_500_V1X", nullptr, 17, 0, 0, 1, 1, 1, 0, 0, 0},
        // Longer than the literal: the row still matches.
        {"KTPA230240_200_V1_extra", nullptr, 22, 1, 0, 0, 0, 0, 0, 0, 0},
        {"KTPB2301fd_110_V1", nullptr, 0, 1, 1, 1, 1, 0, 1, 0, 0},
        {"KTPB23015d_600_V1", nullptr, 7, 1, 1, 1, 1, 1, 0, 0, 0},
        {"KTPA2301fd_400_V1", nullptr, 9, 0, 1, 0, 0, 0, 0, 1, 0},
        {"KTPA23010a_200_V1", nullptr, 21, 0, 1, 0, 0, 0, 0, 0, 0},
        {"KTPB2301fdv200_200_V1", nullptr, 15, 1, 1, 1, 1, 0, 0, 0, 0},
        // Listed nowhere: RS-232 only.
        {"KTPX9999_100_V1", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.identity);
        ResetQuillonState();
        unlink(root_.Host("/home/mode").c_str());
        if (c.mode) root_.WriteFile("/home/mode", c.mode);
        ApplyBoardTable(c.identity);
        EXPECT_EQ(g_board.hd_232, 1);
        EXPECT_EQ(g_board.hd_ver, c.ver);
        EXPECT_EQ(g_board.hd_485, c.rs485);
        EXPECT_EQ(g_board.hd_relay, c.relay);
        EXPECT_EQ(g_board.hd_ir, c.ir);
        EXPECT_EQ(g_board.hd_io, c.io);
        EXPECT_EQ(g_board.irTime, c.irTime);
        EXPECT_EQ(g_board.ir_nj_700k, c.nj700k);
        EXPECT_EQ(g_board.hd_232_vbk, c.vbk);
        EXPECT_EQ(g_board.outmode, c.outmode);
    }
}

struct AdaptCase {
    const char* identity;
    const char* k232port;
    const char* k485port;
    std::vector<std::string> writes;
};

TEST_F(BoardTableTest, AdaptationsReplaceStoredPortsAndSetPinFunctions) {
    const AdaptCase cases[] = {
        {"KTPB23014d4_7020_V1", "com2", "com2", {}},
        {"KTPC23015a_100_V1", "com0", "com2", {}},
        {"KTPB2301fdv200_200_V1", "com3", "com4", {}},
        {"KTPB23015d_500_V1_", "com1", "com2", {"0x120f0100:=0x1", "0x120f0104:=0x1"}},
        {"KTPA2301fa_200_V1", "com3", "com2", {"0x120f0218:=0x1", "0x120f021c:=0x1"}},
        {"KTPB23015d_860_V1", "com2", "com2", {}},
        {"KTPA230240_200_V1", "com2", "com3", {}},
        {"KTPX9999_100_V1", "com1", "com2", {}},
    };
    for (const AdaptCase& c : cases) {
        SCOPED_TRACE(c.identity);
        ResetQuillonState();
        cfg_->reset();
        cfg_->SetConfig(SoftwareConfig::k232port, "usb4");
        cfg_->SetConfig(SoftwareConfig::k485port, "com2");
        if (std::string(c.k232port) == "com1") cfg_->SetConfig(SoftwareConfig::k232port, "com1");
        platform::ClearRegisters();
        ApplyBoardTable(c.identity);
        ApplyBoardAdaptations(c.identity);
        std::string file = root_.ReadFile("/data/quillon.ini");
        EXPECT_NE(file.find(std::string("\nk232port=") + c.k232port + "\n"), std::string::npos) << file;
        EXPECT_NE(file.find(std::string("\nk485port=") + c.k485port + "\n"), std::string::npos);
        EXPECT_EQ(RegisterWrites(), c.writes);
    }
}

}  // namespace
}  // namespace quillon_test
