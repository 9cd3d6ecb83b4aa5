#pragma once

#include <cstdio>

// The library prints to standard output; it has no logger of its own.
#define PELMORA_LOG(fmt, ...) \
    std::printf("\n[%s]-%d: " fmt, "libpelmora.so", __LINE__, ##__VA_ARGS__)
