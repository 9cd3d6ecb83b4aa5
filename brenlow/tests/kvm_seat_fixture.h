#pragma once

// Shared by the seat tests: the compositor's frames bound on the software
// platform (draw_fixture.h), a seat screen of that size, the seat state at
// its initial values and this box at 127.0.0.1.

#include "draw_fixture.h"
#include "kvm/kvm_config.h"
#include "kvm/kvm_data.h"
#include "singleton.h"
#include "software_config.h"

namespace kvmtest {

// Lines joined with CR LF, as the seat files are written.
inline std::string Crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

class SeatFixture : public drawtest::DrawFixture {
protected:
    void SetUp() override {
        drawtest::DrawFixture::SetUp();
        ResetSeatState();
        kvm_size = SIZE_S{drawtest::kW, drawtest::kH};
        local_ip = "127.0.0.1";
    }
    void TearDown() override {
        ResetSeatState();
        drawtest::DrawFixture::TearDown();
    }

    void WriteKvm(const std::string& text) { ASSERT_TRUE(root_.WriteFile(kKvmConfigFile, text)); }
    void WriteAst(const std::string& text) { ASSERT_TRUE(root_.WriteFile(kAstConfigFile, text)); }

};

}  // namespace kvmtest
