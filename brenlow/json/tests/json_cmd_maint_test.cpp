// removeFile, operateReg, setGpioReg and setCorvale: files in the temporary
// root, words in the simulated register file, shell lines in the command
// journal, and the replies on loopback.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/tests/json_diag_fixture.h"

using diag_test::DiagTest;
using diag_test::ReplyReceiver;

namespace {

class JsonMaintTest : public DiagTest {
protected:
    std::string Reply() {
        std::string text;
        EXPECT_TRUE(peer_.Recv(&text)) << "no reply";
        return text;
    }
    bool Quiet() {
        std::string extra;
        return !peer_.Recv(&extra, 50);
    }
    std::vector<platform::RegisterAccess> Writes() {
        std::vector<platform::RegisterAccess> out;
        for (const platform::RegisterAccess& a : platform::RegisterTrace())
            if (a.op == 'W') out.push_back(a);
        return out;
    }
};

// ---- operateReg ----

TEST_F(JsonMaintTest, RegisterReadModifyWrite) {
    const uint32_t reg = 0x120F0060;
    const struct {
        const char* extra;  // the mask member, if any
        uint32_t written;
    } cases[] = {
        {"", 0xFF},
        {",\"io_mask\":\"0xF0\"", 0xFF},
        {",\"io_mask\":\"30\"", 0x3F},
        {",\"io_mask\":\"0\"", 0xFF},  // a zero mask keeps the whole old word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        platform::ClearRegisters();
        platform::PresetRegister(reg, 0xF0);
        Run("operateReg", std::string("{\"io_reg\":\"0x120F0060\",\"io_value\":\"0x0F\"") + c.extra + "}");
        EXPECT_EQ(Reply(), Ack("operateReg"));
        EXPECT_EQ(platform::PeekRegister(reg), c.written);
    }

    // Address 0: acknowledged, nothing touched.
    platform::ClearRegisters();
    Run("operateReg", "{\"io_reg\":\"0\",\"io_value\":\"1\"}");
    EXPECT_EQ(Reply(), Ack("operateReg"));
    EXPECT_TRUE(platform::RegisterTrace().empty());
}

TEST_F(JsonMaintTest, RegisterNumbersAreCheckedBeforeUse) {
    const char* const values[] = {
        "{\"io_reg\":\"0x120F0060\"}",                                     // io_value missing
        "{\"io_reg\":\"0x120F0060\",\"io_value\":15}",                     // not a string
        "{\"io_reg\":\"0x120F0060\",\"io_value\":\"0x1FFFFFFFF\"}",        // wider than a word
        "{\"io_reg\":\"0x120F0060\",\"io_value\":\"12g\"}",                // not hexadecimal
        "{\"io_reg\":\"0x120F0060\",\"io_value\":\"\"}",                   // empty
        "{\"io_reg\":\"0x120F0060\",\"io_value\":\"1\",\"io_mask\":\"x\"}",  // bad mask
        "{\"io_reg\":\"0x80000000\",\"io_value\":\"1\"}",                  // memory, not a register
        "{\"io_reg\":\"0x0FFFFFFC\",\"io_value\":\"1\"}",
        "{\"io_reg\":\"0x120F0061\",\"io_value\":\"1\"}",                  // not word-aligned
        "{\"io_reg\":\"0x1120F0060\",\"io_value\":\"1\"}",
        "{\"io_reg\":\"zz\",\"io_value\":\"1\"}",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        Run("operateReg", value);
        EXPECT_EQ(Reply(), Error("operateReg", "0x100000"));
    }
    EXPECT_TRUE(log_.WaitFor("operateReg->io_value Invalid format"));
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Quiet());
}

// ---- setGpioReg ----

TEST_F(JsonMaintTest, GpioInSetsUpThePinAndAnswersItsLevel) {
    const uint32_t base = 0x12180000;  // group 3
    platform::PresetRegister(base + 0x400, 0x1FF);
    platform::PresetRegister(base + (0x10 << 2), 0x10);
    Run("setGpioReg", "{\"io_name\":\"gpio3_4\",\"io_mode\":\"in\"}", "Gpio");
    EXPECT_EQ(Reply(), "{\"Type\":\"Gpio\",\"Function\":\"setGpioReg\",\"Value\":{\"io_name\":\"gpio3_4\",\"io_value\":1}}");
    EXPECT_EQ(Reply(), Ack("setGpioReg"));
    EXPECT_EQ(platform::PeekRegister(0x120F0060), 1u);  // multiplexing
    EXPECT_EQ(platform::PeekRegister(base + 0x400), 0xEFu);  // bit 4 cleared, low byte kept

    // The same pin by its registers: the group is not known.
    platform::PresetRegister(base + (0x10 << 2), 0x00);
    Run("setGpioReg", "{\"io_reg\":\"0x060|0x1|0x12180040\",\"io_mode\":\"in\"}", "Gpio");
    EXPECT_EQ(Reply(), "{\"Type\":\"Gpio\",\"Function\":\"setGpioReg\",\"Value\":{\"io_name\":\"gpio-1_4\",\"io_value\":0}}");
    EXPECT_EQ(Reply(), Ack("setGpioReg"));
}

TEST_F(JsonMaintTest, GpioOutDrivesThePin) {
    const uint32_t base = 0x12290000;  // group 20: bit 0 needs no multiplexing
    platform::PresetRegister(base + 0x400, 0x80);
    Run("setGpioReg", "{\"io_name\":\"gpio20_0\",\"io_mode\":\"out\",\"io_write\":1}");
    EXPECT_EQ(Reply(), Ack("setGpioReg"));
    std::vector<platform::RegisterAccess> writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].addr, base + 0x400);
    EXPECT_EQ(writes[0].value, 0x81u);
    EXPECT_EQ(writes[1].addr, base + (0x01 << 2));
    EXPECT_EQ(writes[1].value, 1u);
    EXPECT_TRUE(log_.WaitFor("muxctrl is JTAG_EN"));

    // Without a level the pin is driven low.
    platform::ClearRegisters();
    Run("setGpioReg", "{\"io_name\":\"gpio24_5\",\"io_mode\":\"out\"}");
    EXPECT_EQ(Reply(), Ack("setGpioReg"));
    EXPECT_EQ(platform::PeekRegister(0x120F027C), 1u);
    EXPECT_EQ(platform::PeekRegister(0x122D0000 + (0x20 << 2)), 0u);
    EXPECT_EQ(platform::PeekRegister(0x122D0400), 0x20u);
}

TEST_F(JsonMaintTest, GpioRefusesWhatNamesNoPin) {
    const char* const values[] = {
        "{\"io_name\":\"gpio25_0\",\"io_mode\":\"in\"}",
        "{\"io_name\":\"gpio3_8\",\"io_mode\":\"in\"}",
        "{\"io_name\":\"gpio3\",\"io_mode\":\"in\"}",
        "{\"io_name\":\"gpio3_4_1\",\"io_mode\":\"in\"}",
        "{\"io_name\":\"gpio-1_4\",\"io_mode\":\"in\"}",
        "{\"io_name\":\"gpio3x_4\",\"io_mode\":\"in\"}",
        "{\"io_name\":\"gpio99999999999_4\",\"io_mode\":\"in\"}",
        "{\"io_name\":\"pin3_4\",\"io_mode\":\"in\"}",  // unresolved
        "{\"io_mode\":\"in\"}",                        // neither key
        "{\"io_name\":\"gpio3_4\"}",                   // no mode
        "{\"io_name\":\"gpio3_4\",\"io_mode\":\"IN\"}",
        "{\"io_name\":\"gpio3_4\",\"io_mode\":\"out\",\"io_write\":2}",
        "{\"io_name\":\"gpio3_4\",\"io_mode\":\"out\",\"io_write\":-1}",
        "{\"io_name\":\"gpio3_4\",\"io_mode\":\"out\",\"io_write\":0.5}",
        "{\"io_reg\":\"0x060|0x1\",\"io_mode\":\"in\"}",
        "{\"io_reg\":\"0x060|0x1|0x12180040|0\",\"io_mode\":\"in\"}",
        "{\"io_reg\":\"0x060|0x1|0x12180000\",\"io_mode\":\"in\"}",  // no pin selected
        "{\"io_reg\":\"0x060|0x1|0x12180400\",\"io_mode\":\"in\"}",  // the direction register
        "{\"io_reg\":\"0x060|0x1|0x12180060\",\"io_mode\":\"in\"}",  // two pins at once
        "{\"io_reg\":\"0x060|0x1|0x80000040\",\"io_mode\":\"in\"}",  // no GPIO bank
        "{\"io_reg\":\"0x10060|0x1|0x12180040\",\"io_mode\":\"in\"}",  // beyond the multiplexing block
        "{\"io_reg\":\"0x0zz|0x1|0x12180040\",\"io_mode\":\"in\"}",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        Run("setGpioReg", value);
        EXPECT_EQ(Reply(), Error("setGpioReg", "0x100001"));
    }
    EXPECT_TRUE(log_.WaitFor("setGpioReg->gpio_group or gpio Invalid format"));
    EXPECT_TRUE(log_.WaitFor("setGpioReg->io_mode is missing"));
    EXPECT_TRUE(log_.WaitFor("setGpioReg->io_name or io_reg Invalid format"));
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(Quiet());
}

// ---- removeFile ----

TEST_F(JsonMaintTest, RemovesDataFilesAndNamedFiles) {
    root_.WriteFile("/data/net.ini", "kEth0Ip=1\n");
    root_.WriteFile("/data/media.json", "[]\n");
    root_.WriteFile("/tmp/old.bin", "x");
    root_.WriteFile("/data/log/bin_up.log", "x");
    root_.WriteFile("/a b;c", "x");   // in the working folder
    root_.WriteFile("/a", "keep");
    root_.WriteFile("/b;c", "keep");
    ASSERT_EQ(mkdir(root_.Host("/data/folder").c_str(), 0755), 0);

    const char* const names[] = {"net.ini", "media.json", "/tmp/old.bin", "/data/log/bin_up.log",
                                 "a b;c",   "missing",    "/data/folder", "/data/./log/../x"};
    for (const char* name : names) Run("removeFile", std::string("{\"filename\":\"") + name + "\"}");
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]) - 1; ++i) EXPECT_EQ(Reply(), Ack("removeFile"));
    EXPECT_EQ(Reply(), Error("removeFile", "0x100002"));  // ".." in the path
    EXPECT_FALSE(root_.Exists("/data/net.ini"));
    EXPECT_FALSE(root_.Exists("/data/media.json"));
    EXPECT_FALSE(root_.Exists("/tmp/old.bin"));
    EXPECT_FALSE(root_.Exists("/data/log/bin_up.log"));
    EXPECT_FALSE(root_.Exists("/a b;c"));
    EXPECT_EQ(root_.ReadFile("/a"), "keep");
    EXPECT_EQ(root_.ReadFile("/b;c"), "keep");
    EXPECT_TRUE(root_.Exists("/data/folder"));
    EXPECT_TRUE(box::ReadCommandJournal().empty());

    // Absent or not text: nothing removed, acknowledged.
    Run("removeFile", "{}");
    EXPECT_EQ(Reply(), Ack("removeFile"));
    Run("removeFile", "{\"filename\":5}");
    EXPECT_EQ(Reply(), Ack("removeFile"));
}

TEST_F(JsonMaintTest, RefusesProgramFilesAndPathsLeavingTheAllowedFolders) {
    root_.WriteFile("/libpelmora.so", "x");
    root_.WriteFile("/brenlow", "x");
    root_.WriteFile("/lib/libz.so.1", "x");
    root_.WriteFile("/bin/brenlow", "x");
    root_.WriteFile("/etc/passwd", "x");
    root_.WriteFile("/outside/secret", "x");
    root_.WriteFile("/data/in.txt", "x");
    ASSERT_EQ(symlink(root_.Host("/outside").c_str(), root_.Host("/data/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(root_.Host("/outside/secret").c_str(), root_.Host("/data/filelink").c_str()), 0);
    ASSERT_EQ(symlink(root_.Host("/outside").c_str(), root_.Host("/cwdlink").c_str()), 0);

    const char* const names[] = {"libpelmora.so", "brenlow",  "load",           "dog.sh",
                                 "trellan",       "./brenlow", "bin/brenlow",   "lib/libz.so.1",
                                 "/etc/passwd",   "../etc/passwd", "/data/../etc/passwd", "/data",
                                 "/data/dirlink/secret", "/data/filelink", "cwdlink/secret", "",
                                 "/",             "/datax/in.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Run("removeFile", std::string("{\"filename\":\"") + name + "\"}");
        EXPECT_EQ(Reply(), Error("removeFile", "0x100002"));
    }
    Run("removeFile", "{\"filename\":\"/data/" + std::string(300, 'x') + "\"}");
    EXPECT_EQ(Reply(), Error("removeFile", "0x100002"));
    EXPECT_TRUE(log_.WaitFor("Host want to remove [brenlow] was prevented."));
    for (const char* kept : {"/libpelmora.so", "/brenlow", "/lib/libz.so.1", "/bin/brenlow", "/etc/passwd",
                             "/outside/secret", "/data/in.txt"})
        EXPECT_TRUE(root_.Exists(kept)) << kept;
    struct stat st;
    EXPECT_EQ(lstat(root_.Host("/data/filelink").c_str(), &st), 0);
}

// ---- any command, a Value of the wrong shape ----

TEST_F(JsonMaintTest, ValuesOfTheWrongShapeAreAnsweredNotTrusted) {
    const struct {
        const char* function;
        std::string reply;  // "" : no reply
    } cases[] = {
        {"removeFile", Ack("removeFile")},
        {"operateReg", Error("operateReg", "0x100000")},
        {"setGpioReg", Error("setGpioReg", "0x100001")},
        {"setCorvale", Ack("setCorvale")},
        {"setLogConfig", Ack("setLogConfig")},
        {"getLog", ""},
        {"getSystemMsg", ""},
        {"getShellMsg", ""},
    };
    for (const char* value : {"5", "\"text\"", "[1,2]", "null", "{\"filename\":[],\"cmd\":{},\"io_reg\":1}"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.function) + " " + value);
            Run(c.function, value);
            if (c.reply.empty())
                EXPECT_TRUE(Quiet());
            else
                EXPECT_EQ(Reply(), c.reply);
        }
    }
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(box::ReadCommandJournal().empty());
}

// ---- setCorvale ----

class JsonCorvaleTest : public JsonMaintTest {
protected:
    void SetUp() override {
        JsonMaintTest::SetUp();
        const std::pair<SoftwareConfig::SW_CFG_ID_E, const char*> defaults[] = {
            {SoftwareConfig::kTickAuto, "0"},    {SoftwareConfig::kTickModule, "slave"},
            {SoftwareConfig::kTickRate, "512"},  {SoftwareConfig::kTickFine, "1"},
            {SoftwareConfig::kTickOffset, "80"}, {SoftwareConfig::kTickMDelay, "-1"},
            {SoftwareConfig::kTickServerIp, "-1"}, {SoftwareConfig::kTickServerPort, "-1"},
        };
        for (const auto& d : defaults) config_->SetConfig(d.first, d.second);
        g_shell.gb_master = 0;
    }
    int Kills() {
        int n = 0;
        for (const std::string& line : box::ReadCommandJournal()) n += line == "killall corvale";
        return n;
    }
    std::string Get(SoftwareConfig::SW_CFG_ID_E id) { return config_->GetConfig(id); }
};

TEST_F(JsonCorvaleTest, RoleMessageRestartsCorvaleOnlyOnAChange) {
    Run("setCorvale", "{\"module\":\"master\"}");
    EXPECT_EQ(Reply(), Ack("setCorvale"));
    EXPECT_EQ(Get(SoftwareConfig::kTickModule), "master");
    EXPECT_EQ(Kills(), 1);
    EXPECT_EQ(g_shell.gb_master, 1);
    EXPECT_NE(root_.ReadFile("/data/software.ini").find("\nkTickModule=master\n"), std::string::npos);

    Run("setCorvale", "{\"module\":\"master\"}");
    EXPECT_EQ(Reply(), Ack("setCorvale"));
    EXPECT_EQ(Kills(), 1);

    Run("setCorvale", "{\"module\":\"Master\"}");
    EXPECT_EQ(Reply(), Ack("setCorvale"));
    EXPECT_TRUE(log_.WaitFor("corvale->module Invalid format"));
    EXPECT_EQ(Get(SoftwareConfig::kTickModule), "master");
    EXPECT_EQ(g_shell.gb_master, 1);

    Run("setCorvale", "{\"module\":\"slave\"}");
    EXPECT_EQ(Reply(), Ack("setCorvale"));
    EXPECT_EQ(g_shell.gb_master, 0);
    EXPECT_EQ(Kills(), 2);
}

TEST_F(JsonCorvaleTest, RangesAndTypes) {
    const struct {
        const char* value;
        SoftwareConfig::SW_CFG_ID_E id;
        const char* stored;  // what the setting holds afterwards
        bool kills;
    } cases[] = {
        {"{\"rate\":0}", SoftwareConfig::kTickRate, "512", false},
        {"{\"rate\":1024}", SoftwareConfig::kTickRate, "512", false},
        {"{\"rate\":512}", SoftwareConfig::kTickRate, "512", false},
        {"{\"rate\":1.5}", SoftwareConfig::kTickRate, "512", false},
        {"{\"rate\":\"7\"}", SoftwareConfig::kTickRate, "512", false},
        {"{\"rate\":1}", SoftwareConfig::kTickRate, "1", true},
        {"{\"rate\":1023}", SoftwareConfig::kTickRate, "1023", true},
        {"{\"offset\":-900}", SoftwareConfig::kTickOffset, "80", false},
        {"{\"offset\":1e300}", SoftwareConfig::kTickOffset, "80", false},
        {"{\"offset\":-899}", SoftwareConfig::kTickOffset, "-899", true},
        {"{\"master_delay\":16700}", SoftwareConfig::kTickMDelay, "-1", false},
        {"{\"master_delay\":-1}", SoftwareConfig::kTickMDelay, "-1", false},
        {"{\"master_delay\":16699}", SoftwareConfig::kTickMDelay, "16699", true},
        {"{\"auto\":true}", SoftwareConfig::kTickAuto, "1", true},
        {"{\"auto\":1}", SoftwareConfig::kTickAuto, "1", false},
        {"{\"fine\":true}", SoftwareConfig::kTickFine, "1", false},
        {"{\"fine\":false}", SoftwareConfig::kTickFine, "0", true},
        {"{\"master_ip\":\"224.1.2.3\"}", SoftwareConfig::kTickServerIp, "224.1.2.3", true},
        {"{\"master_ip\":\"224.1.2.3 -x; reboot\"}", SoftwareConfig::kTickServerIp, "224.1.2.3", false},
        {"{\"master_ip\":\"-1\"}", SoftwareConfig::kTickServerIp, "-1", true},
        {"{\"master_port\":70000}", SoftwareConfig::kTickServerPort, "-1", false},
        {"{\"master_port\":9000}", SoftwareConfig::kTickServerPort, "9000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        int before = Kills();
        Run("setCorvale", c.value);
        EXPECT_EQ(Reply(), Ack("setCorvale"));
        EXPECT_EQ(Get(c.id), c.stored);
        EXPECT_EQ(Kills() - before, c.kills ? 1 : 0);
    }
    EXPECT_TRUE(log_.WaitFor("corvale->rate Invalid format"));
    EXPECT_TRUE(log_.WaitFor("corvale->offset Invalid format"));
    EXPECT_TRUE(log_.WaitFor("corvale->master_delay Invalid format"));
    EXPECT_TRUE(log_.WaitFor("corvale->master_ip Invalid format"));
}

}  // namespace
