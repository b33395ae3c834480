#pragma once

#include <cstdio>
#include <cstdlib>

// Aborts on a broken invariant. Never for what input, disks or networks can cause.
#define VERIFY(cond)                                                                                                   \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "VERIFY failed: %s at %s:%d\n", #cond, __FILE__, __LINE__);                           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
