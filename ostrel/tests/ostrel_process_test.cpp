// The encoder program itself under a temporary root: the files it writes at
// start, its RTSP server as a real client sees it, and how it ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "cipher_key.h"
#include "stream_probe.h"
#include "testing/settings_cipher.h"
#include "testing/program_process.h"
#include "testing/temp_root.h"

namespace {

const int kStartMs = 60000;
// Printed once every stream's push loop runs.
const char* const kRunning = "venc=2, maxfd=";

std::string Golden() {
    FILE* f = fopen((std::string(getenv("BOX_TEST_SOURCE_DIR")) + "/tests/data/venc_default.ini").c_str(), "rb");
    std::string s;
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    if (f) fclose(f);
    return s;
}

using ostrel_testing::Luma4x4;
using ostrel_testing::Numbers;
using ostrel_testing::Probe;

class OstrelProcessTest : public box::testing::BoxTest {
protected:
    void Board(const char* board) {
        root_.WriteFile("/version/hardware_info", std::string("{\"board\":\"") + board + "\"}");
    }
};

TEST_F(OstrelProcessTest, StartUpFilesStreamsAndOrderlyEnd) {
    Board("KTPB2301fd_100_V1");
    // The no-signal picture from a JPEG a quarter of the picture's size: it
    // fills the top-left quarter, the no-signal colour the rest.
    root_.WriteFile("/home/input/bg.jpg", "");
    ASSERT_EQ(system(("ffmpeg -v error -y -f lavfi -i color=c=white:s=960x540 -frames:v 1 " +
                      root_.Host("/home/input/bg.jpg") + " >/dev/null 2>&1")
                         .c_str()),
              0);
    root_.WriteFile("/data/venc.ini", "# an old comment\nkChn0_M_Gop=\nunknown=1\nkBGMode=2\n");
    std::string uuid;
    {
        box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
        ASSERT_TRUE(ostrel.WaitForOutput(kRunning, kStartMs)) << ostrel.output();

        std::string golden = Golden();
        golden.replace(golden.find("kBGMode=1\n"), 10, "kBGMode=2\n");
        EXPECT_EQ(root_.ReadFile("/data/venc.ini"), golden);
        EXPECT_FALSE(root_.Exists("/data/net.ini"));
        std::string version = root_.ReadFile("/version/version");
        EXPECT_TRUE(std::regex_match(version, std::regex("\\{\n\"software_version\": \"1\\.10\\.2\\.[0-9]{14}_alpha\",\n"
                                                         "\"hardware_version\": \"0_\",\n\"mode\": \"in\"\n\\}\n")))
            << version;
        uuid = root_.ReadFile("/uuid/uuid");
        EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{2}(-[0-9A-F]{2}){15}\n"))) << uuid;

        // The main stream as a client sees it while no input is reported:
        // the no-signal picture at 1920x1080, with the input's audio.
        std::string probe = Probe("rtsp://127.0.0.1:554/0");
        EXPECT_NE(probe.find("codec_name=h264|width=1920|height=1080"), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_name=aac|sample_rate=48000|channels=2"), std::string::npos) << probe;
        std::vector<int> stream = Numbers(Luma4x4("-rtsp_transport tcp -i rtsp://127.0.0.1:554/0"));
        ASSERT_EQ(stream.size(), 16u);
        EXPECT_GT(stream[0], 200);            // the picture
        EXPECT_NEAR(stream[15], 96, 12);      // the no-signal colour
        root_.WriteFile("/.box/monitor0.request", "");
        for (int i = 0; i < 300 && !root_.Exists("/.box/monitor0.png"); ++i) usleep(100000);
        std::vector<int> monitor = Numbers(Luma4x4("-i " + root_.Host("/.box/monitor0.png")));
        ASSERT_EQ(monitor.size(), 16u);
        // The display's own colour processing shifts the levels: the picture
        // is what stands out from the colour around it.
        EXPECT_GT(monitor[0], monitor[15] + 20);
        EXPECT_NEAR(monitor[15], monitor[14], 4);

        std::string sub = Probe("rtsp://127.0.0.1:554/2");
        EXPECT_NE(sub.find("codec_name=h264|width=480|height=270"), std::string::npos) << sub;

        size_t mark = ostrel.Mark();
        EXPECT_EQ(ostrel.StopWith(SIGTERM, 30000), 0) << ostrel.output().substr(mark);
        std::string end = ostrel.output().substr(mark);
        EXPECT_NE(end.find("handle signal -->0xf"), std::string::npos) << end;
        EXPECT_NE(end.find("~~~~~~~~~~~~HimppMaster exit"), std::string::npos) << end;
    }
    // A second start keeps the device identity.
    box::testing::ProgramProcess again("ostrel/ostrel", root_.path());
    ASSERT_TRUE(again.WaitForOutput(kRunning, kStartMs)) << again.output();
    EXPECT_EQ(root_.ReadFile("/uuid/uuid"), uuid);
    size_t mark = again.Mark();
    EXPECT_EQ(again.StopWith(SIGINT, 30000), 0) << again.output().substr(mark);
}

TEST_F(OstrelProcessTest, PasswordAndBoardDefaults) {
    Board("KTPB23014d4_7010_V1");
    // The box's own key template, in the key file the processor shares.
    const std::string keyTemplate = "t3st-key-%s-for-this-box";
    ASSERT_TRUE(root_.WriteFile("/data/cipher.key", keyTemplate + "\n"));
    // Copied in readable by all: the program's start leaves it to its owner.
    ASSERT_EQ(chmod(root_.Host("/data/cipher.key").c_str(), 0644), 0);
    const std::string enciphered = box::testing::EncipherSetting(keyTemplate, "rtsp", "s3cret-Pw");
    root_.WriteFile("/data/venc.ini",
                    "kRtspPWEnable=1\nkRtspUser=viewer\nkRtspPasswd=" + enciphered + "\nkChn0_S1_VENC_En=0\n");
    box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
    ASSERT_TRUE(ostrel.WaitForOutput("venc=1, maxfd=", kStartMs)) << ostrel.output();

    std::string venc = root_.ReadFile("/data/venc.ini");
    EXPECT_NE(venc.find("\nkEdid=4\n"), std::string::npos);
    EXPECT_NE(venc.find("\nkHW_Loop_Enable=1\n"), std::string::npos);
    EXPECT_NE(root_.ReadFile("/.box/commands.log").find("/home/public/gpio 5_6 out low"), std::string::npos);

    std::string good = Probe("rtsp://viewer:s3cret-Pw@127.0.0.1:554/0");
    EXPECT_NE(good.find("codec_name=h264"), std::string::npos) << good;
    std::string bad = Probe("rtsp://viewer:wrong@127.0.0.1:554/0");
    EXPECT_NE(bad.find("401"), std::string::npos) << bad;
    // Two streams: no third session.
    std::string none = Probe("rtsp://viewer:s3cret-Pw@127.0.0.1:554/2");
    EXPECT_EQ(none.find("codec_name"), std::string::npos) << none;
    // Neither the password nor its deciphered text is ever printed.
    EXPECT_EQ(ostrel.output().find("s3cret-Pw"), std::string::npos);
    EXPECT_EQ(ostrel.output().find(enciphered), std::string::npos);
    EXPECT_EQ(ostrel.output().find("t3st-key"), std::string::npos);
    // The settings file holds ids 0-242 only: the key stays in its own file.
    EXPECT_EQ(root_.ReadFile("/data/venc.ini").find("t3st-key"), std::string::npos);
    EXPECT_EQ(root_.ReadFile("/data/cipher.key"), keyTemplate + "\n");
    struct stat st;
    ASSERT_EQ(stat(root_.Host("/data/cipher.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ostrel.StopWith(SIGHUP, 30000), 0);
}

TEST_F(OstrelProcessTest, PortInUse) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(554);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    box::testing::ProgramProcess ostrel("ostrel/ostrel", root_.path());
    EXPECT_EQ(ostrel.WaitForExit(kStartMs), 255) << ostrel.output();
    EXPECT_NE(ostrel.output().find("rtsp server start failed!"), std::string::npos);
    EXPECT_EQ(ostrel.output().find("venc=0, maxfd="), std::string::npos);
    close(fd);
}

TEST_F(OstrelProcessTest, LogLevelArgument) {
    // The debug line of the settings save shows only from level 4 on. A
    // terminating signal ends the program in order with status 0; a fault
    // signal ends it at once.
    struct Row {
        std::vector<std::string> args;
        bool debug;
        int signo;
        int status;
    } rows[] = {{{"-d"}, true, SIGQUIT, 0},
                {{"x"}, false, SIGTSTP, 0},
                {{"-d", "-v"}, false, SIGSEGV, 255},
                {{"iv"}, false, SIGFPE, 255}};
    for (const Row& r : rows) {
        box::testing::TempRoot root;
        box::testing::ProgramProcess ostrel("ostrel/ostrel", root.path(), r.args);
        ASSERT_TRUE(ostrel.WaitForOutput("venc=1, maxfd=", kStartMs)) << ostrel.output();
        EXPECT_EQ(ostrel.output().find("save config succeed") != std::string::npos, r.debug) << r.args[0];
        size_t mark = ostrel.Mark();
        EXPECT_EQ(ostrel.StopWith(r.signo, 30000), r.status) << r.signo;
        EXPECT_EQ(ostrel.output().find("HimppMaster exit", mark) != std::string::npos, r.status == 0) << r.signo;
    }
}

}  // namespace
