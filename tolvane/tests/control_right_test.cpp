// Control-right arbitration of the running tolvane against fake seat boxes
// on 127.0.0.3-5 (announcements on 2333, heartbeats on 41237) and a listener
// of the announcement group 225.168.1.168:2333.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "tolvane_fixture.h"

namespace tolvane_test {
namespace {

struct Heard {
    std::string to;  // "127.0.0.3:2333", "group"
    std::string data;
    int64_t atUs;
};

// Seat boxes and the group listener, with one log of everything they hear.
class Seats {
public:
    Seats() {
        for (const char* ip : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
            seats_.push_back(std::make_unique<Seat>(ip));
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~Seats() {
        stop_ = true;
        thread_.join();
    }
    // What the seat at `ip` answers an apply request with ("" : nothing),
    // and whether it answers heartbeats.
    void SetApplyReply(const std::string& ip, const std::string& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        Find(ip)->applyReply = reply;
    }
    void SetHeartbeat(const std::string& ip, bool answers) { Find(ip)->heart = answers; }
    // Another box that answers every heartbeat it sees sent elsewhere.
    UdpPeer& Rogue() { return rogue_; }

    std::vector<Heard> Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Heard> log = log_;
        std::stable_sort(log.begin(), log.end(), [](const Heard& a, const Heard& b) { return a.atUs < b.atUs; });
        return log;
    }
    // The log without heartbeats, as "to: text" lines.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const Heard& h : Log()) {
            if (h.data == "heart") continue;
            lines.push_back(h.to + ": " + h.data);
        }
        return lines;
    }
    bool WaitLines(size_t n, int timeoutMs = 15000) {
        return Eventually([&] { return Lines().size() >= n; }, timeoutMs);
    }
    int Heartbeats(const std::string& ip) {
        int n = 0;
        for (const Heard& h : Log())
            if (h.data == "heart" && h.to == ip + ":41237") ++n;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.clear();
    }

private:
    struct Seat {
        explicit Seat(const char* a) : ip(a), right(a, 2333), hot(a, 41237) {}
        std::string ip;
        UdpPeer right;
        UdpPeer hot;
        std::string applyReply;
        std::atomic<bool> heart{true};
    };
    Seat* Find(const std::string& ip) {
        for (auto& s : seats_)
            if (s->ip == ip) return s.get();
        return nullptr;
    }
    void Take(UdpPeer& peer, const std::string& to, Seat* seat, bool heartPort) {
        UdpPeer::Datagram d;
        if (!peer.Recv(&d, 0)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back({to, d.data, d.atUs});
        }
        if (seat == nullptr) return;
        if (heartPort && d.data == "heart" && seat->heart) seat->hot.SendTo(d.from.c_str(), 41301, "ackheart");
        if (!heartPort && d.data.rfind("apply|", 0) == 0) {
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                reply = seat->applyReply;
            }
            if (!reply.empty()) seat->right.SendTo(d.from.c_str(), 41303, reply);
        }
    }
    void Serve() {
        while (!stop_) {
            for (auto& s : seats_) {
                Take(s->right, s->ip + ":2333", s.get(), false);
                Take(s->hot, s->ip + ":41237", s.get(), true);
            }
            Take(group_, "group", nullptr, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<std::unique_ptr<Seat>> seats_;
    UdpPeer group_{"225.168.1.168", 2333};
    UdpPeer rogue_{"127.0.0.6", 0};
    std::mutex mutex_;
    std::vector<Heard> log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ControlRightTest : public TolvaneTest {
protected:
    void StartWith(const std::string& ini) {
        Ch9329();
        root_.WriteFile("/tolvane.ini", "buad_rate=115200\n" + ini);
        Start();
    }
    std::string Query() { return Ask("query"); }
    std::string Setting(const std::string& key) {
        std::string file = root_.ReadFile("/tolvane.ini");
        size_t at = file.find("\n" + key + "=");
        if (at == std::string::npos) return "<missing>";
        at += key.size() + 2;
        return file.substr(at, file.find('\n', at) - at);
    }
    std::vector<std::string> Slots() {
        std::vector<std::string> v;
        for (int i = 0; i < 8; ++i) v.push_back(Setting("connect_ip" + std::to_string(i)));
        return v;
    }
    // True when a key frame from `from` reaches the chip.
    bool Types(const char* from) {
        size_t before = chip9329_->Commands(0x02).size();
        UdpPeer peer(from, 0);
        peer.SendTo(kSelf, 80, Text({0x57, 0xAB, 0x01, 0, 0, 0x04, 0, 0, 0, 0, 0}));
        // A frame from this box itself past the filter marks the end.
        UdpPeer local("127.0.0.1", 0);
        local.SendTo(kSelf, 80, "software=" + Text({0x57, 0xAB, 0x01, 0, 0, 0x2C, 0, 0, 0, 0, 0}));
        if (!Eventually([&] { return chip9329_->Commands(0x02).size() >= before + 1; }, 10000)) return false;
        return chip9329_->Commands(0x02)[before][7] == 0x04;
    }
    Seats seats_;
};

const std::vector<std::string> kCleared(8, "0.0.0.0");

TEST_F(ControlRightTest, ConnectTakeoverAndDisconnect) {
    StartWith("per_enable=1\n");
    EXPECT_EQ(Query(), "query|127.0.0.2|0||0");

    Command("connect|127.0.0.3-1|127.0.0.3|5", "127.0.0.3");
    ASSERT_TRUE(seats_.WaitLines(1));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.3-1|5");
    EXPECT_EQ(Setting("connect_name"), "127.0.0.3-1");
    EXPECT_EQ(Setting("connect_per"), "5");

    // The holder adds a second output; the same output again changes nothing.
    Command("connect|127.0.0.3-1|127.0.0.5|5", "127.0.0.3");
    Command("connect|127.0.0.3-1|127.0.0.5|9", "127.0.0.3");
    EXPECT_TRUE(t().WaitForOutput("check same output ip in linkmap", 10000));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.3-1|5");
    EXPECT_EQ(Slots()[1], "127.0.0.5");
    EXPECT_TRUE(Types("127.0.0.5"));
    EXPECT_FALSE(Types("127.0.0.4"));

    // A lower priority is told who holds the right, in 64 bytes.
    Command("connect|127.0.0.4-2|127.0.0.4|3", "127.0.0.4");
    ASSERT_TRUE(seats_.WaitLines(2));
    // A connect for a seat that did not send it is refused.
    Command("connect|127.0.0.4-2|127.0.0.4|99", "127.0.0.5");
    EXPECT_TRUE(t().WaitForOutput("not its seat", 10000));
    // An equal priority takes over.
    Command("connect|127.0.0.4-2|127.0.0.4|5", "127.0.0.4");
    ASSERT_TRUE(seats_.WaitLines(4));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.4-2|5");
    // Every output of the former holder is gone, in memory and on disk.
    std::vector<std::string> slots(8, "0.0.0.0");
    slots[0] = "127.0.0.4";
    EXPECT_EQ(Slots(), slots);
    EXPECT_TRUE(Types("127.0.0.4"));
    EXPECT_FALSE(Types("127.0.0.5"));

    // Only the holder's own seat releases it.
    Command("disconnect|127.0.0.4-2|0", "127.0.0.3");
    Command("disconnect|127.0.0.3-1|0", "127.0.0.3");
    Command("disconnect|127.0.0.4-2|0", "127.0.0.4");
    ASSERT_TRUE(seats_.WaitLines(5));
    EXPECT_EQ(Query(), "query|127.0.0.2|0||0");
    EXPECT_EQ(Setting("connect_name"), "0");
    EXPECT_EQ(Setting("connect_per"), "0");
    EXPECT_EQ(Slots(), kCleared);

    std::string lower = "connect|127.0.0.2|1|127.0.0.3-1|5";
    lower.resize(64, '\0');
    EXPECT_EQ(seats_.Lines(), (std::vector<std::string>{
                                  "127.0.0.3:2333: connect|127.0.0.2|1|127.0.0.3-1|5",
                                  "127.0.0.4:2333: " + lower,
                                  "127.0.0.3:2333: connect|127.0.0.2|1|127.0.0.4-2|5",
                                  "127.0.0.4:2333: connect|127.0.0.2|1|127.0.0.4-2|5",
                                  "group: disconnect|127.0.0.2|0|127.0.0.4-2|5",
                              }));
}

TEST_F(ControlRightTest, ArbitrationCommandsNeedItSwitchedOn) {
    StartWith("per_enable=0\n");
    Command("connect|127.0.0.3-1|127.0.0.3|5", "127.0.0.3");
    EXPECT_EQ(Query(), "query|127.0.0.2|0||0");
    Command("per_enable=1");
    ASSERT_TRUE(t().WaitForOutput("QRN set per:1", 10000));
    Command("connect|127.0.0.3-1|127.0.0.3|5", "127.0.0.3");
    EXPECT_TRUE(Eventually([&] { return Query() == "query|127.0.0.2|1|127.0.0.3-1|5"; }));
    EXPECT_EQ(Setting("per_enable"), "1");
    EXPECT_EQ(seats_.Heartbeats("127.0.0.3"), 0) << "no heartbeat before the next start";
}

TEST_F(ControlRightTest, ApplyGrantedRefusedAndUnanswered) {
    StartWith("per_enable=1\n");
    // Nobody holds the right: the applicant takes it at once.
    Command("apply|127.0.0.3-1|127.0.0.3|5");
    ASSERT_TRUE(seats_.WaitLines(1));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.3-1|5");
    // A higher priority takes it from the holder.
    Command("apply|127.0.0.4-1|127.0.0.4|6");
    ASSERT_TRUE(seats_.WaitLines(3));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.4-1|6");

    // A lower one asks the holder's outputs. A reply from a box that is not
    // one of them, and one without a decision, decide nothing; the output's
    // refusal does.
    seats_.SetApplyReply("127.0.0.4", "reply|127.0.0.4|x");
    Command("apply|127.0.0.3-1|127.0.0.3|5");
    ASSERT_TRUE(seats_.WaitLines(4));  // the request has gone out
    {
        UdpPeer other("127.0.0.3", 0);
        other.SendTo(kSelf, 41303, "reply|127.0.0.3|x|1");
        UdpPeer late("127.0.0.4", 0);
        late.SendTo(kSelf, 41303, "reply|127.0.0.4|127.0.0.4-1|0");
    }
    ASSERT_TRUE(seats_.WaitLines(5, 30000));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.4-1|6");

    // Granted.
    seats_.SetApplyReply("127.0.0.4", "reply|127.0.0.4|127.0.0.4-1|1");
    Command("apply|127.0.0.5-1|127.0.0.5|2");
    ASSERT_TRUE(seats_.WaitLines(9, 30000));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.5-1|2");

    // Silent outputs: after 10 s the applicant hears "2".
    seats_.SetApplyReply("127.0.0.5", "");
    Command("apply|127.0.0.3-1|127.0.0.3|1");
    ASSERT_TRUE(seats_.WaitLines(11, 40000));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.5-1|2");

    EXPECT_EQ(seats_.Lines(), (std::vector<std::string>{
                                  "group: connect|127.0.0.2|1|127.0.0.3-1|5",
                                  "group: disconnect|127.0.0.2|0|127.0.0.3-1|5",
                                  "group: connect|127.0.0.2|1|127.0.0.4-1|6",
                                  "127.0.0.4:2333: apply|127.0.0.2|127.0.0.3-1",
                                  "127.0.0.3:2333: reply|127.0.0.2|0",
                                  "127.0.0.4:2333: apply|127.0.0.2|127.0.0.5-1",
                                  "127.0.0.5:2333: reply|127.0.0.2|1",
                                  "group: disconnect|127.0.0.2|0|127.0.0.4-1|6",
                                  "group: connect|127.0.0.2|1|127.0.0.5-1|2",
                                  "127.0.0.5:2333: apply|127.0.0.2|127.0.0.3-1",
                                  "127.0.0.3:2333: reply|127.0.0.2|2",
                              }));
    // Every takeover left only the new holder's output stored.
    std::vector<std::string> slots(8, "0.0.0.0");
    slots[0] = "127.0.0.5";
    EXPECT_EQ(Slots(), slots);
}

TEST_F(ControlRightTest, HeartbeatParksAndRestoresThePriority) {
    StartWith("per_enable=1\nconnect_name=127.0.0.3-1\nconnect_per=7\nconnect_ip0=127.0.0.3\n");
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.3-1|7");
    ASSERT_TRUE(Eventually([&] { return seats_.Heartbeats("127.0.0.3") >= 2; }, 30000));
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.3-1|7");

    // The output falls silent; another box answering in its place does not
    // count.
    seats_.SetHeartbeat("127.0.0.3", false);
    std::atomic<bool> stop{false};
    std::thread rogue([&] {
        while (!stop) {
            seats_.Rogue().SendTo(kSelf, 41301, "ackheart");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    EXPECT_TRUE(Eventually([&] { return Query() == "query|127.0.0.2|1|127.0.0.3-1|0"; }, 60000)) << t().output();
    stop = true;
    rogue.join();
    EXPECT_TRUE(t().WaitForOutput("not get out 127.0.0.3 heartbeat", 5000));
    EXPECT_EQ(Setting("connect_per"), "7") << "the parked priority is not stored";

    seats_.SetHeartbeat("127.0.0.3", true);
    EXPECT_TRUE(Eventually([&] { return Query() == "query|127.0.0.2|1|127.0.0.3-1|7"; }, 60000));
}

TEST_F(ControlRightTest, RestartRestoresTheLink) {
    StartWith("per_enable=1\n");
    Command("connect|127.0.0.3-1|127.0.0.3|5", "127.0.0.3");
    Command("connect|127.0.0.3-1|127.0.0.4|5", "127.0.0.3");
    ASSERT_TRUE(Eventually([&] { return Slots()[1] == "127.0.0.4"; }));
    EXPECT_EQ(t().StopWith(SIGTERM, 30000), 255);
    program_.reset();
    Start();
    EXPECT_EQ(Query(), "query|127.0.0.2|1|127.0.0.3-1|5");
    EXPECT_TRUE(t().WaitForOutput("get ini file output ip-->127.0.0.4", 1000));
    EXPECT_TRUE(Types("127.0.0.4"));
    EXPECT_FALSE(Types("127.0.0.5"));
}

}  // namespace
}  // namespace tolvane_test
