#pragma once

// tolvane's parts driven in this process: each test works in a fresh root
// that is also its working folder (the settings file is ./tolvane.ini),
// with fresh settings and no open port.

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "box_clock.h"
#include "myserial.h"
#include "sim_registers.h"
#include "singleton.h"
#include "software_config.h"
#include "testing/temp_root.h"

namespace tolvane {

class TolvaneUnitTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        ResetSettings();
        MySerial::close_port();
        platform::ClearRegisters();
    }
    void TearDown() override {
        MySerial::close_port();
        box::SetClock(nullptr);
        if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
    }
    static std::shared_ptr<SoftwareConfig> Settings() { return Singleton<SoftwareConfig>::instance(); }
    static void ResetSettings() {
        SoftwareConfig defaults;
        for (int id = 0; id < SoftwareConfig::kSoftWareConfigIDMax; ++id) {
            auto i = static_cast<SoftwareConfig::SoftWareConfigID>(id);
            Settings()->SetConfig(i, defaults.GetConfig(i));
        }
    }
    std::string cwd_;
};

}  // namespace tolvane
