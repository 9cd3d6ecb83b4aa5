#pragma once

// The sample helpers' way with a failed platform call: print it in the
// helper's own name, as SAMPLE_PRT does, and return from the helper.
//   SAMPLE_CHECK(HI_MPI_VO_Enable(dev), HI_FAILURE, "failed with %#x!\n");
//   SAMPLE_CHECK(HI_MPI_AI_Enable(dev), SAMPLE_CHECK_RC, "HI_MPI_AI_Enable(%d) failed with %#x\n", dev);
// The call's code is the format's last argument; returning SAMPLE_CHECK_RC
// hands it to the helper's caller.

#include <cstdio>

#include "hi_type.h"

#define SAMPLE_CHECK_RC sampleCheckRc_

#define SAMPLE_CHECK(expr, onFail, fmt, ...)                                                      \
    do {                                                                                          \
        HI_S32 SAMPLE_CHECK_RC = (expr);                                                          \
        if (SAMPLE_CHECK_RC != HI_SUCCESS) {                                                      \
            std::printf("[%s]-%d: " fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__, SAMPLE_CHECK_RC); \
            return onFail;                                                                        \
        }                                                                                         \
    } while (0)
