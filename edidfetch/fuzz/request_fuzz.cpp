// Datagrams of the EDID reader's port (UDP 65432) as its loop hands them
// on, zero-terminated in its receive buffer: the first piece of the input
// (cut at "\n--\n") is the board description (/version/hardware_info) the
// program read at start, the others are the datagrams. A monitor with a
// valid EDID is attached, so a request reads it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ddc_monitor.h"
#include "main.h"
#include "soft_i2c.h"
#include "testing/fuzz_support.h"

namespace {

void NoPause(unsigned) {}

// A base block without extensions: header, a few plain fields, checksum.
std::vector<uint8_t> Edid() {
    std::vector<uint8_t> e(128, 0);
    const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(e.data(), header, sizeof header);
    e[8] = 0x10;
    e[9] = 0xAC;
    e[18] = 1;
    e[19] = 3;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += e[i];
    e[127] = static_cast<uint8_t>(256 - sum % 256);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static bool ready = [] {
        box::fuzzing::EnterRoot();
        SetI2cPause(NoPause);
        std::vector<uint8_t> edid = Edid();
        box::fuzzing::WriteBoxFile(platform::kDdcMonitorFile, edid.data(), edid.size());
        return true;
    }();
    (void)ready;
    std::vector<std::string> pieces = box::fuzzing::SplitMessages(data, size, 16);
    box::fuzzing::WriteBoxFile(kHardwareInfoFile, reinterpret_cast<const uint8_t*>(pieces[0].data()),
                               pieces[0].size());
    char board[kBoardIdSize] = {0};
    get_hw_version(board);
    for (size_t i = 1; i < pieces.size(); ++i) {
        char buffer[kRequestBufferSize];
        std::memset(buffer, 0, sizeof buffer);
        const size_t n = std::min(pieces[i].size(), sizeof buffer - 1);
        std::memcpy(buffer, pieces[i].data(), n);
        HandleRequest(buffer, static_cast<long>(n), board);
    }
    return 0;
}
