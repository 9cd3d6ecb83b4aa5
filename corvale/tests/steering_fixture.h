#pragma once

// The slave's steering on a board whose DAC is the platform's spidev node,
// from the settings every steering case starts with.

#include <gtest/gtest.h>

#include "board.h"
#include "hi_reg.h"
#include "main.h"
#include "spi.h"
#include "testing/temp_root.h"

class SteeringFixture : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V3\"}\n");
        testing::internal::CaptureStdout();
        InitGPIO();
        testing::internal::GetCapturedStdout();
        g_options = Options{};
        platform::ClearDacWrites();
    }
    void TearDown() override {
        spi_destroy();
        g_options = Options{};
    }
};
