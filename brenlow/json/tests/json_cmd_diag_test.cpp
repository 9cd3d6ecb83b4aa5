// getLog, getSystemMsg and getShellMsg: long replies on loopback, the
// shell lines they leave in the command journal, and what they keep out of
// a reply (the RTSP password) or off the shell (refused commands).

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encode/encode_packets.h"
#include "json/tests/json_diag_fixture.h"
#include "cipher_key.h"
#include "command_runner.h"
#include "diag_reply.h"
#include "testing/settings_cipher.h"

using diag_test::DiagTest;
using diag_test::ReplyReceiver;

namespace {

std::string Reply(ReplyReceiver& peer) {
    std::string text;
    EXPECT_TRUE(peer.Recv(&text)) << "no reply";
    return text;
}

class JsonDiagTest : public DiagTest {};

TEST_F(JsonDiagTest, FileRepliesGoToTheSenderOrTheNamedAddress) {
    root_.WriteFile("/proc/umap/vo", "VO state\nline 2\n");
    root_.WriteFile("/proc/umap/vi", "");
    root_.WriteFile("/proc/umap/ai", "ai state\n");

    Run("getLog", "{\"get_vo_log\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[vo_log]\nVO state\nline 2\n");

    ReplyReceiver other;
    Run("getLog", "{\"get_vo_log\":\"127.0.0.1@" + std::to_string(other.port()) + "\"}");
    EXPECT_EQ(Reply(other), "[vo_log]\nVO state\nline 2\n");

    // Missing file, empty file, and several members answered in table
    // order whatever their order in the command.
    Run("getLog", "{\"get_ai_log\":\"echo\",\"get_vdec_log\":\"echo\",\"get_vi_log\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[vdec_log]\nnull\n");
    EXPECT_EQ(Reply(peer_), "[vi_log]\n");
    EXPECT_EQ(Reply(peer_), "[ai_log]\nai state\n");

    std::string extra;
    EXPECT_FALSE(peer_.Recv(&extra, 100));
    EXPECT_FALSE(other.Recv(&extra, 100));
}

TEST_F(JsonDiagTest, BadReplyWaysSendNothingAndOthersStillGo) {
    root_.WriteFile("/proc/umap/vo", "vo\n");
    root_.WriteFile("/proc/umap/ao", "ao\n");
    const char* const ways[] = {"\"nowhere\"", "\"127.0.0.1@0\"", "\"127.0.0.1@70000\"", "\"127.0.0.1@12x\"",
                                "\"1.2.3@5000\"", "\"@5000\"", "5000", "null"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        Run("getLog", std::string("{\"get_vo_log\":") + way + ",\"get_ao_log\":\"echo\"}");
        EXPECT_EQ(Reply(peer_), "[ao_log]\nao\n");
        EXPECT_TRUE(log_.WaitFor("GetVoLogHandler() failed!"));
        std::string extra;
        EXPECT_FALSE(peer_.Recv(&extra, 50));
    }
    EXPECT_TRUE(log_.Contains("get json Invalid format"));

    // No sender known: an "echo" reply has nobody to go to.
    g_shell.gClientIP[0] = '\0';
    g_shell.gClientPort = 0;
    Run("getLog", "{\"get_vo_log\":\"echo\"}");
    EXPECT_TRUE(log_.WaitFor("udp sendto failed!"));
}

TEST_F(JsonDiagTest, LongReplyArrivesWholeInPiecesUnderItsSection) {
    std::string big;
    for (int i = 0; big.size() < 200000; ++i) big += "vo line " + std::to_string(i) + " of the media platform state\n";
    root_.WriteFile("/proc/umap/vo", big);

    Run("getLog", "{\"get_vo_log\":\"echo\"}");
    std::vector<std::string> pieces = peer_.All();
    ASSERT_GE(pieces.size(), 4u);
    std::string joined;
    for (const std::string& piece : pieces) {
        ASSERT_EQ(piece.compare(0, 9, "[vo_log]\n"), 0);
        EXPECT_LE(piece.size(), 65507u);
        EXPECT_EQ(piece.back(), '\n');  // cut at line ends
        joined += piece.substr(9);
    }
    EXPECT_EQ(joined, big);

    // One line longer than a datagram is cut where it must be.
    std::string wide(150000, 'x');
    root_.WriteFile("/proc/umap/vo", wide);
    Run("getLog", "{\"get_vo_log\":\"echo\"}");
    pieces = peer_.All();
    ASSERT_EQ(pieces.size(), 3u);
    joined.clear();
    for (const std::string& piece : pieces) joined += piece.substr(9);
    EXPECT_EQ(joined, wide);
}

TEST_F(JsonDiagTest, CommandRepliesCarryTheShellOutput) {
    box::SetCommandOutput("sh /home/public/sysmonitor.sh", "cpu 3%\nmem 40%\n");
    box::SetCommandOutput("sh /home/public/readFileInfo.sh /home/public", "a.sh\n");
    Run("getLog", "{\"get_public_file\":\"echo\",\"get_sys_msg\":\"echo\",\"get_curr_file\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[sys_msg]\ncpu 3%\nmem 40%");
    EXPECT_EQ(Reply(peer_), "[file_info]\nnull\n");  // nothing printed
    EXPECT_EQ(Reply(peer_), "[file_info]\na.sh");
    const std::vector<std::string> expected = {"sh /home/public/sysmonitor.sh",
                                               "sh /home/public/readFileInfo.sh $PWD",
                                               "sh /home/public/readFileInfo.sh /home/public"};
    EXPECT_EQ(box::ReadCommandJournal(), expected);
}

TEST_F(JsonDiagTest, ElogGathersTheLogFolder) {
    Run("getLog", "{\"get_elog\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[elog]\nnull\n");

    ASSERT_EQ(mkdir("log", 0755), 0);
    root_.WriteFile("/log/b.log", "second\n");
    root_.WriteFile("/log/a.log", "first");
    ASSERT_EQ(mkdir("log/old", 0755), 0);
    Run("getLog", "{\"get_elog\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[elog]\n==> a.log <==\nfirst\n==> b.log <==\nsecond\n");
}

TEST_F(JsonDiagTest, SystemMessagesPerMember) {
    root_.WriteFile("/version/version", "{\n\"software_version\": \"3.22.0.1_alpha\",\n\"hardware_version\": \"0_x\"\n}\n");
    root_.WriteFile("/data/net.ini", "kEth0Ip=10.0.0.5\n");
    root_.WriteFile("/data/media.json", "[]\n");
    root_.WriteFile("/data/media.kalve", "{SetWindows;1}\n");
    root_.WriteFile("/data/software.ini", "kLuma=50\n");
    g_encode.now_w = 1920;
    g_encode.now_h = 1080;
    g_encode.now_f = 60;
    g_shell.hdmi_state = true;

    Run("getSystemMsg",
        "{\"get_sys_info\":5,\"get_media_message\":\"echo\",\"get_net_config\":\"echo\",\"get_software_config\":"
        "\"echo\",\"get_hdmi_state\":\"echo\",\"get_uuid\":\"echo\",\"get_version\":\"echo\"}");
    EXPECT_EQ(Reply(peer_),
              "[version]\n{\n\"software_version\": \"3.22.0.1_alpha\",\n\"hardware_version\": \"0_x\"\n}\n");
    EXPECT_EQ(Reply(peer_), "[uuid]\nnull\n");
    EXPECT_EQ(Reply(peer_), "[get_hdmi_state]\nhdmi_state: true");
    EXPECT_EQ(Reply(peer_), "[software]\nkLuma=50\nkChn0_VI_W=1920\nkChn0_VI_H=1080\nkChn0_SrcFrmRate=60\n");
    EXPECT_EQ(Reply(peer_), "[net]\nkEth0Ip=10.0.0.5\n");
    EXPECT_EQ(Reply(peer_), "[media]\n[]\n");
    EXPECT_TRUE(log_.WaitFor("get sys_info failed!"));

    g_shell.hdmi_state = false;
    g_shell.gMCtrllProtocol = 1;
    Run("getSystemMsg", "{\"get_hdmi_state\":\"echo\",\"get_media_message\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[get_hdmi_state]\nhdmi_state: false");
    EXPECT_EQ(Reply(peer_), "[media.kalve]\n{SetWindows;1}\n");
}

TEST_F(JsonDiagTest, SystemSummaryLines) {
    root_.WriteFile("/proc/cmdline",
                    "mem=512M console=ttyAMA0,115200 mtdparts=sfc:1M(boot),4M(kernel),16M(rootfs),-(data) ver=2016.11\n");
    root_.WriteFile("/proc/version",
                    "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP Tue Oct 3\n");
    root_.WriteFile("/version/version", "{\n\"software_version\": \"3.22.0.1_alpha\",\n\"hardware_version\": \"0_x\"\n}\n");
    root_.WriteFile("/uuid/uuid", "abcd-ef\n");
    box::SetCommandOutput("iostat -c", "12.5\n");
    box::SetCommandOutput("cat /proc/uptime | awk -F.", "1d.2h:3m:4s");
    box::SetCommandOutput("cat /proc/cpuinfo", "4\n");
    box::SetCommandOutput("cat /proc/uptime | awk '{print", "97.1\n");
    box::SetCommandOutput("free -m", "total 512M | used 100M | free 412M\n");
    box::SetCommandOutput("df -h", "total 16M | used 40%\n");

    Run("getSystemMsg", "{\"get_sys_info\":\"echo\"}");
    EXPECT_EQ(Reply(peer_),
              "[sys_info]\n"
              "CPU: 12.5%\n"
              "Runing time: 1d.2h:3m:4s\n"
              "Iidleness: 97.1%\n"
              "OS Mem: 512M\n"
              "Memory Status: total 512M | used 100M | free 412M\n"
              "Flash Size: rootfs 16M | total 16M | used 40%\n"
              "U-Boot Version: 2016.11\n"
              "Kernel Version: #1 SMP Tue Oct 3\n"
              "Compiler Version: v500_20180120\n"
              "Software Version: 3.22.0.1_alpha\n"
              "UUID: abcd-ef\n");
    bool idle = false;
    for (const std::string& line : box::ReadCommandJournal())
        if (line == "cat /proc/uptime | awk '{print $2/$1/4*100}'") idle = true;
    EXPECT_TRUE(idle);

    // Markers missing and nothing printed: every line is still there, and
    // the processor count cannot leave a broken command behind.
    root_.WriteFile("/proc/cmdline", "console=ttyAMA0\n");
    root_.WriteFile("/proc/version", "Linux version 6.1.0 (d@h) (gcc-12 (Debian 12.2.0-14) 12.2.0) #1\n");
    std::remove(root_.Host("/uuid/uuid").c_str());
    std::remove(root_.Host("/version/version").c_str());
    box::ClearCommandOutputs();
    box::SetCommandOutput("cat /proc/cpuinfo", "4; reboot\n");
    box::ClearCommandJournal();
    Run("getSystemMsg", "{\"get_sys_info\":\"echo\"}");
    EXPECT_EQ(Reply(peer_),
              "[sys_info]\nCPU: %\nRuning time: \nIidleness: %\nOS Mem: <null>\nMemory Status: \n"
              "Flash Size: rootfs <null> | \nU-Boot Version: <null>\nKernel Version: #1\n"
              "Compiler Version: <null>\nSoftware Version: <null>\nUUID: <null>\n");
    idle = false;
    for (const std::string& line : box::ReadCommandJournal())
        if (line == "cat /proc/uptime | awk '{print $2/$1/1*100}'") idle = true;
    EXPECT_TRUE(idle);
}

TEST_F(JsonDiagTest, LogConfigSteersTheLoggerAndAlwaysAnswers) {
    Run("setLogConfig", "{\"set_lvl\":\"x\",\"set_tag\":5,\"set_keyword\":[],\"set_color\":\"blue\"}");
    EXPECT_EQ(Reply(peer_), Ack("setLogConfig"));
    EXPECT_TRUE(log_.WaitFor("set log level error: ipaddr Illegal."));
    EXPECT_TRUE(log_.WaitFor("set log tag error: ipaddr Illegal."));
    EXPECT_TRUE(log_.WaitFor("set log keyword error: ipaddr Illegal."));
    EXPECT_TRUE(log_.WaitFor("set log color error: ipaddr Illegal."));

    Run("setLogConfig", "{\"set_lvl\":\"w\"}");
    EXPECT_EQ(Reply(peer_), Ack("setLogConfig"));
    EXPECT_EQ(elog_get_filter_lvl(), 2);
    Run("setLogConfig", "{\"set_lvl\":\"d\"}");
    EXPECT_EQ(Reply(peer_), Ack("setLogConfig"));
    EXPECT_EQ(elog_get_filter_lvl(), 4);

    // The log server takes the address of the command and the port of its
    // sender; "null" ends the copies.
    ReplyReceiver server;
    AnswerTo(server);
    Run("setLogConfig", "{\"server_ip\":\"127.0.0.1\"}");
    Run("getLog", "{\"get_vo_log\":\"nowhere\"}");
    bool copied = false;
    for (const std::string& d : server.All())
        if (d.find("GetVoLogHandler() failed!") != std::string::npos) copied = true;
    EXPECT_TRUE(copied);
    Run("setLogConfig", "{\"server_ip\":\"null\"}");
    EXPECT_EQ(Reply(server), Ack("setLogConfig"));
    Run("getLog", "{\"get_vo_log\":\"nowhere\"}");
    EXPECT_TRUE(server.All(300).empty());
}

TEST_F(JsonDiagTest, RepliesNeverCarryTheRtspPassword) {
    const std::string plain = "Sh0wMeNot";
    const std::string key = "wall-%s-keytemplate-0123456789";
    ASSERT_TRUE(box::WriteCipherKeyTemplate(key));
    const std::string cipher = box::testing::EncipherSetting(key, SoftwareConfig::kRtspPasswdWord, plain);
    std::string check;
    config_->AesDecrypt(cipher, SoftwareConfig::kRtspPasswdWord, check);
    ASSERT_EQ(check, plain);
    const std::string oldCipher = config_->GetConfig(SoftwareConfig::kRtspPasswd);
    ASSERT_TRUE(config_->SetConfig(SoftwareConfig::kRtspPasswd, cipher));

    root_.WriteFile("/data/software.ini", "kLuma=50\nkRtspUser=admin\nkRtspPasswd=" + cipher + "\nkRtspPWEnable=1\n");
    ASSERT_EQ(mkdir("log", 0755), 0);
    root_.WriteFile("/log/run.log", "user admin logged in with " + plain + " (" + cipher + ")\n");
    root_.WriteFile("/data/log/abnormal_long.log", "pw=" + plain + "\n");
    box::SetCommandOutput("cat /data/software.ini", "kRtspPasswd=" + cipher + "\n");
    box::SetCommandOutput("cat /data/cipher.key", key + "\n");

    Run("getSystemMsg", "{\"get_software_config\":\"echo\"}");
    Run("getLog", "{\"get_elog\":\"echo\",\"get_debug_log\":\"echo\"}");
    Run("getShellMsg", "{\"cmd\":\"cat /data/software.ini\",\"reply_way\":\"echo\"}");
    Run("getShellMsg", "{\"cmd\":\"cat /data/cipher.key\",\"reply_way\":\"echo\"}");
    std::vector<std::string> replies = peer_.All();
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[0].find("[software]\nkLuma=50\nkRtspUser=admin\nkRtspPasswd=******\nkRtspPWEnable=1\n"), 0u)
        << replies[0];
    EXPECT_EQ(replies[1], "[elog]\n==> run.log <==\nuser admin logged in with ****** (******)\n");
    EXPECT_EQ(replies[2], "[debug_log]\npw=******\n");
    EXPECT_EQ(replies[3], "[shell_cmd]\nkRtspPasswd=******");
    EXPECT_EQ(replies[4], "[shell_cmd]\n******");
    for (const std::string& reply : replies) {
        EXPECT_EQ(reply.find(plain), std::string::npos);
        EXPECT_EQ(reply.find(cipher), std::string::npos);
        EXPECT_EQ(reply.find(key), std::string::npos);
    }
    config_->SetConfig(SoftwareConfig::kRtspPasswd, oldCipher);
}

TEST_F(JsonDiagTest, ShellRunsTheDiagnosticProgramsOfItsTable) {
    box::SetCommandOutput("ls -l /home", "a\nb\n");
    box::SetCommandOutput("top -n 1", "Mem: 1\n");
    Run("getShellMsg", "{\"cmd\":\"ls -l /home\",\"reply_way\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[shell_cmd]\na\nb");
    Run("getShellMsg", "{\"cmd\":\"top\",\"reply_way\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), "[shell_cmd]\nMem: 1");
    Run("getShellMsg", "{\"cmd\":\"uptime\"}");  // runs, answers nobody
    Run("getShellMsg", "{\"cmd\":7,\"reply_way\":\"echo\"}");  // nothing at all
    // Blanks between the words do not matter; the line run has single ones.
    Run("getShellMsg", "{\"cmd\":\"  cat\\t/proc/uptime  \"}");
    const char* const plain[] = {"ps", "free -m", "df -h", "du -s /data", "uname -a", "cat /proc/cpuinfo",
                                 "iostat -c", "vmstat -s", "netstat -an", "ifconfig", "ifconfig eth0", "route -n",
                                 "dmesg", "lsmod", "date", "hostname", "ls -la /data/server_data"};
    for (const char* cmd : plain) Run("getShellMsg", std::string("{\"cmd\":\"") + cmd + "\"}");
    std::vector<std::string> expected = {"ls -l /home", "top -n 1", "uptime", "cat /proc/uptime"};
    expected.insert(expected.end(), std::begin(plain), std::end(plain));
    EXPECT_EQ(box::ReadCommandJournal(), expected);
    std::string extra;
    EXPECT_FALSE(peer_.Recv(&extra, 100));
}

TEST_F(JsonDiagTest, AShellCommandThatWouldNotEndIsStoppedAndItsOutputCut) {
    box::SetCommandOutput("netstat -an", std::string(200000, 'n'), 0, box::kRunsForever);
    Run("getShellMsg", "{\"cmd\":\"netstat -an\",\"reply_way\":\"echo\"}");
    std::string joined;
    for (const std::string& piece : peer_.All()) {
        ASSERT_EQ(piece.compare(0, 12, "[shell_cmd]\n"), 0);
        joined += piece.substr(12);
    }
    EXPECT_EQ(joined, std::string(box::kMaxDiagnosticOutput, 'n'));
    EXPECT_TRUE(log_.WaitFor("getShellMsg \"netstat -an\" stopped"));
}

TEST_F(JsonDiagTest, ShellRefusesEverythingOutsideItsTable) {
    const std::string refused = "[shell_cmd]\nrm/reboot/poweroff/halt/kill are not supported in this API";
    const char* const cases[] = {
        // Programs that change or end something, by any name.
        "reboot -f", "reboot - f", "rm -rf /data", "  poweroff", "halt", "killall brenlow", "/sbin/reboot",
        "busybox reboot", "busybox unlink /data/software.ini", "mv /data/software.ini /tmp/x",
        "dd of=/data/software.ini", "sh /tmp/upload.sh", "find /data -delete", "himm 0x12000000 1",
        "/bin/cat /proc/uptime", "CAT /proc/uptime", "echo hi", "",
        // Table programs with arguments they do not take.
        "top -d 0", "uptime now", "dmesg -c", "date 010100002030", "hostname evil", "ifconfig eth0 down",
        "route del default", "iostat 1", "vmstat 1 100",
        // Arguments that are no plain words.
        "ls; reboot", "ls && reboot", "ls || reboot", "ls | xargs reboot", "echo `reboot`", "ls $(reboot)",
        "ls ${PATH}", "ls > /data/net.ini", "cat < /etc/shadow", "ls\\nreboot", "ls\\rreboot",
        "\\\"rm\\\" -rf /", "'ls'", "ls \\\"/data\\\"", "ls /sbin/reb*", "ls /sbin/reboo?", "ls /sbin/reboo[t]",
        "PATH=/tmp ls", "ls & reboot", "ls ~root", "ps -o pid=", "cat /data/a#b",
        // Nothing of the system, no device, no standard input, nothing that
        // never ends or lists everything.
        "cat /etc/shadow", "cat /proc/self/environ", "cat /dev/zero", "cat", "cat /data/../etc/passwd",
        "netstat -c", "netstat -anc", "du -a /", "du /data", "ls -R /", "free -s 1",
    };
    for (const char* cmd : cases) {
        SCOPED_TRACE(cmd);
        Run("getShellMsg", std::string("{\"cmd\":\"") + cmd + "\",\"reply_way\":\"echo\"}");
        EXPECT_EQ(Reply(peer_), refused);
    }
    Run("getShellMsg", "{\"cmd\":\"ls /data/" + std::string(1015, 'x') + "\",\"reply_way\":\"echo\"}");
    EXPECT_EQ(Reply(peer_), refused);
    // Nothing reached the shell, not even an echo.
    EXPECT_TRUE(box::ReadCommandJournal().empty());
    // The longest command that may run.
    Run("getShellMsg", "{\"cmd\":\"ls /data/" + std::string(1014, 'x') + "\"}");
    EXPECT_EQ(box::ReadCommandJournal(), std::vector<std::string>{"ls /data/" + std::string(1014, 'x')});
}

}  // namespace
