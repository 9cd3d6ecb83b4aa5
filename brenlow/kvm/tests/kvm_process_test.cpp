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

#include "kvm/tests/kvm_shell_server.h"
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
    kvmtest::ShellServer shell("127.0.3.25", "login: ");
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
