// Master election through the running program: tick senders on loopback
// addresses, role messages caught on the boxes' command ports.

#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "corvale_process.h"
#include "main.h"

#include "testing/skip_unless.h"

namespace {

using corvale_test::CorvaleRootTest;
using corvale_test::Peer;
using corvale_test::Process;
using corvale_test::SyncFifo;

const std::string kTick(16, '\x01');

std::string Role(const char* module) {
    std::vector<char> m = RoleMessage(module);
    return std::string(m.data(), m.size());
}

class ElectionTest : public CorvaleRootTest {
protected:
    void SetUp() override {
        CorvaleRootTest::SetUp();
        fifo_ = std::make_unique<SyncFifo>(root_);  // the master's own ticks only when written
        ASSERT_TRUE(fifo_->ok());
    }
    // Sends `data` to the tick group from each sender, every 100 ms for a
    // while, so that every election window hears all of them.
    void Repeat(const std::vector<Peer*>& senders, const std::string& data, int ms = 1500) {
        for (int t = 0; t < ms; t += 100) {
            for (Peer* s : senders) s->SendTo(kTickGroup, kTickPort, data);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::unique_ptr<SyncFifo> fifo_;
};

TEST_F(ElectionTest, LowestAddressStaysMasterAndTheOthersAreToldToBeSlaves) {
    Peer from3("127.0.0.3", 0), from5("127.0.0.5", 0), from9("127.0.0.9", 0);
    Peer port3("127.0.0.3", kBoxCommandPort), port5("127.0.0.5", kBoxCommandPort), port9("127.0.0.9", kBoxCommandPort);
    Peer own("127.0.0.1", kBoxCommandPort);
    ASSERT_TRUE(port5.bound() && port9.bound() && own.bound());
    Process p("corvale/corvale", root_.path(), {"-m", "master", "-a", "1"});
    ASSERT_TRUE(p.WaitForOutput("tick Master model")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Repeat({&from9, &from3, &from5}, kTick);

    Peer::Datagram d;
    ASSERT_TRUE(port5.Recv(&d, 5000)) << p.output();
    EXPECT_EQ(d.data, Role("slave"));
    ASSERT_TRUE(port9.Recv(&d, 5000));
    EXPECT_EQ(d.data, Role("slave"));
    EXPECT_FALSE(port3.Recv(&d, 200));
    const std::string& out = p.output();
    size_t min = out.find("master min ip: 127.0.0.3\n");
    size_t five = out.find("master ip: 127.0.0.5\n", min);
    size_t nine = out.find("master ip: 127.0.0.9\n", five);
    EXPECT_NE(min, std::string::npos) << out;
    EXPECT_NE(five, std::string::npos) << out;
    EXPECT_NE(nine, std::string::npos) << out;

    // It heard other masters while it waited: it asks its own box to make it
    // a slave and waits to be restarted.
    ASSERT_TRUE(p.WaitForOutput("The master node already exists!")) << out;
    ASSERT_TRUE(own.Recv(&d, 5000));
    EXPECT_EQ(d.data, Role("slave"));
    EXPECT_EQ(p.output().find("MASTER MODEL"), std::string::npos);
    EXPECT_TRUE(corvale_test::Running(p));
}

TEST_F(ElectionTest, OnlyTicksCountAndRepliesNeverMakeAMaster) {
    Peer from5("127.0.0.5", 0);
    Peer port5("127.0.0.5", kBoxCommandPort), own("127.0.0.1", kBoxCommandPort);
    Process p("corvale/corvale", root_.path(), {"-m", "master", "-a", "1"});
    ASSERT_TRUE(p.WaitForOutput("tick Master model")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string ack = "{\"Type\":\"ACK\",\"Function\":\"setCorvale\",\"Value\":0}";
    std::string shortAck = "ACK";
    shortAck.resize(16, '\0');
    for (int i = 0; i < 10; ++i) {
        from5.SendTo(kTickGroup, kTickPort, ack);
        from5.SendTo(kTickGroup, kTickPort, shortAck);
        from5.SendTo(kTickGroup, kTickPort, std::string(15, '\x02'));
        from5.SendTo(kTickGroup, kTickPort, std::string(20, '\x02'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // About two seconds after it began to listen it is the only master.
    ASSERT_TRUE(p.WaitForOutput("MASTER MODEL")) << p.output();
    EXPECT_EQ(p.output().find("already exists"), std::string::npos);
    EXPECT_EQ(p.output().find("master min ip"), std::string::npos);
    Peer::Datagram d;
    EXPECT_FALSE(own.Recv(&d, 300));
    EXPECT_FALSE(port5.Recv(&d, 0));
}

TEST_F(ElectionTest, RoleMessagesGoOnlyToSendersOnTheOwnSubnet) {
    BOX_SKIP_UNLESS(corvale_test::OwnNetworkNamespace()) << "needs a network namespace of its own";
    ASSERT_EQ(std::system("ip addr add 192.168.77.9/32 dev lo 2>/dev/null"), 0);
    {
        Peer from5("127.0.0.5", 0), stray("192.168.77.9", 0);
        Peer port5("127.0.0.5", kBoxCommandPort), strayPort("192.168.77.9", kBoxCommandPort);
        ASSERT_TRUE(strayPort.bound());
        Process p("corvale/corvale", root_.path(), {"-m", "master", "-a", "1"});
        ASSERT_TRUE(p.WaitForOutput("tick Master model")) << p.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Repeat({&stray, &from5}, kTick);
        Peer::Datagram d;
        EXPECT_TRUE(p.WaitForOutput("master min ip: 127.0.0.5\n")) << p.output();
        EXPECT_TRUE(p.WaitForOutput("master ip: 192.168.77.9\n"));
        EXPECT_FALSE(strayPort.Recv(&d, 500));
    }
    std::system("ip addr del 192.168.77.9/32 dev lo 2>/dev/null");
}

TEST_F(ElectionTest, SlaveAsksToBecomeMasterOnlyThirtySecondsAfterBoot) {
    Peer own("127.0.0.1", kBoxCommandPort);
    SetUptime(25);
    Process p("corvale/corvale", root_.path(), {"-a", "1"});
    ASSERT_TRUE(p.WaitForOutput("SLAVE MODEL")) << p.output();
    Peer::Datagram d;
    EXPECT_FALSE(own.Recv(&d, 2500));  // two receive time-outs at least
    EXPECT_EQ(p.output().find("No master node"), std::string::npos);
    SetUptime(31);
    ASSERT_TRUE(own.Recv(&d, 5000)) << p.output();
    EXPECT_EQ(d.data, Role("master"));
    // The line may reach the pipe a moment after the datagram.
    EXPECT_TRUE(p.WaitForOutput("No master node information was received")) << p.output();
}

}  // namespace
