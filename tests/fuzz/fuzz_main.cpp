// The entry point shared by every fuzz target. A target defines
// LLVMFuzzerTestOneInput (libFuzzer's name, so it also builds with other
// fuzzers), which must accept any bytes.
//
// Built normally, the program replays inputs: each argument is a file or a
// folder (read recursively, in name order), each file one input. CTest
// replays the seed corpora this way in the plain and in the sanitizer build,
// so an input that once crashed stays a test. An input that takes longer than
// TESSAVON_FUZZ_SLOW_MS (default 10000) fails the replay: a hang is a finding
// too.
//
// Built for afl-fuzz (TESSAVON_FUZZ_AFL), the program runs in AFL's
// persistent mode and takes its inputs from AFL's shared memory: starting a
// process per input costs far more than the parsing itself on this kind of
// machine (about 16 ms per fork and exec).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input in a heap block of exactly its size, so that a read one byte
// past the end is caught by AddressSanitizer.
void run_exact(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  std::copy(data, data + size, copy.get());
  LLVMFuzzerTestOneInput(copy.get(), size);
}

std::vector<std::uint8_t> read_all(int fd) {
  std::vector<std::uint8_t> out;
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    out.insert(out.end(), block, block + n);
  }
  return out;
}

}  // namespace

#if defined(TESSAVON_FUZZ_AFL)

// AFL++'s runtime (afl-compiler-rt), declared here so the same file builds
// with afl-g++-fast and with plain g++ plus that runtime.
extern "C" {
int __afl_sharedmem_fuzzing = 1;
extern unsigned int* __afl_fuzz_len;
extern unsigned char* __afl_fuzz_ptr;
int __afl_persistent_loop(unsigned int max_count);
void __afl_manual_init();
}

// afl-fuzz reads these markers from the executable: persistent mode, and a
// fork server that starts where __afl_manual_init() is called.
__attribute__((used)) volatile const char* tessavon_afl_persistent = "##SIG_AFL_PERSISTENT##";
__attribute__((used)) volatile const char* tessavon_afl_deferred = "##SIG_AFL_DEFER_FORKSRV##";

int main() {
  // A first input before the fork server starts, so that tables built on
  // first use are built once, not in every child.
  run_exact(reinterpret_cast<const std::uint8_t*>("{}"), 2);
  __afl_manual_init();
  while (__afl_persistent_loop(10000)) {
    if (__afl_fuzz_ptr != nullptr) {
      run_exact(__afl_fuzz_ptr, *__afl_fuzz_len);
    } else {
      // Without shared memory (afl-showmap, afl-tmin) the input is on stdin.
      const auto input = read_all(0);
      run_exact(input.data(), input.size());
    }
  }
  return 0;
}

#else

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    const auto input = read_all(0);
    run_exact(input.data(), input.size());
    return 0;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    if (fs::is_directory(arg)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(arg);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs under the given paths\n");
    return 2;
  }
  const char* limit_text = std::getenv("TESSAVON_FUZZ_SLOW_MS");
  const long limit_ms = limit_text ? std::atol(limit_text) : 10000;
  int slow = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 2;
    }
    const std::vector<std::uint8_t> input(std::istreambuf_iterator<char>(in), {});
    const auto start = std::chrono::steady_clock::now();
    run_exact(input.data(), input.size());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (ms > limit_ms) {
      std::fprintf(stderr, "too slow: %s took %lld ms\n", file.c_str(), static_cast<long long>(ms));
      ++slow;
    }
  }
  std::printf("%zu inputs replayed\n", files.size());
  return slow == 0 ? 0 : 1;
}

#endif
