// The encoder's display, OSD and clock commands through the real command
// queue, answered by UDP on loopback, with the command journal and the
// platform's call trace as witnesses.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "handler_fixture.h"
#include "mpp_core.h"
#include "media/osd_title.h"
#include "media/media_state.h"
#include "settings/global.h"

namespace ostrel_testing {
namespace {

using box::testing::UdpPeer;

class DisplayClockTest : public HandlerTest {
protected:
    static int Count(const std::string& line) {
        std::vector<std::string> j = Journal();
        return static_cast<int>(std::count(j.begin(), j.end(), line));
    }
    static bool DisplayTouched() {
        for (const mpp::TraceEntry& e : mpp::ReadTrace())
            if (e.call.compare(0, 10, "HI_MPI_VO_") == 0) return true;
        return false;
    }
};

TEST_F(DisplayClockTest, SetVoSwitchesTheBoardsLoopThroughLineAndRebuildsOnlyWhenOff) {
    struct Row {
        const char* board;
        int hw;
        const char* gpio;  // nullptr: no line on this board
        bool rebuild;
    } rows[] = {
        {"KTPA230240_100_V1", 1, "/home/public/gpio 2_6 out low", false},
        {"KTPA230240_100_V1", 0, "/home/public/gpio 2_6 out high", true},
        {"KTPB23014d4_7010_V1", 1, "/home/public/gpio 5_6 out low", false},
        {"KTPA2301fd_300_V2", 0, "/home/public/gpio 12_2 out high", true},
        {"KTPB2301fa_100_V1", 1, "/home/public/gpio 12_2 out low", false},
        {"KTPA23010a_200_V1", 1, nullptr, false},  // nothing at all on a board outside the table
        {"KTPA23010a_200_V1", 0, nullptr, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.board) + " hw_loop_enable " + std::to_string(r.hw));
        snprintf(g_params.hw_info_, sizeof(g_params.hw_info_), "%s", r.board);
        box::ClearCommandJournal();
        mpp::ClearTrace();
        UdpPeer front;
        Run(front.port(), Cmd("setVo", "{\"hw_loop_enable\":" + std::to_string(r.hw) + "}"));
        EXPECT_EQ(front.Receive(10000), Ack("setVo"));
        EXPECT_EQ(Saved("kHW_Loop_Enable"), std::to_string(r.hw));
        std::vector<std::string> journal = Journal();
        if (r.gpio) {
            EXPECT_EQ(journal, std::vector<std::string>{r.gpio});
        } else {
            EXPECT_TRUE(journal.empty()) << journal.size();
        }
        EXPECT_EQ(DisplayTouched(), r.rebuild);
    }
}

TEST_F(DisplayClockTest, SetVoIsSavedWhileTheInputMonitorSavesAtTheSameTime) {
    // The input monitor saves the settings on every input change, on its
    // own thread; each command's save must still land whole.
    auto cfg = Singleton<SoftwareConfig>::instance();
    std::atomic<bool> toggling{true};
    std::atomic<int> monitorFailed{0};
    std::thread monitor([&] {
        for (int i = 0; toggling; ++i) {
            cfg->SetConfig(SoftwareConfig::kChn0_VI_W, i % 2 == 0 ? 1920 : 1280);
            if (cfg->SaveConfig() == 0) ++monitorFailed;
        }
    });
    UdpPeer front;
    for (int luma = 10; luma < 50; ++luma) {
        Send(front.port(), Cmd("setVo", "{\"luma\":" + std::to_string(luma) + "}"));
        EXPECT_EQ(front.Receive(10000), Ack("setVo")) << luma;
    }
    toggling = false;
    monitor.join();
    EXPECT_EQ(monitorFailed.load(), 0);
    Sync();
    EXPECT_EQ(Saved("kLuma"), "49");
    EXPECT_FALSE(root_.Exists("/data/venc.ini.tmp"));
}

TEST_F(DisplayClockTest, SetVoStoresOnlyMembersOfTheirType) {
    UdpPeer front;
    Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kForceOutput, std::string("0"));
    Run(front.port(), Cmd("setVo", "{\"force_output\":1,\"luma\":\"60\",\"hue\":1.5,\"contrast\":70,"
                                   "\"vo_output_model\":\"HDMI\",\"out_same_in\":1}"));
    EXPECT_EQ(front.Receive(10000), Ack("setVo"));
    EXPECT_EQ(Saved("kForceOutput"), "0");  // a number is no JSON true
    EXPECT_NE(Saved("kLuma"), "60");        // a text is no number
    EXPECT_NE(Saved("kHue"), "1.5");        // and a fraction no whole number
    EXPECT_EQ(Saved("kContrast"), "70");
    EXPECT_EQ(Saved("kVoOutputModel"), "HDMI");
    EXPECT_EQ(g_params.viParam.out_same_in, 1);

    Run(front.port(), Cmd("setVo", "{\"force_output\":true}"));
    EXPECT_EQ(front.Receive(10000), Ack("setVo"));
    EXPECT_EQ(Saved("kForceOutput"), "1");
}

TEST_F(DisplayClockTest, SetOsdMovesAndRedrawsTheTitle) {
    UdpPeer front;
    g_media.osd_chng = 0;
    g_params.viParam.osd_enable = 1;
    Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kChn0_Osd_Enable, 1);
    Run(front.port(), Cmd("setOsd", "{\"osd_x\":100}"));
    EXPECT_EQ(front.Receive(10000), Ack("setOsd"));
    EXPECT_EQ(Saved("kChn0_Osd_X"), "100");
    EXPECT_EQ(g_params.viParam.osd_x, 100);
    EXPECT_EQ(g_media.osd_chng, 1);
    EXPECT_EQ(g_params.viParam.osd_enable, 1);  // back from the store after the redraw
    EXPECT_TRUE(g_media.l_startloop.load());

    // Bad members store nothing; the redraw still happens.
    g_media.osd_chng = 0;
    const std::string longName(300, 'n');
    Run(front.port(), Cmd("setOsd", "{\"osd_y\":\"7\",\"osd_name\":\"" + longName + "\",\"osd_high\":2.5,"
                                    "\"osd_enable\":0,\"osd_color\":\"#ff0000\"}"));
    EXPECT_EQ(front.Receive(10000), Ack("setOsd"));
    EXPECT_NE(Saved("kChn0_Osd_Y"), "7");
    EXPECT_NE(Saved("kChn0_Osd_Name"), longName);
    EXPECT_NE(Saved("kChn0_Osd_High"), "2.5");
    EXPECT_EQ(Saved("kChn0_Osd_Color"), "#ff0000");
    EXPECT_EQ(g_params.viParam.osd_enable, 0);
    EXPECT_EQ(g_media.osd_chng, 1);
}

TEST_F(DisplayClockTest, TheDisplayClockIsKilledOnlyWhenItsRoleChanges) {
    auto cfg = Singleton<SoftwareConfig>::instance();
    UdpPeer front;

    // The role message of a running master: no name, nothing changes.
    cfg->SetConfig(SoftwareConfig::kTickModule, std::string("master"));
    g_params.gb_master = true;
    Run(front.port(), Cmd("setCorvale", "{\"module\":\"slave\"}"));
    EXPECT_EQ(front.Receive(10000), Ack("setCorvale"));
    EXPECT_EQ(Saved("kTickModule"), "master");
    EXPECT_EQ(Count("killall corvale"), 0);

    // A slave told to be master: stored, killed once, remembered.
    cfg->SetConfig(SoftwareConfig::kTickModule, std::string("slave"));
    g_params.gb_master = false;
    for (int i = 0; i < 2; ++i) {
        Run(front.port(), Cmd("setCorvale", "{\"name\":\"vo\",\"module\":\"master\"}"));
        EXPECT_EQ(front.Receive(10000), Ack("setCorvale"));
    }
    EXPECT_EQ(Saved("kTickModule"), "master");
    EXPECT_TRUE(g_params.gb_master);
    EXPECT_EQ(Count("killall corvale"), 1);
    EXPECT_EQ(Count("killall vi_corvale"), 0);
}

TEST_F(DisplayClockTest, TheCaptureClockTakesItsMembersWithinRangeAndIsKilledEveryTime) {
    struct Row {
        const char* member;
        const char* value;
        const char* key;
        bool stored;
    } rows[] = {
        {"rate", "0", "kViTickRate", false},           {"rate", "1023", "kViTickRate", true},
        {"rate", "1024", "kViTickRate", false},        {"offset", "-900", "kViTickOffset", false},
        {"offset", "900", "kViTickOffset", false},     {"offset", "-899", "kViTickOffset", true},
        {"offset", "899", "kViTickOffset", true},      {"master_delay", "-1", "kViTickMDelay", true},
        {"master_delay", "16699", "kViTickMDelay", true}, {"master_delay", "16700", "kViTickMDelay", false},
        {"master_delay", "-2", "kViTickMDelay", false}, {"master_ip", "\"10.0.0.5\"", "kViTickServerIp", true},
        {"master_ip", "\"10.0.0.5; reboot\"", "kViTickServerIp", false},
        {"master_port", "5000", "kViTickServerPort", true}, {"module", "\"boss\"", "kViTickModule", false},
        {"auto", "true", "kViTickAuto", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.member) + "=" + r.value);
        box::ClearCommandJournal();
        UdpPeer front;
        const std::string before = Saved(r.key);
        std::string out = Run(front.port(), Cmd("setCorvale", std::string("{\"name\":\"vi\",\"") + r.member + "\":" +
                                                                  r.value + ",\"master_port\":4321}"));
        EXPECT_EQ(front.Receive(10000), Ack("setCorvale"));
        std::string want = r.value;
        if (want[0] == '"') want = want.substr(1, want.size() - 2);
        if (want == "true") want = "1";
        if (std::string(r.member) != "master_port") {
            EXPECT_EQ(Saved(r.key), r.stored ? want : before);
            EXPECT_EQ(Saved("kViTickServerPort"), "4321");  // the other members are stored
        }
        if (std::string(r.member) == "rate" && !r.stored) {
            EXPECT_NE(out.find("corvale->rate Invalid format"), std::string::npos) << out;
        }
        EXPECT_EQ(Count("killall vi_corvale"), 1);
    }
}

TEST_F(DisplayClockTest, SetViSyncDecidesTheRoleByTheWholeAddress) {
    auto cfg = Singleton<SoftwareConfig>::instance();
    cfg->SetConfig(SoftwareConfig::kEth0Ip, std::string("192.168.1.1"));
    struct Row {
        const char* master;
        bool isMaster;
    } rows[] = {
        {"127.0.0.1", true},
        {"192.168.1.1", true},
        {"192.168.1.10", false},  // holds the own address, is another box
        {"10.0.0.2", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.master);
        UdpPeer front;
        Run(front.port(), Cmd("setViSync", std::string("{\"master_ip\":\"") + r.master + "\"}"));
        EXPECT_EQ(front.Receive(10000), Ack("setViSync"));
        EXPECT_EQ(g_params.vi_master, r.isMaster);
        EXPECT_EQ(Saved("kViSyncModule"), r.isMaster ? "master" : "slave");
        EXPECT_EQ(ParamText(g_params.masterIP), r.master);
    }
}

TEST_F(DisplayClockTest, SetViSyncKeepsTwentyTimingSlavesAndRefusesWhatCannotFit) {
    UdpPeer front;
    std::string table;
    for (int i = 1; i <= 25; ++i) table += (i > 1 ? "#" : "") + std::string("10.0.0.") + std::to_string(i);
    Run(front.port(), Cmd("setViSync", "{\"ip_table\":\"" + table + "\",\"times\":2,\"g_params.varne_rtsp\":1}"));
    EXPECT_EQ(front.Receive(10000), Ack("setViSync"));
    EXPECT_EQ(g_params.ip_num, 20);
    EXPECT_EQ(ParamText(g_params.ip_map[0]), "10.0.0.1");
    EXPECT_EQ(ParamText(g_params.ip_map[19]), "10.0.0.20");
    EXPECT_EQ(g_params.vi_sync_time, 2);
    EXPECT_EQ(g_params.varne_rtsp, 1);

    // Refused: an entry longer than an entry holds, a table over 1023
    // characters, a master that is no address; times other than 1 or 2.
    const std::string refused[] = {
        "{\"ip_table\":\"10.0.0.1#10.0.0.2.3.4.5.6.7.8\"}",
        "{\"ip_table\":\"" + std::string(1030, '1') + "\"}",
        "{\"master_ip\":\"" + std::string(40, '1') + "\"}",
        "{\"times\":3}",
        "{\"times\":0}",
    };
    for (const std::string& value : refused) {
        SCOPED_TRACE(value);
        Run(front.port(), Cmd("setViSync", value));
        EXPECT_EQ(front.Receive(10000), Ack("setViSync"));
        EXPECT_EQ(g_params.ip_num, 20);
        EXPECT_EQ(ParamText(g_params.ip_map[19]), "10.0.0.20");
        EXPECT_EQ(g_params.vi_sync_time, 2);
        EXPECT_EQ(Saved("kViSyncIpMap"), table);
    }
    Run(front.port(), Cmd("setViSync", "{\"ip_table\":\"10.0.0.9\",\"times\":1}"));
    EXPECT_EQ(front.Receive(10000), Ack("setViSync"));
    EXPECT_EQ(g_params.ip_num, 1);
    EXPECT_EQ(ParamText(g_params.ip_map[0]), "10.0.0.9");
    EXPECT_EQ(g_params.vi_sync_time, 1);
}

}  // namespace
}  // namespace ostrel_testing
