// The TCP server of the RS-232 channel: client streams to the UART, UART
// data to every client, the client limit and clients that stop reading.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "quillon_fixture.h"
#include "tcp_server.h"

namespace quillon_test {
namespace {

// One TCP client on loopback.
class Client {
public:
    explicit Client(int port, int rcvbuf = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() { Close(); }
    bool connected() const { return connected_; }
    bool Send(const std::string& data) {
        return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }
    void EndWriting() { shutdown(fd_, SHUT_WR); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Gathers `count` bytes, or what came before the time was up.
    std::string Receive(size_t count, int timeoutMs = 10000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) break;
            char buf[65536];
            ssize_t n = recv(fd_, buf, std::min(sizeof buf, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    // True once the server has closed the connection.
    bool ClosedByServer(int timeoutMs = 15000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
        return false;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class TcpTest : public QuillonProgramTest {
protected:
    ::testing::AssertionResult StartServer(const std::string& settings = "") {
        Board("KTPZ0000_999_V9");
        Settings(settings);
        com1_ = &Uart("/dev/ttyAMA1");
        return Start();
    }
    // Connects and waits until the server has counted the client.
    std::unique_ptr<Client> Connect(int expectCount) {
        auto c = std::make_unique<Client>(8899);
        EXPECT_TRUE(c->connected());
        EXPECT_TRUE(program_->WaitForOutput("current link number :" + std::to_string(expectCount) + " ", 15000));
        return c;
    }
    PtyLine* com1_ = nullptr;
};

TEST_F(TcpTest, ClientStreamsReachTheUartByPrefix) {
    ASSERT_TRUE(StartServer());
    struct Case {
        std::string sent;
        std::string uart;
    } cases[] = {
        {"HD232" + std::string("12\0" "45", 5), std::string("12\0" "45", 5)},
        {"HD232", ""},
        {"HDio whatever follows", ""},
        {"HDrelayON", ""},
        {"HD485abc", ""},
        {"HDirxyz", ""},
        {"hd232abc", "hd232abc"},
        {"plain", "plain"},
    };
    size_t disconnects = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        com1_->Discard();
        Client client(8899);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.Send(c.sent));
        client.EndWriting();
        // Its close is read after its data: once it is seen, the data is
        // on the line or nowhere.
        ++disconnects;
        ASSERT_TRUE(program_->WaitForCount("disconnect ip:", disconnects, 15000));
        EXPECT_EQ(Text(com1_->Read(64, c.uart.empty() ? 100 : 5000)), c.uart);
    }
}

TEST_F(TcpTest, UartDataReachesEveryClientWhileOneLeaves) {
    ASSERT_TRUE(StartServer());
    auto a = Connect(1);
    auto b = Connect(2);
    auto c = Connect(3);
    ASSERT_TRUE(com1_->Write("first", 5));
    EXPECT_EQ(a->Receive(5), "first");
    EXPECT_EQ(b->Receive(5), "first");
    EXPECT_EQ(c->Receive(5), "first");
    b->Close();
    ASSERT_TRUE(program_->WaitForOutput("disconnect ip:", 15000));
    ASSERT_TRUE(com1_->Write("second", 6));
    EXPECT_EQ(a->Receive(6), "second");
    EXPECT_EQ(c->Receive(6), "second");
    // A client after the one that left takes the next place.
    auto d = Connect(3);
    ASSERT_TRUE(com1_->Write("third", 5));
    EXPECT_EQ(a->Receive(5), "third");
    EXPECT_EQ(c->Receive(5), "third");
    EXPECT_EQ(d->Receive(5), "third");
}

TEST_F(TcpTest, ClientBeyondTheLimitIsClosed) {
    ASSERT_TRUE(StartServer());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 1; i <= 32; ++i) clients.push_back(Connect(i));
    Client extra(8899);
    ASSERT_TRUE(extra.connected());
    EXPECT_TRUE(program_->WaitForOutput("current connect tcp client number :32", 15000));
    EXPECT_TRUE(extra.ClosedByServer());
    ASSERT_TRUE(com1_->Write("all", 3));
    for (auto& c : clients) EXPECT_EQ(c->Receive(3), "all");
}

TEST_F(TcpTest, StalledClientCostsTheOthersNothing) {
    ASSERT_TRUE(StartServer());
    auto live = Connect(1);
    auto stalled = std::make_unique<Client>(8899, 4096);
    ASSERT_TRUE(program_->WaitForOutput("current link number :2 ", 15000));
    auto late = Connect(3);

    // Far more than the stalled client's buffers hold.
    std::string data(4 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * 7) % 26);
    std::string gotLive, gotLate;
    std::thread reader([&] {
        gotLive = live->Receive(data.size(), 120000);
    });
    std::thread reader2([&] { gotLate = late->Receive(data.size(), 120000); });
    for (size_t at = 0; at < data.size(); at += 4096) ASSERT_TRUE(com1_->Write(data.data() + at, 4096));
    reader.join();
    reader2.join();
    EXPECT_TRUE(gotLive == data) << gotLive.size() << " of " << data.size() << " bytes";
    EXPECT_TRUE(gotLate == data) << gotLate.size() << " of " << data.size() << " bytes";
    EXPECT_TRUE(program_->WaitForOutput("does not keep up, dropped", 15000));
    EXPECT_TRUE(stalled->ClosedByServer());
}

TEST_F(TcpTest, DisabledServerListensButServesNoOne) {
    ASSERT_TRUE(StartServer("kTcpEnable=0\n"));
    UdpPeer ctl;
    Client client(8899);
    EXPECT_TRUE(client.connected());  // queued by the system
    ASSERT_TRUE(client.Send("HD232zz"));
    ASSERT_TRUE(com1_->Write("x", 1));
    EXPECT_EQ(client.Receive(1, 300), "");
    EXPECT_EQ(Text(com1_->Read(8, 300)), "");
}

using TcpLimitTest = QuillonUnitTest;

TEST_F(TcpLimitTest, LinkLimitIsBounded) {
    struct Case {
        int asked, limit;
    } cases[] = {{0, 0}, {-5, 0}, {32, 32}, {100000, tcp_server::kMaxLinks}, {2147483647, tcp_server::kMaxLinks}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        global_data.kTcpServerPort = 0;
        global_data.kTcpLinkMax = c.asked;
        tcp_server server;
        EXPECT_EQ(server.Limit(), c.limit);
    }
}

TEST_F(TcpLimitTest, NoLinkAllowedClosesEveryClient) {
    global_data.kTcpServerPort = 18899;
    global_data.kTcpLinkMax = 0;
    tcp_server server;
    std::thread loop([&] { server.tcp_running(-1); });
    Client client(18899);
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_EQ(server.ClientCount(), 0);
    server.Stop();
    loop.join();
}

}  // namespace
}  // namespace quillon_test
