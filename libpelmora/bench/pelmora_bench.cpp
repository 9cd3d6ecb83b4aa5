// Receives one RTSP stream through the library for a given time and prints
// the CPU time this process spent, for comparison with other clients.
//
//   pelmora_bench URL SECONDS
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "libpelmora.h"

namespace {

class Counter final : public libpelmora_callback_i {
public:
    void on_video(int, int, int, void*, unsigned size, unsigned long long, unsigned) override {
        ++video_;
        bytes_ += size;
    }
    void on_audio(int, int, int, void*, unsigned size, unsigned long long, unsigned) override {
        ++audio_;
        bytes_ += size;
    }
    std::atomic<unsigned long long> video_{0}, audio_{0}, bytes_{0};
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s URL SECONDS\n", argv[0]);
        return 2;
    }
    Counter counter;
    libpelmora_i* session = new_libpelmora();
    session->open_rtsp(argv[1], 0, &counter);
    std::this_thread::sleep_for(std::chrono::seconds(atoi(argv[2])));
    session->close_rtsp();
    delete_libpelmora(session);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("libpelmora: %llu video units, %llu audio frames, %llu bytes; cpu user %.3f s sys %.3f s total %.3f s\n",
           counter.video_.load(), counter.audio_.load(), counter.bytes_.load(), Seconds(usage.ru_utime),
           Seconds(usage.ru_stime), Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    return counter.video_ ? 0 : 1;
}
