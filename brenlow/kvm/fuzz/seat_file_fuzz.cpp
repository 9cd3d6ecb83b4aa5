// The seat file (kvm.txt) and the extender file (ast.txt) a seat box reads
// when it starts and after an upload: the input is the seat file, or both
// files cut at "\n--\n".

#include <cstdint>
#include <string>
#include <vector>

#include "kvm/kvm_config.h"
#include "seat_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (seat_fuzz::StartPlatform(), true);
    (void)ready;
    std::vector<std::string> files = box::fuzzing::SplitMessages(data, size, 2);
    g_seat.Reset();
    g_seat.kvm_size = SIZE_S{640, 360};
    g_seat.local_ip = seat_fuzz::kHere;
    const std::string& seat = files[0];
    seat_fuzz::ReadSeatFile(reinterpret_cast<const uint8_t*>(seat.data()), seat.size());
    if (files.size() > 1) {
        box::fuzzing::WriteBoxFile(kAstConfigFile, reinterpret_cast<const uint8_t*>(files[1].data()), files[1].size());
        GetAstInfo();
    }
    return 0;
}
