// A property a fuzz target holds for every input. A broken one aborts, which
// afl-fuzz records as a crash and a replay reports as a failed test.
#pragma once

#include <cstdio>
#include <cstdlib>

#define TESSAVON_FUZZ_CHECK(condition)                                                      \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)
