#pragma once

#include <cstdio>

// Console messages of the encoder: "[function]-line: " and the text.
#define PRT(fmt...)                                  \
    do {                                             \
        printf("[%s]-%d: ", __FUNCTION__, __LINE__); \
        printf(fmt);                                 \
    } while (0)
