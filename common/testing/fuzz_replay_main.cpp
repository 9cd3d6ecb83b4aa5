// The fuzz targets in the test build: instead of libFuzzer, this main feeds
// the entry point every file of the folders (or the files) it is given, the
// seed corpus and the inputs that once broke a target, so a fault mended
// stays mended. A missing folder counts as empty (a target with no crash
// inputs yet). An input whose name begins "known_" breaks code whose mend
// is still under way elsewhere: it is kept and named, not fed, until the
// mend is in and the prefix comes off.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg = argv[i];
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    size_t fed = 0;
    for (const auto& path : inputs) {
        if (path.filename().string().rfind("known_", 0) == 0) {
            fprintf(stderr, "kept, not fed (mend pending): %s\n", path.c_str());
            continue;
        }
        ++fed;
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), bytes.size());
        // A zero-sized input still needs a pointer libFuzzer would give.
        static const uint8_t kNone = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &kNone : reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size());
    }
    fprintf(stderr, "replayed %zu inputs\n", fed);
    return 0;
}
