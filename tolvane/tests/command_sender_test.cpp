// Who may give tolvane its settings commands, and where its "[seq]" answer
// may go. The box's network here is a /24 of loopback: the test makes a
// network namespace of its own and gives its loopback an alias, "lo:box",
// holding the box's address 127.0.0.2/24, which the program takes for eth0.
// A sender on 127.0.0.x is then on the box's network, one on 127.0.1.x is
// not.

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testing/skip_unless.h"
#include "tolvane_fixture.h"

namespace tolvane_test {
namespace {

std::string Setting(const std::string& file, const std::string& key) {
    size_t at = file.find("\n" + key);
    if (at == std::string::npos) return "<missing>";
    at += 1 + key.size();
    return file.substr(at, file.find('\n', at) - at);
}

sockaddr_in Address(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

// This thread (and the program it starts) in a network namespace of its
// own, left again when the test ends; nothing here touches the one the
// test was started in.
class OwnNetwork {
public:
    OwnNetwork() {
        home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0 || unshare(CLONE_NEWNET) != 0) {
            error_ = std::string("no namespace of our own: ") + strerror(errno);
            return;
        }
        moved_ = true;
        ctl_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq up{};
        std::snprintf(up.ifr_name, IFNAMSIZ, "lo");
        if (ioctl(ctl_, SIOCGIFFLAGS, &up) != 0) {
            Fail("lo flags");
            return;
        }
        up.ifr_flags = static_cast<short>(up.ifr_flags | IFF_UP | IFF_MULTICAST);
        if (ioctl(ctl_, SIOCSIFFLAGS, &up) != 0) {
            Fail("lo up");
            return;
        }
        ifreq alias{};
        std::snprintf(alias.ifr_name, IFNAMSIZ, "lo:box");
        sockaddr_in a = Address("127.0.0.2");
        std::memcpy(&alias.ifr_addr, &a, sizeof a);
        if (ioctl(ctl_, SIOCSIFADDR, &alias) != 0) {
            Fail("alias address");
            return;
        }
        sockaddr_in m = Address("255.255.255.0");
        std::memcpy(&alias.ifr_netmask, &m, sizeof m);
        if (ioctl(ctl_, SIOCSIFNETMASK, &alias) != 0) {
            Fail("alias netmask");
            return;
        }
        // Group datagrams stay on loopback, as in every test's namespace.
        rtentry route{};
        sockaddr_in group = Address("224.0.0.0"), mask = Address("240.0.0.0");
        std::memcpy(&route.rt_dst, &group, sizeof group);
        std::memcpy(&route.rt_genmask, &mask, sizeof mask);
        char dev[] = "lo";
        route.rt_dev = dev;
        route.rt_flags = RTF_UP;
        if (ioctl(ctl_, SIOCADDRT, &route) != 0) {
            Fail("group route");
            return;
        }
    }
    ~OwnNetwork() {
        if (ctl_ >= 0) close(ctl_);
        if (moved_ && setns(home_, CLONE_NEWNET) != 0) std::abort();
        if (home_ >= 0) close(home_);
    }
    const std::string& error() const { return error_; }

private:
    void Fail(const char* step) { error_ = std::string(step) + ": " + strerror(errno); }

    int home_ = -1;
    int ctl_ = -1;
    bool moved_ = false;
    std::string error_;
};

class CommandSenderTest : public TolvaneTest {
protected:
    void SetUp() override {
        TolvaneTest::SetUp();
        net_ = std::make_unique<OwnNetwork>();
        BOX_SKIP_UNLESS(net_->error().empty()) << net_->error();
        extraEnv_ = {{"BOX_IF_ETH0", "lo:box"}};
        Ch9329();
        Start();
    }
    void TearDown() override {
        TolvaneTest::TearDown();
        net_.reset();
    }
    std::string Stored(const std::string& key) { return Setting(root_.ReadFile("/tolvane.ini"), key + "="); }

    std::unique_ptr<OwnNetwork> net_;
};

TEST_F(CommandSenderTest, SettingsOnlyFromTheBoxNetwork) {
    const std::string before = root_.ReadFile("/tolvane.ini");
    const size_t writes = RegisterWrites(root_).size();
    // From outside the box's network, to its address and to the group.
    for (const char* to : {kSelf, "224.168.1.1"}) {
        UdpPeer stranger("127.0.1.9", 0);
        for (const char* command : {"kUsbPower=1", "per_enable=1", "chip=rel"}) {
            size_t mark = t().Mark();
            ASSERT_TRUE(stranger.SendTo(to, 41302, command));
            EXPECT_TRUE(t().WaitForOutput("setting from 127.0.1.9 refused", 20000, mark)) << to << " " << command;
        }
    }
    EXPECT_EQ(root_.ReadFile("/tolvane.ini"), before);
    EXPECT_EQ(RegisterWrites(root_).size(), writes) << "the USB power line moved";

    // The configuration tool on the box's network: each command is taken.
    UdpPeer tool("127.0.0.9", 0);
    ASSERT_TRUE(tool.SendTo(kSelf, 41302, "kUsbPower=1"));
    EXPECT_TRUE(Eventually([&] { return Stored("usb_power") == "1"; }));
    ASSERT_TRUE(tool.SendTo("224.168.1.1", 41302, "per_enable=1"));
    EXPECT_TRUE(Eventually([&] { return Stored("per_enable") == "1"; }));
    ASSERT_TRUE(tool.SendTo(kSelf, 41302, "chip=rel"));
    EXPECT_TRUE(Eventually([&] { return Stored("chip_model") == "rel"; }));
    // And the box itself.
    UdpPeer self("127.0.0.1", 0);
    ASSERT_TRUE(self.SendTo(kSelf, 41302, "kUsbPower=0"));
    EXPECT_TRUE(Eventually([&] { return Stored("usb_power") == "0"; }));
}

TEST_F(CommandSenderTest, SeqAnswerOnlyToTheAsker) {
    auto request = [](const std::string& reply) {
        return "[seq]\nctrl_ip=127.0.0.2\nreply_ip_address=" + reply + "\nend\nusb_is_link_pc\n";
    };
    UdpPeer tool("127.0.0.9", 0);
    UdpPeer third("127.0.0.3", 0);
    const std::string third_at = "127.0.0.3:" + std::to_string(third.port());
    // Aimed at a third box: nobody gets the answer.
    size_t mark = t().Mark();
    ASSERT_TRUE(tool.SendTo(kSelf, 41302, request(third_at)));
    EXPECT_TRUE(t().WaitForOutput("seq reply to 127.0.0.3 refused", 20000, mark)) << t().output().substr(mark);
    EXPECT_EQ(third.Receive(500), "<none>");
    EXPECT_EQ(tool.Receive(500), "<none>");

    // Aimed at the asker's own address and port: answered there.
    ASSERT_TRUE(tool.SendTo(kSelf, 41302, request("127.0.0.9:" + std::to_string(tool.port()))));
    std::string answer = tool.Receive(20000);
    EXPECT_EQ(answer.size(), 64u);
    EXPECT_EQ(answer.compare(0, 28, "[ack]\n[controlled]=127.0.0.2"), 0) << answer;
}

}  // namespace
}  // namespace tolvane_test
