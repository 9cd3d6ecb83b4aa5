#pragma once

// Test support of the encoder's display, clock, system, diagnostic and GPIO
// commands: the dispatcher's fixture with the box's folders made, the
// journal and the platform trace cleared, and the journal as the commands
// were issued.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "commandmap_fixture.h"
#include "mpp_core.h"

namespace ostrel_testing {

class HandlerTest : public CommandMapTest {
protected:
    void SetUp() override {
        CommandMapTest::SetUp();
        for (const char* dir : {"/tmp", "/version", "/home", "/home/public", "/home/input"})
            mkdir((root_.path() + dir).c_str(), 0755);
        mpp::ClearTrace();
        box::ClearCommandJournal();
    }

    static std::string Cmd(const std::string& function, const std::string& value, const std::string& type = "System") {
        return "{\"Type\":\"" + type + "\",\"Function\":\"" + function + "\",\"Value\":" + value + "}";
    }

    // The command journal; commands ending in a line feed show a blank there.
    static std::vector<std::string> Journal() {
        std::vector<std::string> out;
        for (std::string line : box::ReadCommandJournal()) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace ostrel_testing
