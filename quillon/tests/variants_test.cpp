// What each board variant does to the pins of its IO lines and its IR
// port, written out in full: every register access, every command and every
// console line, for every variant the channels know and a few they do not.
// The expected text was taken from the channels as they stood before their
// variant branches became tables, so any value that moved shows up here.

#include <regex>
#include <sstream>

#include "box_clock.h"
#include "infrared.h"
#include "io.h"
#include "main.h"
#include "relay.h"
#include "rs232.h"
#include "rs485.h"
#include "uart.h"
#include "quillon_fixture.h"
#include "testing/held_device.h"

namespace quillon_test {
namespace {

const char kExpectedIoTraces[] =
#include "variant_traces_io.inc"
    ;
const char kExpectedIrTraces[] =
#include "variant_traces_ir.inc"
    ;
const char kExpectedChannelTraces[] =
#include "variant_traces_channels.inc"
    ;

struct Board {
    const char* name;
    unsigned ver;
    uint8_t nj;
    uint8_t out;
};

// Every selector of the channels' variant rows, and variants with no row.
const Board kBoards[] = {
    {"0 nj", 0, 1, 0}, {"0", 0, 0, 0},     {"1", 1, 0, 0},       {"2", 2, 0, 0},       {"3", 3, 0, 0},
    {"4", 4, 0, 0},    {"5", 5, 0, 0},     {"6", 6, 0, 0},       {"7", 7, 0, 0},       {"8", 8, 0, 0},
    {"9", 9, 0, 0},    {"10", 10, 0, 0},   {"11", 11, 0, 0},     {"12", 12, 0, 0},     {"13", 13, 0, 0},
    {"14", 14, 0, 0},  {"15", 15, 0, 0},   {"16 in", 16, 0, 0},  {"16 out", 16, 0, 1}, {"17 in", 17, 0, 0},
    {"17 out", 17, 0, 1}, {"18", 18, 0, 0}, {"19", 19, 0, 0},    {"20", 20, 0, 0},     {"21", 21, 0, 0},
    {"22", 22, 0, 0},  {"18 nj", 18, 1, 0}, {"4 out", 4, 0, 1},
};

std::string Accesses() {
    std::string out;
    char line[48];
    for (const platform::RegisterAccess& a : platform::RegisterTrace()) {
        if (a.op == 'W') snprintf(line, sizeof line, "  W 0x%08x 0x%x\n", a.addr, a.value);
        else snprintf(line, sizeof line, "  R 0x%08x\n", a.addr);
        out += line;
    }
    return out;
}

// Console lines without the call sites' line numbers, which only say where
// in the source a message stands.
std::string Console(const std::string& text) {
    std::string plain = std::regex_replace(text, std::regex("\\]-[0-9]+: "), "]: ");
    std::string out;
    std::istringstream lines(plain);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) out += "  > " + line + "\n";
    return out;
}

// The same, a run of one repeated access written once: how often a wait
// looks at a flag register is the machine's speed, not the variant's.
std::string CollapsedAccesses() {
    std::string out, last;
    std::istringstream lines(Accesses());
    std::string line;
    while (std::getline(lines, line)) {
        if (line == last) continue;
        out += line + "\n";
        last = line;
    }
    return out;
}

std::string Commands() {
    std::string out;
    for (const std::string& c : box::ReadCommandJournal()) out += "  $ " + c + "\n";
    box::ClearCommandJournal();
    return out;
}

class VariantsTest : public QuillonUnitTest {
protected:
    void SetUp() override {
        QuillonUnitTest::SetUp();
        box::SetClock(&clock_);
    }
    void TearDown() override { box::SetClock(nullptr); }

    void Fresh(const Board& b) {
        platform::ClearRegisters();
        platform::ReloadBoard();
        box::ClearCommandJournal();
        g_board.hd_ver = b.ver;
        g_board.ir_nj_700k = b.nj;
        g_board.outmode = b.out;
    }

    box::FakeClock clock_;
    UdpPeer tool_;
};

TEST_F(VariantsTest, IoLinePinsOfEveryVariant) {
    std::string got;
    for (const Board& b : kBoards) {
        for (int line : {0, 1}) {
            for (int mode : {1, 2, 3}) {
                for (int ir : {0, 1}) {
                    if (ir && line == 0) continue;
                    Fresh(b);
                    cfg_->reset();
                    iniParam();
                    global_data.kSet0IO = global_data.kSet1IO = mode;
                    global_data.kenInfrared = ir;
                    char head[96];
                    snprintf(head, sizeof head, "variant %s line %d mode %d%s\n", b.name, line, mode, ir ? " ir" : "");
                    got += head;
                    fflush(stdout);
                    testing::internal::CaptureStdout();
                    {
                        io x;
                        int result = x.ioIni(line);
                        got += "  ioIni " + std::to_string(result) + "\n" + Accesses();
                        platform::ClearRegisters();
                        x.IOSet(1, line);
                        got += "  set 1\n" + Accesses();
                        platform::ClearRegisters();
                        x.IOSet(0, line);
                        got += "  set 0\n" + Accesses();
                        if (result == 1 && mode == 1) {
                            platform::ClearRegisters();
                            std::string ask = "getIO_" + std::to_string(line);
                            if (tool_.SendTo("127.0.0.1", line == 0 ? 16458 : 16457, ask)) x.rcvData2IO();
                            got += "  query\n" + Accesses() + "  answer " + tool_.Receive(2000) + "\n";
                        }
                    }
                    fflush(stdout);
                    got += Console(testing::internal::GetCapturedStdout());
                }
            }
        }
    }
    EXPECT_EQ(got, kExpectedIoTraces);
    if (got != kExpectedIoTraces) printf("---- io traces ----\n%s---- end ----\n", got.c_str());
}

TEST_F(VariantsTest, IrModuleAndPinsOfEveryVariant) {
    platform::testing::HeldDevice device("/dev/gpio_ir");
    ASSERT_TRUE(device.ok());
    std::string got;
    for (const Board& b : kBoards) {
        for (int timer : {1, 0}) {
            for (int mode : {0, 1, 2}) {
                if (!timer && mode != 1) continue;
                Fresh(b);
                g_board.irTime = static_cast<uint8_t>(timer);
                global_data.kenInfrared = mode;
                char head[96];
                snprintf(head, sizeof head, "variant %s %s mode %d\n", b.name, timer ? "timer" : "uart", mode);
                got += head;
                fflush(stdout);
                testing::internal::CaptureStdout();
                {
                    infrared ir;
                    int result = ir.infraredIni(mode);
                    got += "  infraredIni " + std::to_string(result) + "\n" + Accesses();
                }
                for (const std::string& c : box::ReadCommandJournal()) got += "  $ " + c + "\n";
                fflush(stdout);
                got += Console(testing::internal::GetCapturedStdout());
            }
        }
    }
    EXPECT_EQ(got, kExpectedIrTraces);
    if (got != kExpectedIrTraces) printf("---- ir traces ----\n%s---- end ----\n", got.c_str());
}

TEST_F(VariantsTest, RelayRs485Rs232AndBoardSettingsOfEveryVariant) {
    // Every UART the channels may open is there.
    std::vector<std::unique_ptr<PtyLine>> uarts;
    for (int n = 0; n < 5; ++n) {
        uarts.push_back(std::make_unique<PtyLine>("/dev/ttyAMA" + std::to_string(n)));
        ASSERT_TRUE(uarts.back()->ok());
    }
    std::string got;
    auto console = [&] {
        fflush(stdout);
        std::string text = std::regex_replace(testing::internal::GetCapturedStdout(),
                                              std::regex("start:[0-9]+ us, stop:[0-9]+ us"), "start:_ us, stop:_ us");
        // A wait's lines repeat as often as it looks: written once.
        std::string last, line;
        std::istringstream lines(Console(text));
        while (std::getline(lines, line)) {
            if (line != last) got += line + "\n";
            last = line;
        }
    };
    for (const Board& b : kBoards) {
        got += std::string("variant ") + b.name + " relay\n";
        Fresh(b);
        cfg_->reset();
        iniParam();
        global_data.krelayst = 1;
        fflush(stdout);
        testing::internal::CaptureStdout();
        {
            relay r;
            r.relayIni();
            got += "  relayIni\n" + Accesses();
            for (int number : {0, 1}) {
                for (int level : {0, 1}) {
                    platform::ClearRegisters();
                    int result = r.relaySet(level, number);
                    got += "  relaySet " + std::to_string(level) + "," + std::to_string(number) + " " +
                           std::to_string(result) + "\n" + Accesses();
                }
            }
        }
        console();

        got += std::string("variant ") + b.name + " rs485\n";
        Fresh(b);
        cfg_->reset();
        iniParam();
        fflush(stdout);
        testing::internal::CaptureStdout();
        {
            rs485 x;
            x.iniRs485();
            got += "  iniRs485\n" + Accesses() + Commands();
            platform::ClearRegisters();
            if (tool_.SendTo("127.0.0.1", 16485, "ab")) x.rcvData2uart();
            got += "  send\n" + CollapsedAccesses();
        }
        got += Commands();
        console();

        got += std::string("variant ") + b.name + " rs232\n";
        Fresh(b);
        cfg_->reset();
        iniParam();
        global_data.kTcpEnable = 0;
        fflush(stdout);
        testing::internal::CaptureStdout();
        {
            rs232 x;
            x.iniRs232();
            got += "  iniRs232 second " + std::string(x.uartFd1 >= 0 ? "open" : "none") + " udp2 " +
                   (x.sockFd2 >= 0 ? "yes" : "no") + "\n" + Accesses() + Commands();
        }
        console();

        got += std::string("variant ") + b.name + " com3\n";
        Fresh(b);
        fflush(stdout);
        testing::internal::CaptureStdout();
        {
            int fd = -1;
            int opened = open_port("com3", &fd);
            got += "  open_port " + std::to_string(opened) + "\n" + Accesses() + Commands();
            CloseDevice(&fd);
        }
        console();

        for (const char* identity : {"unknown", "KTPB23014d4_7020_V1"}) {
            got += std::string("variant ") + b.name + " adaptations " + identity + "\n";
            Fresh(b);
            cfg_->reset();
            fflush(stdout);
            testing::internal::CaptureStdout();
            ApplyBoardAdaptations(identity);
            got += "  232 " + cfg_->GetConfig(SoftwareConfig::k232port) + " 485 " +
                   cfg_->GetConfig(SoftwareConfig::k485port) + "\n" + Accesses() + Commands();
            console();
        }
    }
    EXPECT_EQ(got, kExpectedChannelTraces);
    if (got != kExpectedChannelTraces) printf("---- channel traces ----\n%s---- end ----\n", got.c_str());
}

}  // namespace
}  // namespace quillon_test
