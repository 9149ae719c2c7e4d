#pragma once
// What every fuzz target reports when a property fails: the property and the
// input's size on stderr, then abort(), so libFuzzer keeps the input as a
// crash file next to its report.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__,  \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (false)
