// The seat in the built program: brenlow in KVM mode under a root of its
// own brings a 1 x 2 seat up (this box 127.0.0.1 and a peer box .2, input
// boxes .4 and .5), with an extender output and the extender server, and
// stops cleanly.

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/brenlow_process_harness.h"
#include "testing/program_process.h"
#include "testing/pty_line.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"

namespace {

using box::testing::UdpPeer;

std::string Crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// A plain-text shell on port 24 that prompts "login" and keeps every byte.
class Shell {
public:
    explicit Shell(const char* ip) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(24);
        inet_pton(AF_INET, ip, &a.sin_addr);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
        thread_ = std::thread([this] {
            int c = -1;
            while (!stop_) {
                pollfd p[2] = {{fd_, POLLIN, 0}, {c, POLLIN, 0}};
                if (poll(p, c >= 0 ? 2 : 1, 50) <= 0) continue;
                if (p[0].revents & POLLIN) {
                    c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0) send(c, "login: ", 7, MSG_NOSIGNAL);
                }
                if (c >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
                    char buf[512];
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0) {
                        close(c);
                        c = -1;
                        continue;
                    }
                    std::lock_guard<std::mutex> lock(mutex_);
                    bytes_.append(buf, static_cast<size_t>(n));
                    if (bytes_.find("root") != std::string::npos && !answered_) {
                        answered_ = true;
                        send(c, "# ", 2, MSG_NOSIGNAL);
                    }
                }
            }
            if (c >= 0) close(c);
        });
    }
    ~Shell() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    bool WaitFor(const std::string& text, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Bytes().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    bool answered_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string bytes_;
};

class KvmProcessTest : public brenlow_test::BrenlowRootTest {};

std::vector<std::string> Gather(UdpPeer& peer, size_t count, int timeoutMs) {
    std::vector<std::string> got;
    std::string d;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end)
        if (peer.Recv(&d, 200)) got.push_back(d);
    return got;
}

TEST_F(KvmProcessTest, SeatComesUpWithItsExtenderAndStops) {
    root_.WriteFile("/data/net.ini", "kEth0Ip=127.0.0.1\n");
    root_.WriteFile("/data/software.ini", "kEnKvmOSD=1\nkSdvoeEnable=1\nkASPSvIp=127.0.0.20\n");
    root_.WriteFile("/data/server_data/storage/kvm.txt",
                    Crlf({"Local{", "Scale=1x2", "NodeIP=0,0,127.0.0.1", "NodeIP=0,1,127.0.0.2", "UserList=0", "}",
                          "InNodes{", "127.0.0.4-0,u4,s4,224.1.1.4:5004", "127.0.0.5-1,u5,s5,224.1.1.5:5005", "}",
                          "KVM{", "Scale=1x2", "NodeIP=0,0,127.0.0.1", "NodeIP=0,1,127.0.0.2", "}", "User{",
                          "Name=alice", "}"}));
    root_.WriteFile("/data/server_data/storage/ast.txt",
                    Crlf({"AST_INPUT{", "127.0.0.4,in4,127.0.3.40", "}", "AST_OUTPUT{", "127.0.0.1,127.0.3.25", "}"}));
    platform::testing::PtyLine line("/dev/ttyAMA1");
    Shell shell("127.0.3.25");
    ASSERT_TRUE(shell.ok());
    UdpPeer nodeGroup("225.1.0.0", 3333);
    UdpPeer output("127.0.3.25", 0);
    std::atomic<bool> stop{false};
    std::thread nodes([&] {
        std::string q;
        sockaddr_in from{};
        while (!stop)
            if (nodeGroup.Recv(&q, &from, 100)) output.SendTo("127.0.0.1", ntohs(from.sin_port), std::string(40, 'n') + "client");
    });
    UdpPeer kestrow("127.0.0.1", 41236), seat2("127.0.0.2", 41237), keys2("127.0.0.2", 41238),
        input4("127.0.0.4", 41302), input5("127.0.0.5", 41302), server("127.0.0.20", 51235);

    brenlow_test::BrenlowProcess program(root_.path(), {"d"});
    ASSERT_TRUE(program.started());
    const int kWait = 60000;
    EXPECT_EQ((std::vector<std::string>{"PREVIEWQUIT", "OSDQUIT", "KVMQUIT"}), Gather(kestrow, 3, kWait));
    EXPECT_EQ((std::vector<std::string>{"QUITMODE3"}), Gather(seat2, 1, kWait));
    EXPECT_EQ((std::vector<std::string>{"ESC"}), Gather(keys2, 1, kWait));
    EXPECT_EQ((std::vector<std::string>{"disconnect|127.0.0.1-0|0", "disconnect|127.0.0.2-0|0"}), Gather(input4, 2, kWait));
    EXPECT_EQ((std::vector<std::string>{"disconnect|127.0.0.1-0|0", "disconnect|127.0.0.2-0|0"}), Gather(input5, 2, kWait));
    EXPECT_EQ((std::vector<std::string>{"EnterOSD,127.0.0.1"}), Gather(server, 1, kWait));
    ASSERT_TRUE(shell.WaitFor("e e_reconnect::340\n", kWait)) << shell.Bytes();
    EXPECT_EQ("root \ntftp -v 127.0.0.1 -c get kvm_back.jpg \nmv kvm_back.jpg /share/ \n"
              "e e_gui_show_picture::kvm_back.jpg \ne e_reconnect::340\n",
              shell.Bytes());
    EXPECT_TRUE(program.WaitForOutput("41237 start rcv data", kWait));
    // The program's usual end after a signal, with every seat thread ended
    // before the media engine is torn down.
    EXPECT_EQ(1, program.StopWith(SIGTERM, 30000)) << program.output();
    EXPECT_EQ(std::string::npos, program.output().find("display loop still running at teardown"));
    stop = true;
    nodes.join();
}

}  // namespace
