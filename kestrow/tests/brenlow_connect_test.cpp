// Two programs of one box: brenlow takes {Connect;<input box>} from its
// command queue and tells kestrow over the command port; kestrow then
// routes the stand-in keyboard's keys to that input box.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstring>

#include "kestrow_fixture.h"

namespace kestrow_test {
namespace {

class BrenlowConnectTest : public KestrowProcessTest {
protected:
    void SetUp() override {
        KestrowProcessTest::SetUp();
        root_.WriteFile("/version/hardware_info", "{\"board\": \"KTPB2301fd_100_V3\"}\n");
        root_.WriteFile("/proc/version", "Linux version 3.18.20 (b@h) (gcc version 4.9.4) #1 SMP\n");
        root_.WriteFile("/dev/watchdog", "");
    }
    void TearDown() override {
        brenlow_.reset();
        KestrowProcessTest::TearDown();
        int id = msgget(ftok(root_.path().c_str(), 'a'), 0);
        if (id >= 0) msgctl(id, IPC_RMID, nullptr);
    }
    // One record on the program's command queue, as the front end puts a
    // datagram there: type 1, sender port, 24 address bytes, the text.
    void Queue(const std::string& text) {
        int id = msgget(ftok(root_.path().c_str(), 'a'), IPC_CREAT | 0777);
        ASSERT_GE(id, 0);
        std::vector<char> record(sizeof(long) + sizeof(int32_t) + 24 + text.size() + 1, 0);
        long type = 1;
        int32_t port = 41234;
        memcpy(record.data(), &type, sizeof type);
        memcpy(record.data() + sizeof(long), &port, sizeof port);
        memcpy(record.data() + sizeof(long) + sizeof port, "127.0.0.1", 9);
        memcpy(record.data() + sizeof(long) + sizeof port + 24, text.data(), text.size());
        ASSERT_EQ(msgsnd(id, record.data(), record.size() - sizeof(long), 0), 0);
    }

    std::unique_ptr<ProgramProcess> brenlow_;
};

TEST_F(BrenlowConnectTest, ConnectThroughTheQueueRoutesTheKeyboard) {
    FakeInputBox input("127.0.0.2", 80);
    Start();
    FakeInputDevice& keyboard = Keyboard(2);
    brenlow_ = std::make_unique<ProgramProcess>("brenlow/brenlow", root_.path(), std::vector<std::string>{"d"});
    ASSERT_TRUE(brenlow_->WaitForOutput("KALVe Version: 2.0.3", 60000)) << brenlow_->output();
    Queue("{Connect;127.0.0.2}");
    ASSERT_TRUE(k().WaitForOutput("get current ip-->127.0.0.2", 30000)) << k().output() << brenlow_->output();
    input.Clear();
    keyboard.Tap(KEY_H);
    EXPECT_EQ(Hex(input.NextOfLength(11)), Hex(Bytes({0x57, 0xAB, 0x01, 0, 0, 0x0B, 0, 0, 0, 0, 0})));
    EXPECT_EQ(Hex(input.NextOfLength(11)), Hex(Bytes({0x57, 0xAB, 0x01, 0, 0, 0, 0, 0, 0, 0, 0})));
}

}  // namespace
}  // namespace kestrow_test
