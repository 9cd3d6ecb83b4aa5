// Command latency of the KALVe dialect: a 33-window SetWindows that keeps
// every stream, put on the command queue as the front end does, handled by
// the command receiver, and followed by a GetWindows whose reply arrives by
// UDP on loopback. Prints p50 and p99 of queue -> handler -> reply. Never
// fails on a number. Run it inside tools/netns-exec.sh (it joins multicast
// groups and uses loopback only), from a release build for real figures.

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "box_root.h"
#include "kalve/commandmap_kalve.h"
#include "command_queue.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "interface_names.h"
#include "shell/recv_message.h"
#include "singleton.h"
#include "testing/udp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

void Queue(int id, int port, const std::string& text) {
    if (PutQueuedCommand(id, "127.0.0.1", port, text.c_str(), text.size()) != 0) perror("msgsnd");
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 2000;
    char tmpl[] = "/tmp/kalve_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    box::SetRoot(tmpl);
    if (chdir(tmpl) != 0) return 1;
    EasyloggerInit(ELOG_LVL_WARN);
    box::SetInterfaceName("eth0", "lo");
    g_shell.gMCtrllProtocol = 1;
    g_shell.gVdecChnMax = 16;
    g_shell.gbLowLatency = 1;

    int queue = CreateMessageQueue(".");
    box::testing::UdpPeer replies;
    int port = replies.port();
    std::string reply;

    std::shared_ptr<CommandMap_KALVe> kalve = Singleton<CommandMap_KALVe>::instance();
    g_shell.l_recvrunning = true;
    std::thread receiver([] { recvMessageProc(nullptr); });

    // 33 windows on 16 multicast streams, as a 4 x 4 wall of one box with
    // a row of overlays.
    std::string layout = "{SetWindows;-1";
    for (int i = 0; i < 33; ++i) {
        int x = (i % 8) * 240, y = (i / 8) * 216;
        layout += ";w" + std::to_string(i) + ",udp://224.1.9." + std::to_string(i % 16) + ":5000," +
                  std::to_string(x) + "," + std::to_string(y) + ",240,216";
    }
    layout += "}";
    // The first one opens the streams; every later one keeps them.
    Queue(queue, port, layout);
    Queue(queue, port, "{GetWindows;-1}");
    if (!replies.Recv(&reply, 5000)) fprintf(stderr, "no reply to the first layout\n");

    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        Queue(queue, port, layout);
        Queue(queue, port, "{GetWindows;-1}");
        if (!replies.Recv(&reply, 2000)) {
            fprintf(stderr, "reply %d lost\n", i);
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (us.back() > 5000) fprintf(stderr, "round %d took %.0f us\n", i, us.back());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty())
        printf("33-window SetWindows (all kept) + GetWindows reply, %zu rounds: p50 %.1f us, p99 %.1f us, max %.1f us\n",
               us.size(), us[us.size() / 2], us[us.size() * 99 / 100], us.back());

    // The handler alone, on this thread, once the receiver has gone quiet.
    KALVe codec;
    std::vector<std::string> items = codec.GetKALVeItems(layout);
    std::vector<double> handler;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        kalve->ProcessCmd(items[0], items);
        handler.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(handler.begin(), handler.end());
    printf("SetWindowsHandler alone: p50 %.1f us, p99 %.1f us, max %.1f us\n", handler[handler.size() / 2],
           handler[handler.size() * 99 / 100], handler.back());
    if (!us.empty())
        printf("whole road / handler alone: p50 %.2f, p99 %.2f (target: p99 under 1000 us, max under 5000 us)\n",
               us[us.size() / 2] / handler[handler.size() / 2],
               us[us.size() * 99 / 100] / handler[handler.size() * 99 / 100]);

    g_shell.l_recvrunning = false;
    msgctl(queue, IPC_RMID, nullptr);
    receiver.join();
    // Nothing of the run stays behind.
    if (chdir("/") != 0) perror("chdir");
    std::error_code ignored;
    std::filesystem::remove_all(tmpl, ignored);
    return 0;
}
