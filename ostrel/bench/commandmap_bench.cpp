// Command latency of the encoder's dispatcher: an AudioReadBack (a command
// that stores and answers without rebuilding anything) put on the command
// queue as the front end does, taken by the command receiver, handled and
// answered by UDP on loopback. Beside it, in the same run, the bare road
// the command takes: a thread that takes each message off a System V queue
// and sends one datagram back. Prints p50 and p99 of both; the reference is
// a p99 within twice the bare echo's. Never fails on a number. Run it inside
// tools/netns-exec.sh, from a release build for real figures:
//
//   ostrel_commandmap_bench [rounds] [folder of the box root]
//
// The handler saves the settings file (written whole and synced) on every
// command, so the folder's file system shows in the figures: a root under
// /dev/shm leaves the dispatch alone, one on a disk adds the disk's sync.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "box_root.h"
#include "command_queue.h"
#include "commands/commandmap.h"
#include "common_fun.h"
#include "elog.h"
#include "settings/global.h"
#include "interface_names.h"
#include "shell/recv_message.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "testing/udp_peer.h"
#include "shell/shell_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// Round trips of `rounds` messages on `queue`, each answered to `replies`.
std::vector<double> Measure(int queue, box::testing::UdpPeer& replies, const std::string& text, int rounds) {
    std::vector<double> us;
    std::string reply;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        if (PutQueuedCommand(queue, "127.0.0.1", replies.port(), text.c_str(), text.size()) != 0) perror("msgsnd");
        if (!replies.Recv(&reply, 2000)) {
            fprintf(stderr, "reply %d lost\n", i);
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us;
}

void Print(const char* what, const std::vector<double>& us) {
    if (us.empty()) {
        printf("%s: no replies\n", what);
        return;
    }
    printf("%-44s %5zu rounds: p50 %8.1f us, p99 %8.1f us\n", what, us.size(), us[us.size() / 2],
           us[us.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 2000;
    const std::string parent = argc > 2 ? argv[2] : "/tmp";
    std::string path = parent + "/ostrel_cmd_bench.XXXXXX";
    char* tmpl = &path[0];
    if (mkdtemp(tmpl) == nullptr) return 1;
    printf("box root under %s\n", parent.c_str());
    box::SetRoot(tmpl);
    if (chdir(tmpl) != 0) return 1;
    EasyloggerInit(ELOG_LVL_WARN);
    box::SetInterfaceName("eth0", "lo");
    box::MakeBoxDirs("/data");
    Singleton<SoftwareConfig>::instance()->ReadConfig();
    box::testing::UdpPeer replies;

    // The bare road: queue in, datagram out, on a queue of its own.
    const int echoQueue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    std::atomic<bool> echoing{true};
    std::thread echo([echoQueue, &echoing] {
        std::vector<char> buffer(sizeof(long) + kMainMsgSize + 32);
        const int out = socket(AF_INET, SOCK_DGRAM, 0);
        while (echoing) {
            if (msgrcv(echoQueue, buffer.data(), kMainMsgSize, kMainMsgType, 0) < 0) break;
            const mainmsg_st* msg = reinterpret_cast<const mainmsg_st*>(buffer.data());
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(msg->port));
            inet_pton(AF_INET, msg->ip, &to.sin_addr);
            const char reply[] = "{\"Type\":\"ACK\",\"Function\":\"AudioReadBack\",\"Value\":0}";
            sendto(out, reply, sizeof(reply) - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
        close(out);
    });

    g_shell.l_recvrunning = true;
    std::thread receiver([] { recvMessageProc(nullptr); });
    int queue = -1;
    for (int i = 0; i < 1000 && queue < 0; ++i) {
        queue = msgget(ftok(".", 'a'), 0);
        if (queue < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    const std::string command =
        "{\"Type\":\"Audio\",\"Function\":\"AudioReadBack\",\"Params\":{\"controlled\":[\"127.0.0.1\"]},"
        "\"Value\":{\"rback_enable\":0,\"rback_ip\":\"127.0.0.1\",\"rback_port\":6000,\"reply_time\":500}}";
    // Warm both roads up.
    Measure(echoQueue, replies, command, 50);
    Measure(queue, replies, command, 50);
    const std::vector<double> bare = Measure(echoQueue, replies, command, rounds);
    const std::vector<double> dispatched = Measure(queue, replies, command, rounds);
    Print("bare queue -> UDP echo", bare);
    Print("AudioReadBack: queue -> handler -> ACK", dispatched);
    if (!bare.empty() && !dispatched.empty())
        printf("p99 ratio %.2f (reference: within 2.00)\n", dispatched[dispatched.size() * 99 / 100] /
                                                                 bare[bare.size() * 99 / 100]);

    echoing = false;
    msgctl(echoQueue, IPC_RMID, nullptr);
    echo.join();
    StopCommandReceiver();
    receiver.join();
    // Nothing of the run stays behind.
    if (chdir("/") != 0) perror("chdir");
    std::error_code ignored;
    std::filesystem::remove_all(tmpl, ignored);
    return 0;
}
