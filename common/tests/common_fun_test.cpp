#include "common_fun.h"

#include "box_root.h"
#include "command_queue.h"
#include "command_receiver.h"
#include "command_runner.h"
#include "testing/skip_unless.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <csignal>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using box::testing::BoxTest;
using Pieces = std::vector<std::string>;

TEST(SplitStringTest, Cases) {
    struct Case {
        std::string s, sep;
        Pieces want;
    };
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {"a,", ",", {"a"}},
        {",", ",", {""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"aaa", "aa", {"", "a"}},
        {"x\r\ny\r\n", "\r\n", {"x", "y"}},
        {"192.168.1.50@9000", "@", {"192.168.1.50", "9000"}},
        // An empty separator cannot split; it must not hang either.
        {"abc", "", {"abc"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.s + "' at '" + c.sep + "'");
        Pieces got;
        SplitString(c.s, got, c.sep);
        EXPECT_EQ(got, c.want);
    }
}

TEST(SplitStringTest, AppendsBehindWhatTheListHolds) {
    Pieces v{"keep"};
    SplitString("a;b", v, ";");
    SplitString("c", v, ";");
    EXPECT_EQ(v, (Pieces{"keep", "a", "b", "c"}));
}

TEST(NumberTextTest, Str2int) {
    struct Case {
        const char* text;
        int want;
    };
    const Case cases[] = {
        {"", -1},          {"abc", -1},       {" 5", -1},          {"+5", -1},
        {"-", -1},         {"-x", -1},        {"-7x", -7},         {"12abc", 12},
        {"0012", 12},      {"1.5", 1},        {"-1", -1},          {"0", 0},
        {"99999999999", INT_MAX},             {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},              {"1920\n", 1920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(str2int(c.text), c.want);
    }
}

TEST(NumberTextTest, Str2intStreamReading) {
    struct Case {
        const char* text;
        int want;
    };
    const Case cases[] = {
        {"", 0},           {"abc", 0},        {" 5", 5},           {"\t\n 42x", 42},
        {"+5", 5},         {"-", 0},          {"-x", 0},           {"- 5", 0},
        {"-7x", -7},       {"0012", 12},      {"1.5", 1},          {"COM3", 0},
        {"99999999999", INT_MAX},             {"-99999999999", INT_MIN},
        {"   -2147483648", INT_MIN},          {"123456789012345678901234567890", INT_MAX},
        {"2147483648", INT_MAX},              {"-2147483649", INT_MIN},
        {"-000000000000002147483648", INT_MIN},
        {"\v\f\r9", 9},       {"+", 0},          {"-0", 0},           {"--5", 0},
        {"+-5", 0},        {"0x1A", 0},       {"5 6", 5},          {"-123456789012345678901234567890", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(str2int(c.text, IntLead::kStream), c.want);
    }
}

TEST(NumberTextTest, NetlinkGroupMask) {
    const unsigned cases[][2] = {{0, 0}, {1, 1}, {5, 16}, {32, 0x80000000u}, {33, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) EXPECT_EQ(netlink_group_mask(c[0]), c[1]) << "group " << c[0];
}

TEST(NumberTextTest, Strtol) {
    struct Case {
        const char* text;
        int base;
        int want;
    };
    const Case cases[] = {
        {"0x969696", 16, 0x969696}, {"969696", 16, 0x969696}, {"ff", 16, 255},       {"FF", 16, 255},
        {"", 16, 0},                {"zz", 16, 0},            {"12ab", 10, 12},      {" -42", 10, -42},
        {"ffffffff", 16, INT_MAX},  {"-99999999999", 10, INT_MIN}, {"017", 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' base " + std::to_string(c.base));
        EXPECT_EQ(strtol_(c.text, c.base), c.want);
    }
}

using FileTest = BoxTest;

TEST_F(FileTest, ReadSthFile) {
    EXPECT_EQ(ReadSthFile("/data/missing", false), "null");
    EXPECT_EQ(ReadSthFile("/data/missing", true), "null");

    struct Case {
        std::string content, plain, simplified;
    };
    const Case cases[] = {
        {"", "", ""},
        {"abc", "abc", "abc"},
        {"abc\n", "abc\n", "abc"},
        {"abc\n\n", "abc\n\n", "abc\n"},
        {"abc\r\n", "abc\r\n", "abc\r"},
        {std::string("a\0b\n", 4), std::string("a\0b\n", 4), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(root_.WriteFile("/data/node_name", c.content));
        EXPECT_EQ(ReadSthFile("/data/node_name", false), c.plain);
        EXPECT_EQ(ReadSthFile("/data/node_name", true), c.simplified);
    }
}

TEST_F(FileTest, WriteSthFileReplacesContentWithOneLineFeed) {
    ASSERT_TRUE(root_.WriteFile("/data/x.txt", "a much longer earlier content\n"));
    EXPECT_TRUE(WriteSthFile("/data/x.txt", "x"));
    EXPECT_EQ(root_.ReadFile("/data/x.txt"), "x\n");
    EXPECT_TRUE(WriteSthFile("/data/x.txt", std::string("y")));
    EXPECT_EQ(root_.ReadFile("/data/x.txt"), "y\n");
    EXPECT_TRUE(WriteSthFile("/data/x.txt", static_cast<const char*>(nullptr)));
    EXPECT_TRUE(root_.Exists("/data/x.txt"));
    EXPECT_EQ(root_.ReadFile("/data/x.txt"), "");
    // The folder is not made for the caller.
    EXPECT_FALSE(WriteSthFile("/nodir/x.txt", "x"));
    EXPECT_FALSE(root_.Exists("/nodir"));
}

// A writer killed at any moment of a write leaves a file that reads as one
// of the versions it wrote, never an empty or a cut one: the stores the box
// starts from (wall, layout, polling) are written this way.
TEST_F(FileTest, AWriterKilledMidWriteLeavesAWholeFile) {
    const std::string a(300 * 1024, 'a');
    const std::string b(200 * 1024, 'b');
    ASSERT_EQ(box::MakeBoxDirs("/data"), 0);
    ASSERT_TRUE(WriteSthFile("/data/wall.kalve", a));
    for (int kill_ = 0; kill_ < 20; ++kill_) {
        SCOPED_TRACE("kill " + std::to_string(kill_));
        ASSERT_TRUE(root_.WriteFile("/data/started", ""));
        ASSERT_EQ(unlink(root_.Host("/data/started").c_str()), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Nothing but writes until the kill comes.
            int fd = open(root_.Host("/data/started").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
            for (unsigned n = 0;; ++n) WriteSthFile("/data/wall.kalve", n % 2 ? a : b);
        }
        // Killed once it is writing, at a different point of its loop each
        // time.
        for (int waited = 0; waited < 30000 && !root_.Exists("/data/started"); waited += 1) usleep(1000);
        usleep(static_cast<useconds_t>(1000 + 1700 * kill_));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string left = root_.ReadFile("/data/wall.kalve");
        ASSERT_TRUE(left == a + "\n" || left == b + "\n") << left.size() << " bytes left";
    }
    // A temporary file the killed writer left is no obstacle to the next
    // write.
    EXPECT_TRUE(WriteSthFile("/data/wall.kalve", std::string("{SetVideoWall;1}")));
    EXPECT_EQ(root_.ReadFile("/data/wall.kalve"), "{SetVideoWall;1}\n");
}

TEST_F(FileTest, ReadHardwareInfo) {
    struct Case {
        const char* name;
        std::string content;  // empty: no file
        std::string want;
    };
    const Case cases[] = {
        {"json", "{\"board\":\"X1\"}\n", "X1"},
        {"blank after colon", "{ \"ver\": \"2\", \"board\": \"KTPB2301fd_100_V3\", \"x\":1}", "KTPB2301fd_100_V3"},
        {"no board member", "{\"model\":\"X1\"}\n", "{\"model\":\"X1\"}"},
        {"no quote after key", "{\"board\":12}", "{\"board\":12}"},
        {"value never closed", "{\"board\":\"X1", "X1"},
        {"missing", "", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(root_.Host("/version/hardware_info"));
        if (!c.content.empty()) {
            ASSERT_TRUE(root_.WriteFile("/version/hardware_info", c.content));
        }
        std::string hw = "old";
        ReadHardwareInfo(hw, false);
        EXPECT_EQ(hw, c.want);
    }

    ASSERT_TRUE(root_.WriteFile("/media/version/hardware_info", "{\"board\":\"FPGA\"}"));
    std::string hw;
    ReadHardwareInfo(hw, true);
    EXPECT_EQ(hw, "FPGA");
}

TEST_F(FileTest, GetFilesListsRegularFilesOnly) {
    ASSERT_TRUE(root_.WriteFile("/data/server_data/a", "1"));
    ASSERT_TRUE(root_.WriteFile("/data/server_data/b", "2"));
    ASSERT_TRUE(root_.WriteFile("/data/server_data/c/inner", "3"));
    std::filesystem::create_symlink(root_.Host("/data/server_data/a"), root_.Host("/data/server_data/link"));
    Pieces files = getFiles("/data/server_data");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Pieces{"a", "b"}));
}

TEST_F(FileTest, GetFilesOnMissingFolderIsEmptyAndTheProcessGoesOn) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(getFiles("/data/none").empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Open dir error...: "), std::string::npos);
}

TEST_F(FileTest, ExecutableFolder) {
    EXPECT_EQ(GetExePath(), "");  // no /proc/self/exe under this root
    ASSERT_EQ(box::MakeBoxDirs("/proc/self"), 0);
    std::filesystem::create_symlink("/home/app/prog", root_.Host("/proc/self/exe"));
    EXPECT_EQ(GetExePath(), "/home/app/");
    std::filesystem::remove(root_.Host("/proc/self/exe"));
    std::filesystem::create_symlink(std::string(1100, 'p'), root_.Host("/proc/self/exe"));
    EXPECT_EQ(GetExePath(), "");  // too long for the buffer
}

// The cache lives as long as the process, so this runs in a child of its own.
TEST_F(FileTest, CurrentDirFallsBackUntilFoundThenKeepsIt) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    fflush(stdout);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        if (CurrentDir() != cwd) _exit(10);  // not found: working folder, not cached
        box::MakeBoxDirs("/proc/self");
        std::filesystem::create_symlink("/home/app/prog", root_.Host("/proc/self/exe"));
        if (CurrentDir() != "/home/app/") _exit(11);
        std::filesystem::remove(root_.Host("/proc/self/exe"));
        if (CurrentDir() != "/home/app/") _exit(12);  // kept
        _exit(0);
    }
    close(pipeFds[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof(buf))) > 0;) said.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(said.rfind("[CurrentDir]-", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.find(": ") + 2), "get_exe_path error");
}

using ShellTest = BoxTest;

TEST_F(ShellTest, OutputWithoutOneFinalLineFeedAndNothingRuns) {
    std::string out = "stale";
    EXPECT_EQ(LinuxShell("true", out), 0);
    EXPECT_EQ(out, "");

    box::SetCommandOutput("printf", "a\nb\n");
    EXPECT_EQ(LinuxShell("printf 'a\\nb\\n'", out), 3);
    EXPECT_EQ(out, "a\nb");

    box::SetCommandOutput("cat /proc/uptime", "12.5 3.1\n\n");
    EXPECT_EQ(LinuxShell("cat /proc/uptime", out), 9);
    EXPECT_EQ(out, "12.5 3.1\n");

    EXPECT_EQ(LinuxShell("touch " + root_.Host("/ran"), out), 0);
    EXPECT_FALSE(root_.Exists("/ran"));
    EXPECT_EQ(box::ReadCommandJournal(),
              (Pieces{"true", "printf 'a\\nb\\n'", "cat /proc/uptime", "touch " + root_.Host("/ran")}));
}

TEST_F(ShellTest, TrailingRedirectLandsInTheFileUnderTheRoot) {
    std::string out = "stale";
    box::SetCommandOutput("ethtool", "Speed: 1000Mb/s\n");
    EXPECT_EQ(LinuxShell("ethtool eth0 > /tmp/cmd.tmp", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(root_.ReadFile("/tmp/cmd.tmp"), "Speed: 1000Mb/s\n");
    EXPECT_EQ(ReadSthFile("/tmp/cmd.tmp", true), "Speed: 1000Mb/s");

    box::SetCommandOutput("cat /proc/cpuinfo", "4\n");
    LinuxShell("cat /proc/cpuinfo  | grep processor | wc -l >> /tmp/cmd.tmp 2>&1\n", out);
    EXPECT_EQ(root_.ReadFile("/tmp/cmd.tmp"), "Speed: 1000Mb/s\n4\n");

    struct Case {
        const char* cmd;
        bool redirected;
    };
    const Case cases[] = {
        {"echo -e \"a > b\"", false},       // quoted '>'
        {"himm 0x1 2>/tmp/err.tmp", false},  // another stream
        {"ls > /tmp/cmd.tmp | wc", false},   // not at the end
        {"echo 'x' 1> /tmp/one.tmp", true},
        {"echo \"\\\"q\\\"\" >/tmp/q.tmp", true},
        {"ls > /tmp/../../escape.tmp", false},  // would leave the root
        {"ls > local.tmp", false},               // not a box path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        box::SetCommandOutput(c.cmd, "OUT\n");
        LinuxShell(c.cmd, out);
        EXPECT_EQ(out, c.redirected ? "" : "OUT");
    }
    EXPECT_EQ(root_.ReadFile("/tmp/one.tmp"), "OUT\n");
    EXPECT_EQ(root_.ReadFile("/tmp/q.tmp"), "OUT\n");
    EXPECT_FALSE(root_.Exists("/tmp/err.tmp"));
    EXPECT_FALSE(std::filesystem::exists(root_.Host("/../escape.tmp")));
    EXPECT_FALSE(std::filesystem::exists("local.tmp"));
}

void* CountUp(void* arg) {
    static_cast<std::atomic<int>*>(arg)->fetch_add(1);
    return arg;
}

TEST(ThreadTest, PolicyAndPriorityDoNotStopTheThread) {
    struct Case {
        int policy;
        unsigned priority;
    };
    const Case cases[] = {{SCHED_FIFO, 0}, {SCHED_RR, 99}, {SCHED_FIFO, 99}, {SCHED_OTHER, 0}};
    int creatorPolicy = 0;
    sched_param creatorParam{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &creatorPolicy, &creatorParam), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        std::atomic<int> count{0};
        pthread_t t = CreateThread(CountUp, c.priority, c.policy, false, &count);
        ASSERT_NE(t, 0u);
        void* result = nullptr;
        ASSERT_EQ(pthread_join(t, &result), 0);  // joinable when not detached
        EXPECT_EQ(result, &count);
        EXPECT_EQ(count.load(), 1);
    }

    // Detached: cannot be joined, but runs.
    struct Probe {
        std::atomic<int> done{0};
        int policy = -1;
    };
    static Probe probe;
    pthread_t t = CreateThread(
        [](void*) -> void* {
            sched_param p{};
            pthread_getschedparam(pthread_self(), &probe.policy, &p);
            probe.done = 1;
            return nullptr;
        },
        80, SCHED_FIFO, true, nullptr);
    ASSERT_NE(t, 0u);
    for (int i = 0; i < 2000 && probe.done.load() == 0; ++i) usleep(1000);
    EXPECT_EQ(probe.done.load(), 1);
    EXPECT_EQ(probe.policy, creatorPolicy);  // inherited, not the one asked for
    EXPECT_EQ(CreateThread(nullptr, 0, 0, true, nullptr), 0u);
}

using MessageQueueTest = BoxTest;

TEST_F(MessageQueueTest, SameKeySameQueueAndDeleteMakesAFreshOne) {
    ASSERT_EQ(box::MakeBoxDirs("/q"), 0);
    int id = CreateMessageQueue("/q");
    ASSERT_GE(id, 0);  // the first queue of a namespace may well be 0
    EXPECT_EQ(CreateMessageQueue("/q"), id);

    struct {
        long type;
        char text[16];
    } msg{1, "hello"};
    ASSERT_EQ(msgsnd(id, &msg, sizeof(msg.text), 0), 0);

    // Raising the limit needs the privilege to raise resource limits, which
    // even root may lack in a container: the result must tell the truth.
    testing::internal::CaptureStdout();
    bool raised = SetMessageQueue(id);
    std::string said = testing::internal::GetCapturedStdout();
    msqid_ds limits{};
    ASSERT_EQ(msgctl(id, IPC_STAT, &limits), 0);
    EXPECT_EQ(raised, limits.msg_qbytes == 5242880u);
    EXPECT_EQ(said, raised ? "" : "msg set info error: " + std::string(strerror(EPERM)) + "\n");

    testing::internal::CaptureStdout();
    GetMessageQueueStatus(id);
    std::string status = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status.rfind("\ncurrent number of bytes on queue is 16\n", 0), 0u) << status;
    EXPECT_NE(status.find("number of messages in queue is 1\n"), std::string::npos);
    EXPECT_NE(status.find("pid of last msgsnd is " + std::to_string(getpid()) + "\n"), std::string::npos);
    EXPECT_NE(status.find("last msgsnd time is "), std::string::npos);
    EXPECT_NE(status.find("msg uid is " + std::to_string(geteuid()) + "\n"), std::string::npos);

    EXPECT_TRUE(DeleteMessageQueue(id));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DeleteMessageQueue(id));
    EXPECT_FALSE(SetMessageQueue(id));
    std::string errors = testing::internal::GetCapturedStdout();
    EXPECT_NE(errors.find("msgctl(IPC_RMID) failed\n"), std::string::npos);
    EXPECT_NE(errors.find("msg get info error: "), std::string::npos);

    int fresh = CreateMessageQueue("/q");
    ASSERT_GE(fresh, 0);
    EXPECT_NE(fresh, id);
    msqid_ds info{};
    ASSERT_EQ(msgctl(fresh, IPC_STAT, &info), 0);
    EXPECT_EQ(info.msg_qnum, 0u);
    EXPECT_EQ(info.msg_perm.mode & 0777, 0777u);
    EXPECT_TRUE(DeleteMessageQueue(fresh));
}

// The reader reuses one buffer: a short message after a long one reads as
// itself, with nothing of the long one behind its text, whether or not the
// sender put the terminating zero on the queue.
TEST_F(MessageQueueTest, ReaderKeepsNothingOfTheMessageBefore) {
    ASSERT_EQ(box::MakeBoxDirs("/q"), 0);
    int id = CreateMessageQueue("/q");
    ASSERT_GE(id, 0);
    const std::string longText(4000, 'L');
    ASSERT_EQ(PutQueuedCommand(id, "10.0.0.200", 1234, longText.data(), longText.size()), 0);
    ASSERT_EQ(PutQueuedCommand(id, "1.2.3.4", 5, "short", 5), 0);
    struct {
        long type;
        int32_t port;
        char ip[kMainMsgIpSize];
        char text[3];
    } bare{kMainMsgType, 6, "9.9.9.9", {'a', 'b', 'c'}};  // no zero after the text
    ASSERT_EQ(msgsnd(id, &bare, sizeof bare - sizeof(long), 0), 0);

    CommandQueueReader reader;
    char ip[32];
    ASSERT_EQ(reader.Next(id), CommandQueueReader::kMessage);
    EXPECT_EQ(std::string(reader.text()), longText);
    ASSERT_EQ(reader.Next(id), CommandQueueReader::kMessage);
    EXPECT_EQ(std::string(reader.text()), "short");
    reader.CopySender(ip, sizeof ip);
    EXPECT_STREQ(ip, "1.2.3.4");
    EXPECT_EQ(reader.port(), 5);
    ASSERT_EQ(reader.Next(id), CommandQueueReader::kMessage);
    EXPECT_EQ(std::string(reader.text()), "abc");
    EXPECT_EQ(reader.port(), 6);
    EXPECT_TRUE(DeleteMessageQueue(id));
}

TEST_F(MessageQueueTest, MissingPathGivesZero) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateMessageQueue("/no/such/path"), 0);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.rfind("[CreateMessageQueue]-", 0), 0u) << said;
    EXPECT_NE(said.find(": ftok create error: " + std::to_string(ENOENT) + "\n"), std::string::npos) << said;
}

// A queue left under the key with narrower permissions by an earlier run is
// replaced. Needs a process without the owner-override privilege.
TEST_F(MessageQueueTest, StaleQueueWithNarrowPermissionsIsReplaced) {
    BOX_SKIP_UNLESS(geteuid() == 0) << "needs root to switch to an ordinary user";
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
        key_t key = ftok(box::HostPath("/").c_str(), 'a');
        int stale = msgget(key, IPC_CREAT | 0600);
        if (stale < 0) _exit(11);
        int id = CreateMessageQueue("/");
        if (id < 0 || id == stale) _exit(12);
        msqid_ds info{};
        if (msgctl(id, IPC_STAT, &info) != 0 || (info.msg_perm.mode & 0777) != 0777) _exit(13);
        msgctl(id, IPC_RMID, nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
