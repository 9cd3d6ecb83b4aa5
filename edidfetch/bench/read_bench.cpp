// Benchmark (not a test): how long one EDID read takes on this machine
// beside its reference, the bus time the pauses alone ask for (about 15 us
// a bit on the box). Shown with the default timer slack and with the 1 us
// slack the program sets.

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "board.h"
#include "box_root.h"
#include "ddc_monitor.h"
#include "edid_maker.h"
#include "sim_registers.h"
#include "soft_i2c.h"

namespace {

unsigned long g_askedUs = 0;

void CountingPause(unsigned us) {
    g_askedUs += us;
    usleep(us);
}

double ReadMs(unsigned long slackNs, int rounds) {
    prctl(PR_SET_TIMERSLACK, slackNs);
    g_askedUs = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        platform::ClearRegisters();
        get_custom_edid_from_out();
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count() / rounds;
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "edidbench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string root = pattern;
    box::SetRoot(root);
    std::filesystem::create_directories(root + "/home/public");
    std::filesystem::create_directories(root + "/.box/ddc");
    // The console lines of the read would drown the figures.
    FILE* quiet = freopen((root + "/console.log").c_str(), "w", stdout);
    (void)quiet;
    SetI2cPause(CountingPause);

    const int rounds = 5;
    std::string report;
    for (uint8_t n : {uint8_t{1}, uint8_t{3}}) {
        edid_test::Bytes edid = edid_test::MonitorEdid(n);
        std::ofstream(root + platform::kDdcMonitorFile, std::ios::binary).write(reinterpret_cast<const char*>(edid.data()),
                                                                            static_cast<std::streamsize>(edid.size()));
        platform::ReloadBoard();
        unsigned bytes = n < 2 ? 256 : 128u * (n + 1);
        double slack50 = ReadMs(50000, rounds);
        double asked = g_askedUs / 1000.0 / rounds;
        double slack1 = ReadMs(1000, rounds);
        char line[256];
        std::snprintf(line, sizeof line,
                      "EDID of %u blocks (%u bytes on the bus): %.1f ms a read with 1 us timer slack, %.1f ms with "
                      "50 us; reference (pauses alone): %.1f ms; ours/reference %.2f\n",
                      n + 1u, bytes, slack1, slack50, asked, asked > 0 ? slack1 / asked : 0.0);
        report += line;
    }
    std::filesystem::remove_all(root);
    std::fprintf(stderr, "%s", report.c_str());
    return 0;
}
