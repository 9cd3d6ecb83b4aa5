// Two processor boxes side by side on one host, each started by
// tools/box-run.sh: box 2 on 127.0.0.2 and box 3 on 127.0.0.3, each with its
// own root, front end and IPC namespace. Each answers the commands sent to
// its own front end, both are heard on the status group, and each keeps its
// command queue and clock-state segment to itself.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame_clock.h"
#include "test_dirs.h"
#include "testing/program_process.h"
#include "testing/run_tool.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace {

const char kBoard[] = "{\"board\":\"KTPB2301fd_100_V3\"}\n";
const char kProcVersion[] = "Linux version 3.18.20 (b@h) (gcc version 4.9.4 (Vendor_v500_20180120) ) #1 SMP\n";
constexpr unsigned kCommandPort = 41234;
const char kStatusGroup[] = "224.168.1.0";
constexpr unsigned kStatusPort = 19999;

using tools_testing::BuildDir;
using tools_testing::SourceDir;

std::string Link(const std::string& path) {
    char target[256];
    ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// The process started from `parent` whose name is `comm`, or -1.
pid_t ChildNamed(pid_t parent, const std::string& comm) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t pid = 0;
    while (children >> pid) {
        std::ifstream name("/proc/" + std::to_string(pid) + "/comm");
        std::string text;
        std::getline(name, text);
        if (text == comm) return pid;
    }
    return -1;
}

// The keys of one kind of IPC object ("msg" or "shm") in the IPC namespace
// of process `pid`, read from inside that namespace.
std::set<long> KeysIn(pid_t pid, const std::string& kind) {
    std::set<long> keys;
    std::string command = "nsenter --ipc=/proc/" + std::to_string(pid) + "/ns/ipc cat /proc/sysvipc/" + kind;
    std::istringstream lines(box::testing::RunShell(command, 0, box::testing::ToolStderr::kPassed).output);
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {
            header = false;
            continue;
        }
        long key = 0;
        if (sscanf(line.c_str(), "%ld", &key) == 1) keys.insert(key);
    }
    return keys;
}

// One box: brenlow run by the box script under a root of its own.
class Box {
public:
    explicit Box(int number) : number_(number), address_("127.0.0." + std::to_string(number)) {
        root_.WriteFile("/version/hardware_info", kBoard);
        root_.WriteFile("/proc/version", kProcVersion);
        root_.WriteFile("/dev/watchdog", "");
        process_.reset(new box::testing::ProgramProcess(
            SourceDir() + "/box-run.sh", root_.path(),
            {"--build", BuildDir(), std::to_string(number), root_.path(), BuildDir() + "/brenlow/brenlow", "d"}));
    }
    ~Box() {
        // The script ends brenlow and the front end on SIGTERM.
        if (process_->started()) process_->StopWith(SIGTERM, 30000);
    }

    const std::string& address() const { return address_; }
    const box::testing::TempRoot& root() const { return root_; }
    box::testing::ProgramProcess& process() { return *process_; }
    key_t QueueKey() const { return ftok(root_.path().c_str(), 'a'); }

    void Send(box::testing::UdpPeer& peer, const std::string& command) {
        peer.SendTo(address_.c_str(), kCommandPort, command);
    }

    // Sends `command` to the box's front end from `peer` until the box
    // answers with `expect` (or, with `prefix`, with an answer that begins
    // so) from its own address, repeating it while the box starts up. The
    // last answer is left in `reply`.
    // `before` goes ahead of each try.
    bool Ask(box::testing::UdpPeer& peer, const std::string& command, const std::string& expect, std::string* reply,
             bool prefix = false, const std::string& before = "", int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!before.empty()) Send(peer, before);
            Send(peer, command);
            sockaddr_in from{};
            std::string got;
            while (peer.Recv(&got, &from, 1000)) {
                char text[INET_ADDRSTRLEN] = "";
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
                *reply = got + " from " + text;
                // Late answers of the other box to earlier tries are not this box's.
                if (address_ != text) continue;
                if (got == expect || (prefix && got.compare(0, expect.size(), expect) == 0)) return true;
            }
        }
        return false;
    }

private:
    int number_;
    std::string address_;
    box::testing::TempRoot root_;
    std::unique_ptr<box::testing::ProgramProcess> process_;
};

TEST(TwoBoxes, EachAnswersItsOwnFrontEndBothReachTheGroupAndNeitherSharesIpc) {
    const std::string ownIpc = Link("/proc/self/ns/ipc");
    const std::string layout2 = "{SetWindows;1;left,rtsp://127.0.0.1:9/a,0,0,960,540}";
    const std::string layout3 = "{SetWindows;1;right,rtsp://127.0.0.1:9/b,960,0,960,540}";

    box::testing::UdpPeer status(kStatusGroup, kStatusPort);
    ASSERT_TRUE(status.bound());
    ASSERT_TRUE(status.joined());
    // On a host of boxes 127.0.0.1 means "this box" to each of them; the
    // controlling computer has an address of its own.
    box::testing::UdpPeer console("127.0.0.254", 0);
    ASSERT_TRUE(console.bound());

    Box two(2);
    Box three(3);
    ASSERT_TRUE(two.process().started());
    ASSERT_TRUE(three.process().started());

    // Both boxes come up, join wall 1 and answer for it through their own
    // front ends.
    const std::string wall = "{SetVideoWall;1;1920,1080;0,0,1920,1080}";
    std::string reply;
    ASSERT_TRUE(two.Ask(console, "{GetWindows;1}", "{GetWindows", &reply, true, wall)) << reply << two.process().output();
    ASSERT_TRUE(three.Ask(console, "{GetWindows;1}", "{GetWindows", &reply, true, wall))
        << reply << three.process().output();

    // Each box takes a layout of its own, and answers {GetWindows} with
    // that layout, from its own address.
    two.Send(console, layout2);
    three.Send(console, layout3);
    EXPECT_TRUE(two.Ask(console, "{GetWindows;1}", "{GetWindows" + layout2.substr(11), &reply)) << reply;
    EXPECT_TRUE(three.Ask(console, "{GetWindows;1}", "{GetWindows" + layout3.substr(11), &reply)) << reply;

    // The status multicast of both boxes reaches one listener of the group,
    // each from its box's address.
    std::set<std::string> heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (heard.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        box::testing::UdpPeer::Datagram d;
        if (status.Recv(&d, 1000)) heard.insert(d.from);
    }
    EXPECT_EQ(heard, (std::set<std::string>{"127.0.0.2", "127.0.0.3"}));

    // Each brenlow lives in an IPC namespace of its own, apart from this
    // test's and the other box's, and holds there its own queue and the
    // clock-state segment; nothing of either is in this test's namespace.
    const pid_t brenlow2 = ChildNamed(two.process().pid(), "brenlow");
    const pid_t brenlow3 = ChildNamed(three.process().pid(), "brenlow");
    ASSERT_GT(brenlow2, 0);
    ASSERT_GT(brenlow3, 0);
    const std::string ipc2 = Link("/proc/" + std::to_string(brenlow2) + "/ns/ipc");
    const std::string ipc3 = Link("/proc/" + std::to_string(brenlow3) + "/ns/ipc");
    EXPECT_NE(ipc2, ownIpc);
    EXPECT_NE(ipc3, ownIpc);
    EXPECT_NE(ipc2, ipc3);

    EXPECT_EQ(KeysIn(brenlow2, "msg"), (std::set<long>{two.QueueKey()}));
    EXPECT_EQ(KeysIn(brenlow3, "msg"), (std::set<long>{three.QueueKey()}));
    EXPECT_EQ(KeysIn(brenlow2, "shm"), (std::set<long>{kClockStateKey}));
    EXPECT_EQ(KeysIn(brenlow3, "shm"), (std::set<long>{kClockStateKey}));
    EXPECT_LT(msgget(two.QueueKey(), 0), 0);
    EXPECT_LT(msgget(three.QueueKey(), 0), 0);
    EXPECT_LT(shmget(kClockStateKey, 0, 0), 0);
}

}  // namespace
