// Edge coverage for afl-fuzz from g++'s own instrumentation
// (-fsanitize-coverage=trace-pc), for when AFL++'s GCC plugin
// (afl-g++-fast) cannot load: Debian's afl++ 4.04c refuses to run with a g++
// whose build differs from the one it was compiled against. g++ calls this
// at the start of every basic block; the edge between the previous block and
// this one goes into AFL's map, as afl-gcc's instrumentation does it.
//
// Built without coverage itself, and never with a sanitizer: it runs at
// every block of the instrumented program.
#include <cstdint>

extern "C" {
extern unsigned char* __afl_area_ptr;
extern unsigned int __afl_map_size;
}

namespace {
thread_local std::uintptr_t previous_block = 0;
}

extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Mix the address so neighbouring blocks spread over the map.
  std::uintptr_t block = (pc ^ (pc >> 15)) * 0x9E3779B97F4A7C15ull;
  block = (block >> 32) & (__afl_map_size - 1);
  __afl_area_ptr[block ^ previous_block]++;
  previous_block = block >> 1;
}
