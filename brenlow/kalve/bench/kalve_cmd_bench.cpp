// Command latency of the KALVe dialect: a 33-window SetWindows that keeps
// every stream, put on the command queue as the front end does, handled by
// the command receiver, and followed by a GetWindows whose reply arrives by
// UDP on loopback. Prints p50, p99 and max of queue -> handler -> reply,
// beside the same road with a trivial handler measured in the same run, and
// the handler alone. Never fails on a number. Run it inside tools/netns-exec.sh (it joins multicast
// groups and uses loopback only), from a release build for real figures.

#include <fcntl.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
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
#include <utility>
#include <vector>

#include "box_root.h"
#include "kalve/commandmap_kalve.h"
#include "command_queue.h"
#include "command_receiver.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "interface_names.h"
#include "shell/recv_message.h"
#include "singleton.h"
#include "testing/udp_peer.h"
#include "udp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

void Queue(int id, int port, const std::string& text) {
    if (PutQueuedCommand(id, "127.0.0.1", port, text.c_str(), text.size()) != 0) perror("msgsnd");
}

struct Spread {
    double p50 = 0, p99 = 0, max = 0;
};

Spread Of(std::vector<double> us) {
    Spread s;
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    s.p50 = us[us.size() / 2];
    s.p99 = us[us.size() * 99 / 100];
    s.max = us.back();
    return s;
}

// How long a thread has been runnable but waiting for a CPU, in
// nanoseconds, as the scheduler counts it; -1 where the kernel keeps no count.
class RunQueueWait {
public:
    explicit RunQueueWait(pid_t tid) {
        // The kernel's own count of this process, not a file of the box.
        std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~RunQueueWait() {
        if (fd_ >= 0) close(fd_);
    }
    RunQueueWait(const RunQueueWait&) = delete;
    RunQueueWait& operator=(const RunQueueWait&) = delete;
    long long Ns() const {
        char buf[128];
        ssize_t n = fd_ < 0 ? -1 : pread(fd_, buf, sizeof(buf) - 1, 0);
        if (n <= 0) return -1;
        buf[n] = '\0';
        unsigned long long run = 0, wait = 0;
        return sscanf(buf, "%llu %llu", &run, &wait) == 2 ? static_cast<long long>(wait) : -1;
    }

private:
    int fd_ = -1;
};

// The rounds of a road over 1 ms, and how much of their time the thread
// that handles the messages and the one that reads the reply spent waiting
// for a CPU: what is left is ours.
struct SlowRounds {
    int count = 0;
    double us = 0, handlerWaitUs = 0, readerWaitUs = 0;
};

// The machine's share of the road: the same two queued messages and the
// same reply, read from a queue of its own by a thread that does nothing
// else (the queue reader, one sendto of the reply's bytes). Whatever this
// road takes is wake-ups, the queue and loopback, not the dispatcher.
class TrivialRoad {
public:
    explicit TrivialRoad(const std::string& reply) : reply_(reply) {
        queue_ = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        socket_.CreateUDPClient(nullptr, 0, false, false);
        thread_ = std::thread([this] { Run(); });
        while (tid_ == 0) std::this_thread::yield();
    }
    ~TrivialRoad() {
        msgctl(queue_, IPC_RMID, nullptr);
        thread_.join();
        socket_.CloseUDPSocket();
    }
    int queue() const { return queue_; }
    pid_t tid() const { return tid_; }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "trivial-recv");
        tid_ = gettid();
        CommandQueueReader reader;
        for (;;) {
            CommandQueueReader::Result got = reader.Next(queue_);
            if (got == CommandQueueReader::kFailed) return;
            if (got != CommandQueueReader::kMessage) continue;
            // Only the query is answered, as the dispatcher answers it.
            if (strncmp(reader.text(), "{GetWindows", 11) != 0) continue;
            char ip[kMainMsgIpSize];
            reader.CopySender(ip, sizeof(ip));
            socket_.SendTo(ip, static_cast<unsigned>(reader.port()), reply_.data(), static_cast<long>(reply_.size()));
        }
    }

    std::string reply_;
    int queue_ = -1;
    UDPSocket socket_;
    std::atomic<pid_t> tid_{0};
    std::thread thread_;
};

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
    std::atomic<pid_t> receiverTid{0};
    std::thread receiver([&receiverTid] {
        pthread_setname_np(pthread_self(), "kalve-recv");
        receiverTid = gettid();
        recvMessageProc(nullptr);
    });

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
    TrivialRoad trivial(reply);

    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) load[0] = -1;

    RunQueueWait reader(gettid()), dispatcherWait(receiverTid), trivialWait(trivial.tid());

    // One round of a road: both messages queued, then the reply awaited.
    auto road = [&](int id, int i, const char* name, const RunQueueWait& handler, std::vector<double>* us,
                    SlowRounds* slow) {
        long long h0 = handler.Ns(), r0 = reader.Ns();
        auto t0 = Clock::now();
        Queue(id, port, layout);
        Queue(id, port, "{GetWindows;-1}");
        if (!replies.Recv(&reply, 2000)) {
            fprintf(stderr, "%s: reply %d lost\n", name, i);
            return;
        }
        double took = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        us->push_back(took);
        if (took <= 1000) return;
        double hw = (handler.Ns() - h0) / 1000.0, rw = (reader.Ns() - r0) / 1000.0;
        ++slow->count;
        slow->us += took;
        slow->handlerWaitUs += hw;
        slow->readerWaitUs += rw;
        if (took > 5000)
            fprintf(stderr, "%s: round %d took %.0f us, waiting for a CPU: handling thread %.0f us, reader %.0f us\n",
                    name, i, took, hw, rw);
    };
    // Round by round in turn, so that both roads meet the same load.
    std::vector<double> us, bare;
    SlowRounds slowOurs, slowBare;
    for (int i = 0; i < rounds; ++i) {
        road(queue, i, "dispatcher", dispatcherWait, &us, &slowOurs);
        road(trivial.queue(), i, "trivial", trivialWait, &bare, &slowBare);
    }
    Spread ours = Of(us), floor = Of(bare);
    printf("load average at the start: %.2f\n", load[0]);
    if (!us.empty())
        printf("33-window SetWindows (all kept) + GetWindows reply, %zu rounds: p50 %.1f us, p99 %.1f us, max %.1f us\n",
               us.size(), ours.p50, ours.p99, ours.max);
    if (!bare.empty()) {
        printf("same road, trivial handler (peer), %zu rounds:      p50 %.1f us, p99 %.1f us, max %.1f us\n",
               bare.size(), floor.p50, floor.p99, floor.max);
        printf("dispatcher road / trivial road: p50 %.2f, p99 %.2f, max %.2f\n", ours.p50 / floor.p50,
               ours.p99 / floor.p99, ours.max / floor.max);
    }
    for (const auto& [name, slow] : {std::pair<const char*, SlowRounds>{"dispatcher", slowOurs}, {"trivial", slowBare}})
        if (slow.count > 0)
            printf("%s road, %d rounds over 1 ms (%.0f us): waiting for a CPU, handling thread %.0f us, reader %.0f us "
                   "(%.0f %%)\n",
                   name, slow.count, slow.us, slow.handlerWaitUs, slow.readerWaitUs,
                   100.0 * (slow.handlerWaitUs + slow.readerWaitUs) / slow.us);

    // The handler alone, on this thread, once the receiver has gone quiet.
    KALVe codec;
    std::vector<std::string> items = codec.GetKALVeItems(layout);
    std::vector<double> handler;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        kalve->ProcessCmd(items[0], items);
        handler.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Spread alone = Of(handler);
    printf("SetWindowsHandler alone: p50 %.1f us, p99 %.1f us, max %.1f us\n", alone.p50, alone.p99, alone.max);
    if (!us.empty())
        printf("whole road / handler alone: p50 %.2f, p99 %.2f (target: p99 under 1000 us, max under 5000 us)\n",
               ours.p50 / alone.p50, ours.p99 / alone.p99);

    g_shell.l_recvrunning = false;
    msgctl(queue, IPC_RMID, nullptr);
    receiver.join();
    // Nothing of the run stays behind.
    if (chdir("/") != 0) perror("chdir");
    std::error_code ignored;
    std::filesystem::remove_all(tmpl, ignored);
    return 0;
}
