// The firmware upload over the serial line, against fake boards on the
// line's other side and with its replies on a real System V queue.

#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "command_runner.h"
#include "myserial.h"
#include "myupdata.h"
#include "testing/pty_line.h"
#include "testing/temp_root.h"

namespace tolvane {
namespace {

using platform::testing::PtyLine;

// Boards behind the line: answer the list request with `list`, every erase
// with "(OK)" (or `eraseAnswer`), every data line with "(OK)" in two pieces
// (or nothing when `silentData`); every command is kept.
class FakeBoards {
public:
    FakeBoards(PtyLine& line, std::string list) : line_(line), list_(std::move(list)) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeBoards() {
        stop_ = true;
        thread_.join();
    }
    std::string eraseAnswer = "(OK)";
    std::atomic<bool> silentData{false};
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    // The commands once `last` has come over the line: the program may end
    // its upload before this side has read what it wrote last.
    std::vector<std::string> CommandsEndingWith(const std::string& last, int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::vector<std::string> got = Commands();
            if ((!got.empty() && got.back() == last) || std::chrono::steady_clock::now() > deadline) return got;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    void Serve() {
        std::string pending;
        while (!stop_) {
            std::vector<uint8_t> got = line_.Read(256, 20);
            pending.append(got.begin(), got.end());
            for (;;) {
                size_t open = pending.find_first_of("([");
                size_t close = pending.find_first_of(")]", open == std::string::npos ? 0 : open);
                if (open == std::string::npos || close == std::string::npos) break;
                std::string command = pending.substr(open, close - open + 1);
                pending.erase(0, close + 1);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    commands_.push_back(command);
                }
                if (command.rfind("(GET", 0) == 0) line_.Write(list_.data(), list_.size());
                else if (command.rfind("(ER", 0) == 0) line_.Write(eraseAnswer.data(), eraseAnswer.size());
                else if (command.rfind("(UD", 0) == 0 && !silentData) {
                    line_.Write("(O", 2);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    line_.Write("K)", 2);
                }
            }
        }
    }
    PtyLine& line_;
    std::string list_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

// An S-record image whose second-to-last S2 record ends in the data byte
// 0x0`marker` (then its checksum).
std::string Image(char marker) {
    return std::string("S0030000FC\n") + "S2080000001122334455\n" + "S208000010AABBCC0" + marker + "77\n" +
           "S2080000200102030499\n" + "S804000000FB\n";
}

class UploadTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        line_ = std::make_unique<PtyLine>("/dev/ttyAMA3");
        ASSERT_TRUE(line_->ok());
        MySerial::close_port();
        MySerial::open_port(MySerial::KUART3);
        ASSERT_GE(MySerial::fd(), 0);
        MySerial::set_opt(115200, 8, 1, 'N', 10, 1);
        queue_ = msgget(IPC_PRIVATE, 0600 | IPC_CREAT);
        ASSERT_GE(queue_, 0);
        g_upload.c_netmsgid = queue_;
        g_upload.l_isupdata = kNo;
    }
    void TearDown() override {
        boards_.reset();
        MySerial::close_port();
        msgctl(queue_, IPC_RMID, nullptr);
        g_upload.c_netmsgid = -1;
    }
    // Runs the upload with a reader that hands the boards' list over, as a
    // program wiring the facility would; the reply on the queue.
    std::string Upload(const std::string& file) {
        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::string list;
            while (!done) {
                char piece[128] = {0};
                int n = MySerial::nread(piece, sizeof piece - 1, 0);
                if (n > 0) {
                    list.append(piece, static_cast<size_t>(n));
                } else if (!list.empty()) {
                    // The list is complete once the line falls quiet.
                    initUploadANDloop(&list[0]);
                    return;
                }
            }
        });
        uploadFile(file.c_str());
        done = true;
        reader.join();
        msg_st message{};
        ssize_t n = msgrcv(queue_, &message, sizeof message.mtext, 3, IPC_NOWAIT);
        return n < 0 ? "<none>" : std::string(message.mtext, static_cast<size_t>(n));
    }
    std::unique_ptr<PtyLine> line_;
    std::unique_ptr<FakeBoards> boards_;
    int queue_ = -1;
};

TEST_F(UploadTest, FileNamesAndMarkers) {
    const struct {
        const char* name;
        std::string content;
        bool ok;
        char type;
    } cases[] = {
        {"/data/fw.mot", Image('0'), true, 'I'},
        {"/data/fw.Mot", Image('1'), true, 'O'},
        {"/data/fw.mot.old", Image('2'), true, 'L'},
        {"/data/fw.mot", Image('3'), true, '2'},
        {"/data/fw.mot", Image('4'), true, '4'},
        {"/data/fw.mot", Image('5'), false, 0},
        {"/data/fw.mot", "S2080000001122334455\n", false, 0},
        {"/data/empty.mot", "", false, 0},
        {"/data/fw.bin", Image('0'), false, 0},
        {"/data/fw.txt", Image('0'), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (" " + c.content));
        root_.WriteFile(c.name, c.content);
        MyUpdata u(c.name);
        EXPECT_EQ(u.FileCheckOut(), c.ok);
        if (c.ok) {
            EXPECT_EQ(u.type_, c.type);
        }
    }
}

TEST_F(UploadTest, RarNameIsRefusedWithoutRestartingTheBox) {
    root_.WriteFile("/data/fw.rar", Image('0'));
    box::ClearCommandJournal();
    EXPECT_EQ(uploadFile("/data/fw.rar"), 0);
    for (const std::string& c : box::ReadCommandJournal()) EXPECT_EQ(c.find("reboot"), std::string::npos) << c;
    msg_st message{};
    ssize_t n = msgrcv(queue_, &message, sizeof message.mtext, 3, IPC_NOWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(message.mtext, static_cast<size_t>(n)), "file error");
}

TEST_F(UploadTest, SlotsOfTheListAreErasedAndWritten) {
    // Slot 1 empty, the rest of ten present but slots 2-9 empty too.
    std::string list = "M";
    list += "B00";
    list += "NA ";
    for (int i = 2; i < 10; ++i) list += "NA ";
    ASSERT_EQ(list.size(), 31u);
    boards_ = std::make_unique<FakeBoards>(*line_, list);
    root_.WriteFile("/data/fw.mot", Image('0'));
    EXPECT_EQ(Upload("/data/fw.mot"), "0:OK;1:N/A;2:N/A;3:N/A;4:N/A;5:N/A;6:N/A;7:N/A;8:N/A;9:N/A;");
    EXPECT_EQ(boards_->CommandsEndingWith("[reset]"), (std::vector<std::string>{
                                       "(GETIA)",
                                       "(ERI0)",
                                       "(UDI0|080000001122334455)",
                                       "(UDI0|08000010AABBCC0077)",
                                       "(UDI0|080000200102030499)",
                                       "[reset]",
                                   }));
    EXPECT_FALSE(root_.Exists("/data/fw.mot")) << "every board took it";
}

TEST_F(UploadTest, SingleBoardModeForTheWholeList) {
    std::string list = "M" + std::string(30, '0');
    boards_ = std::make_unique<FakeBoards>(*line_, list);
    root_.WriteFile("/data/fw.mot", Image('3'));
    EXPECT_EQ(Upload("/data/fw.mot"), "0:OK;");
    std::vector<std::string> c = boards_->CommandsEndingWith("[reset]");
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0], "(GETM)");
    EXPECT_EQ(c[1], "(ERB)");
    EXPECT_EQ(c[2], "(UDB|080000001122334455)");
    EXPECT_EQ(c[5], "[reset]");
}

TEST_F(UploadTest, FailedSlotsKeepTheImageAndSilentBoardsEndTheWait) {
    std::string list = "M" + std::string(30, '0');
    boards_ = std::make_unique<FakeBoards>(*line_, list);
    boards_->silentData = true;
    root_.WriteFile("/data/fw.mot", Image('2'));
    EXPECT_EQ(Upload("/data/fw.mot"), "0:Failed;");
    EXPECT_TRUE(root_.Exists("/data/fw.mot")) << "kept for another try";
}

TEST_F(UploadTest, ShortListAndNoListEndTheUpload) {
    boards_ = std::make_unique<FakeBoards>(*line_, "M" + std::string(29, '0'));
    root_.WriteFile("/data/fw.mot", Image('0'));
    EXPECT_EQ(Upload("/data/fw.mot"), "upload error");
    boards_.reset();
    EXPECT_EQ(Upload("/data/fw.mot"), "timeout");
    EXPECT_TRUE(root_.Exists("/data/fw.mot"));
}

TEST(MergeSerialMessageTest, JoinsPieces) {
    const struct {
        const char* dst;
        const char* src;
        int result;
        const char* after;
    } cases[] = {
        {"", "(OK)", 2, "(OK)"},
        {"", "(O", 1, "(O"},
        {"(O", "K)", 2, "(OK)"},
        {"", "xx(OK)yy", 2, "xx(OK)"},
        {"", "K)tail", 2, "K)"},
        {"", "none", 3, ""},
        {"(", "mid", 1, "(mid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dst) + "+" + c.src);
        char dst[64];
        char src[64];
        strcpy(dst, c.dst);
        strcpy(src, c.src);
        EXPECT_EQ(mergeSerialMessage(dst, src, "(", ")"), c.result);
        EXPECT_STREQ(dst, c.after);
    }
}

}  // namespace
}  // namespace tolvane
