// The shell commands a diagnostic request may run: which forms are taken
// and which refused, and the bounds every run is held to.

#include "diag_reply.h"

#include "box_root.h"
#include "command_runner.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using DiagShellTest = box::testing::BoxTest;

TEST_F(DiagShellTest, EachProgramTakesTheArgumentsADiagnosisNeedsOnly) {
    const struct {
        const char* cmd;
        const char* line;  // what runs; "" refused
    } rows[] = {
        // Taken.
        {"top", "top -n 1"},
        {"ps", "ps"},
        {"ps -ef", "ps -ef"},
        {"free -m", "free -m"},
        {"df -h", "df -h"},
        {"df -h /data", "df -h /data"},
        {"du -s /data", "du -s /data"},
        {"du -sh /data/log", "du -sh /data/log"},
        {"du -s -h /home/public", "du -s -h /home/public"},
        {"uname -a", "uname -a"},
        {"cat /proc/uptime", "cat /proc/uptime"},
        {"cat /proc/umap/vo", "cat /proc/umap/vo"},
        {"cat /data/net.ini", "cat /data/net.ini"},
        {"cat /data/log/run.log", "cat /data/log/run.log"},
        {"cat /version/version", "cat /version/version"},
        {"cat /tmp/vi0", "cat /tmp/vi0"},
        {"ls", "ls"},
        {"ls -la /data/server_data", "ls -la /data/server_data"},
        {"ls -l /home", "ls -l /home"},
        {"iostat -c", "iostat -c"},
        {"vmstat -s", "vmstat -s"},
        {"netstat -an", "netstat -an"},
        {"netstat -tulpn", "netstat -tulpn"},
        {"ifconfig eth0", "ifconfig eth0"},
        {"route -n", "route -n"},
        {"  dmesg  ", "dmesg"},
        // cat: one box file, nothing of the system, no standard input.
        {"cat", ""},
        {"cat /etc/shadow", ""},
        {"cat /proc/self/environ", ""},
        {"cat /proc/1/environ", ""},
        {"cat /dev/zero", ""},
        {"cat /dev/urandom", ""},
        {"cat /sys/class/net/eth0/address", ""},
        {"cat -", ""},
        {"cat /data/net.ini /etc/passwd", ""},
        {"cat /data/../etc/shadow", ""},
        {"cat /data/./net.ini", ""},
        {"cat //etc/shadow", ""},
        {"cat data/net.ini", ""},
        {"cat /datax/net.ini", ""},
        {"cat -n /data/net.ini", ""},
        // Programs that would not end or would list everything.
        {"netstat -c", ""},
        {"netstat -anc", ""},
        {"netstat --continuous", ""},
        {"du -a /", ""},
        {"du /data", ""},
        {"du -s /", ""},
        {"du -s", ""},
        {"du -s /data /home", ""},
        {"du -s /proc/umap", ""},
        {"free -s 1", ""},
        {"vmstat -n 1", ""},
        {"top -d 1", ""},
        {"dmesg -w", ""},
        {"ls -R /", ""},
        {"ls /", ""},
        {"ls /etc", ""},
        {"ls /dev", ""},
        {"ls -l /data /etc", ""},
        {"ls /data -l", ""},
        {"df /dev/sda1", ""},
        {"ps -o pid=", ""},
        {"ifconfig eth0 down", ""},
        {"uname --help", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(box::ShellCommandFor(row.cmd), row.line) << row.cmd;
}

TEST_F(DiagShellTest, ALinkInABoxFolderDoesNotLeadOutOfIt) {
    box::MakeBoxDirs("/data");
    box::MakeBoxDirs("/etc");
    root_.WriteFile("/etc/shadow", "root:x\n");
    root_.WriteFile("/data/real.ini", "k=1\n");
    ASSERT_EQ(symlink(root_.Host("/etc/shadow").c_str(), root_.Host("/data/shadow").c_str()), 0);
    ASSERT_EQ(symlink(root_.Host("/etc").c_str(), root_.Host("/data/etc").c_str()), 0);
    ASSERT_EQ(symlink(root_.Host("/data/real.ini").c_str(), root_.Host("/data/alias.ini").c_str()), 0);
    EXPECT_EQ(box::ShellCommandFor("cat /data/shadow"), "");
    EXPECT_EQ(box::ShellCommandFor("cat /data/etc/shadow"), "");
    EXPECT_EQ(box::ShellCommandFor("ls /data/etc"), "");
    EXPECT_EQ(box::ShellCommandFor("du -s /data/etc"), "");
    EXPECT_EQ(box::ShellCommandFor("cat /data/alias.ini"), "cat /data/alias.ini");
}

TEST_F(DiagShellTest, EveryRunIsHeldToItsTimeAndOutput) {
    const std::string endless(3 * box::kMaxDiagnosticOutput, 'x');
    box::SetCommandOutput("netstat -an", endless, 0, box::kRunsForever);
    box::SetCommandOutput("ls -l /data", "a\nb\n", 0, box::kDiagnosticSeconds + 50);
    box::SetCommandOutput("df -h", "rootfs 16M\n", 0, 1);
    std::string out;
    EXPECT_EQ(box::RunDiagnosticCommand("netstat -an", &out), box::kCommandStopped);
    EXPECT_EQ(out, endless.substr(0, box::kMaxDiagnosticOutput));
    EXPECT_EQ(box::RunDiagnosticCommand("ls -l /data", &out), box::kCommandStopped);
    EXPECT_EQ(out, "a\nb\n");
    EXPECT_EQ(box::RunDiagnosticCommand("df -h", &out), 0);
    EXPECT_EQ(out, "rootfs 16M\n");
    // A box file read whole is cut as well.
    root_.WriteFile("/data/big.log", endless);
    EXPECT_EQ(box::RunDiagnosticCommand("cat /data/big.log", &out), box::kCommandStopped);
    EXPECT_EQ(out.size(), box::kMaxDiagnosticOutput);
    const std::vector<std::string> ran = {"netstat -an", "ls -l /data", "df -h", "cat /data/big.log"};
    EXPECT_EQ(box::ReadCommandJournal(), ran);
    box::ClearCommandOutputs();
}

}  // namespace
