// Snapshot packets of a preview tile ({u32 count, u32 index, data}) through
// the tile's reassembly; every picture it completes is read whole.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "kvm/kvm_preview.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::EnterRoot();
    SnapAssembler assembler;
    unsigned long long sum = 0;
    for (const std::string& d : box::fuzzing::SplitMessages(data, size, 512)) {
        if (assembler.Add(reinterpret_cast<const uint8_t*>(d.data()), d.size()) != SnapAssembler::kComplete) continue;
        const uint8_t* picture = assembler.Picture();
        for (size_t i = 0; i < assembler.Length(); ++i) sum += picture[i];
    }
    return 0;
}
