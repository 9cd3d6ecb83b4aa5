#include "elog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "testing/log_capture.h"

namespace {

using box::testing::CaptureStdout;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
}

// Time, process and thread texts change from run to run; the rest of a
// line is compared byte for byte.
std::string Normalise(std::string text) {
    text = std::regex_replace(text, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{6}"), "TIME");
    ReplaceAll(text, elog_port_get_p_info(), "PID");
    ReplaceAll(text, elog_port_get_t_info(), "TID");
    return text;
}

class ElogTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureStdout([] { EasyloggerInit(ELOG_LVL_VERBOSE); });
        elog_set_logserver_ip(nullptr, 0);
    }
    void TearDown() override { elog_set_logserver_ip(nullptr, 0); }
};

constexpr size_t kDefaultFmt = ~size_t{0};

struct LineCase {
    uint8_t level;
    bool color;
    size_t fmt;  // kDefaultFmt keeps the level's start-up format
    const char* tag;
    long line;
    const char* message;
    const char* expected;
};

TEST_F(ElogTest, LinesFollowTheLevelsLayoutByteForByte) {
    const LineCase cases[] = {
        {ELOG_LVL_ASSERT, true, kDefaultFmt, "MAIN", 255, "boom",
         "\033[35;22m[ASSERT ] TIME - (MAIN)PID TID main.cpp main:255:>> boom\033[0m\n"},
        {ELOG_LVL_ERROR, true, kDefaultFmt, "MAIN", 255, "generate version failed!",
         "\033[31;22m[ERROR  ] TIME - (MAIN)main.cpp main:255:>> generate version failed!\033[0m\n"},
        {ELOG_LVL_ERROR, false, kDefaultFmt, "MAIN", 255, "generate version failed!",
         "[ERROR  ] TIME - (MAIN)main.cpp main:255:>> generate version failed!\n"},
        {ELOG_LVL_WARN, true, kDefaultFmt, "SignalSource", 7, "w",
         "\033[33;22m[WARN   ] TIME - (SignalSource)main.cpp main:7:>> w\033[0m\n"},
        {ELOG_LVL_INFO, true, kDefaultFmt, "MAIN", 12, "i",
         "\033[36;22m[INFO   ] TIME - (MAIN)main:12:>> i\033[0m\n"},
        {ELOG_LVL_DEBUG, true, kDefaultFmt, "MAIN", 289, "hw_info: X1",
         "\033[32;22m[DEBUG  ] TIME - main:289:>> hw_info: X1\033[0m\n"},
        {ELOG_LVL_DEBUG, false, kDefaultFmt, "MAIN", 289, "hw_info: X1",
         "[DEBUG  ] TIME - main:289:>> hw_info: X1\n"},
        {ELOG_LVL_VERBOSE, false, kDefaultFmt, "LOW", 3, "v",
         "[VERBOSE] TIME - (LOW)PID TID main.cpp main:3:>> v\n"},
        {ELOG_LVL_VERBOSE, true, kDefaultFmt, "LOW", 3, "v",
         "\033[34;22m[VERBOSE] TIME - (LOW)PID TID main.cpp main:3:>> v\033[0m\n"},
        // The line number keeps at most five characters.
        {ELOG_LVL_ERROR, false, kDefaultFmt, "MAIN", 1234567, "x",
         "[ERROR  ] TIME - (MAIN)main.cpp main:12345:>> x\n"},
        // Other field selections: process id alone, file followed by the line.
        {ELOG_LVL_WARN, false, ELOG_FMT_LVL | ELOG_FMT_P_INFO | ELOG_FMT_DIR | ELOG_FMT_LINE, "MAIN", 9, "m",
         "[WARN   ] PID main.cpp:9:>> m\n"},
        {ELOG_LVL_WARN, false, ELOG_FMT_T_INFO | ELOG_FMT_FUNC, "MAIN", 9, "m", "TID main:>> m\n"},
        {ELOG_LVL_WARN, false, ELOG_FMT_TAG, "MAIN", 9, "m", "(MAIN)m\n"},
        {ELOG_LVL_WARN, true, 0, "MAIN", 9, "m", "\033[33;22mm\033[0m\n"},
    };
    for (const LineCase& c : cases) {
        elog_set_text_color_enabled(c.color);
        if (c.fmt != kDefaultFmt) elog_set_fmt(c.level, c.fmt);
        std::string out = CaptureStdout(
            [&] { elog_output(c.level, c.tag, "main.cpp", "main", c.line, "%s", c.message); });
        EXPECT_EQ(Normalise(out), c.expected) << "level " << int(c.level) << " color " << c.color;
        if (!c.color) {
            EXPECT_EQ(out.find("\033["), std::string::npos);
        }
        if (c.fmt != kDefaultFmt) CaptureStdout([] { EasyloggerInit(ELOG_LVL_VERBOSE); });
    }
}

TEST_F(ElogTest, MacrosRecordTheSourceFileAsBuilt) {
    const long line = __LINE__ + 1;
    std::string out = CaptureStdout([] { elog_e("MAIN", "code %d", 5); });
    std::string expected = "\033[31;22m[ERROR  ] TIME - (MAIN)" + std::string(__FILE__) + " operator():" +
                           std::to_string(line) + ":>> code 5\033[0m\n";
    EXPECT_EQ(Normalise(out), expected);
}

TEST_F(ElogTest, OverlongLinesAreCutButKeepColourEndAndLineFeed) {
    const std::string longText(3000, 'x');
    for (bool color : {true, false}) {
        elog_set_text_color_enabled(color);
        std::string out =
            CaptureStdout([&] { elog_output(ELOG_LVL_ERROR, "MAIN", "main.cpp", "main", 1, "%s", longText.c_str()); });
        const std::string tail = color ? "\033[0m\n" : "\n";
        ASSERT_EQ(out.size(), 1019 + tail.size()) << "color " << color;
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
        EXPECT_EQ(out[1018], 'x');
    }

    // A prefix that alone fills the line (a very long source path) is cut
    // the same way and nothing runs past the buffer.
    elog_set_text_color_enabled(true);
    const std::string longFile(2000, 'f');
    std::string out =
        CaptureStdout([&] { elog_output(ELOG_LVL_ERROR, "MAIN", longFile.c_str(), "main", 1, "msg"); });
    ASSERT_EQ(out.size(), size_t{ELOG_LINE_BUF_SIZE});
    EXPECT_EQ(out.substr(out.size() - 5), "\033[0m\n");
    EXPECT_EQ(out.find("msg"), std::string::npos);
}

TEST_F(ElogTest, LevelFilterAndStartLine) {
    // The start line is written before the requested level applies.
    std::string start = CaptureStdout([] { EasyloggerInit(ELOG_LVL_WARN); });
    EXPECT_NE(Normalise(start).find("[INFO   ] TIME - (elog)"), std::string::npos) << start;

    std::string out = CaptureStdout([] {
        elog_i("MAIN", "info dropped");
        elog_w("MAIN", "warn kept");
        elog_e("MAIN", "error kept");
    });
    EXPECT_EQ(out.find("info dropped"), std::string::npos);
    EXPECT_NE(out.find("warn kept"), std::string::npos);
    EXPECT_NE(out.find("error kept"), std::string::npos);

    // A level above verbose switches all output off, raw lines included.
    CaptureStdout([] { EasyloggerInit(6); });
    EXPECT_FALSE(elog_get_output_enabled());
    EXPECT_EQ(CaptureStdout([] {
                  elog_a("MAIN", "assert");
                  elog_raw("raw\n");
              }),
              "");
}

TEST_F(ElogTest, LinesBelowTheLevelNeverWaitForAnotherThreadsWrite) {
    CaptureStdout([] { EasyloggerInit(ELOG_LVL_WARN); });
    // As while another thread's line goes out to a slow console.
    elog_port_output_lock();
    std::atomic<bool> done{false};
    std::thread caller([&done] {
        elog_d("MAIN", "debug dropped");
        elog_i("MAIN", "info dropped");
        if (elog_get_filter_lvl() == ELOG_LVL_WARN) done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool finished = done;
    elog_port_output_unlock();
    caller.join();
    EXPECT_TRUE(finished) << "a filtered line waited for the output lock";
}

TEST_F(ElogTest, TagFilterSeesTheCallsTagKeywordFilterOnlyThePrintedText) {
    elog_set_text_color_enabled(false);
    elog_set_filter_tag("JSON");
    std::string out = CaptureStdout([] {
        elog_d("COMMAND_JSON", "selected");
        elog_d("MAIN", "dropped by tag");
    });
    EXPECT_EQ(Normalise(out), "[DEBUG  ] TIME - operator():" + std::to_string(__LINE__ - 3) + ":>> selected\n");

    elog_set_filter_tag("");
    elog_set_filter_kw("MAIN");
    out = CaptureStdout([] {
        elog_d("MAIN", "debug line, tag not printed");
        elog_e("MAIN", "error line shows the tag");
        elog_d("OTHER", "MAIN in the message");
    });
    EXPECT_EQ(out.find("tag not printed"), std::string::npos);
    EXPECT_NE(out.find("error line shows the tag"), std::string::npos);
    EXPECT_NE(out.find("MAIN in the message"), std::string::npos);

    elog_set_filter_kw("");
    elog_set_output_enabled(false);
    EXPECT_EQ(CaptureStdout([] { elog_e("MAIN", "off"); }), "");
}

TEST_F(ElogTest, RawLinesHaveNoPrefixColourOrAddedLineFeed) {
    std::string out = CaptureStdout([] {
        elog_raw("%s=%d\n", "kEth0Ip", 7);
        elog_raw("no line feed");
    });
    EXPECT_EQ(out, "kEth0Ip=7\nno line feed");

    const std::string longText(3000, 'y');
    out = CaptureStdout([&] { elog_raw("%s", longText.c_str()); });
    EXPECT_EQ(out, std::string(ELOG_LINE_BUF_SIZE - 1, 'y'));
}

TEST_F(ElogTest, ConcurrentLinesNeverInterleave) {
    elog_set_text_color_enabled(false);
    std::string out = CaptureStdout([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 100; ++i) elog_e("MAIN", "thread %d line %d end", t, i);
            });
        }
        for (auto& th : threads) th.join();
    });
    const std::regex line("\\[ERROR  \\] [0-9:.]{15} - \\(MAIN\\)\\S+ operator\\(\\):[0-9]+:>> thread [0-3] line [0-9]+ end");
    size_t count = 0, start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1, ++count) {
        std::string one = out.substr(start, nl - start);
        ASSERT_TRUE(std::regex_match(one, line)) << one;
    }
    EXPECT_EQ(start, out.size());
    EXPECT_EQ(count, 400u);
}

// A log server on loopback that reads whole datagrams.
class LogServer {
public:
    LogServer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~LogServer() { close(fd_); }
    int port() const { return port_; }
    // One datagram, or "<none>" after the time-out.
    std::string Receive(int timeoutMs = 1000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return "<none>";
        char buf[2048];
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ElogTest, LogServerGetsGreetingThenOneDatagramPerLine) {
    LogServer server;
    CaptureStdout([] { elog_e("MAIN", "before any server"); });
    EXPECT_EQ(server.Receive(100), "<none>");

    char ip[] = "127.0.0.1";
    ASSERT_TRUE(elog_set_logserver_ip(ip, server.port()));
    EXPECT_EQ(server.Receive(), "Welcome back, debugger!\n");

    std::string console = CaptureStdout([] { elog_w("MAIN", "to the server"); });
    EXPECT_EQ(server.Receive(), console);
    console = CaptureStdout([] { elog_raw("raw text"); });
    EXPECT_EQ(server.Receive(), "raw text");
    EXPECT_EQ(console, "raw text");

    // A refused address keeps the previous server, which also gets the error.
    char bad[] = "300.1.1.1";
    bool accepted = true;
    console = CaptureStdout([&] { accepted = elog_set_logserver_ip(bad, 9); });
    EXPECT_FALSE(accepted);
    EXPECT_NE(console.find("set udp server ip(300.1.1.1) is Invalid!"), std::string::npos);
    EXPECT_NE(console.find("(elog)"), std::string::npos);
    EXPECT_EQ(server.Receive(), console);
    CaptureStdout([] { elog_e("MAIN", "still here"); });
    EXPECT_NE(server.Receive().find("still here"), std::string::npos);

    // No address stops the copy.
    EXPECT_TRUE(elog_set_logserver_ip(nullptr, server.port()));
    CaptureStdout([] { elog_e("MAIN", "after null"); });
    EXPECT_EQ(server.Receive(100), "<none>");
}

}  // namespace
