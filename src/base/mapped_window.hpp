// A read-only window of a file mapped into memory, unmapped when it goes.
// Reading a file the page cache holds this way skips the copy a read() makes;
// a file cut short under the window raises SIGBUS (see bus_error_guard.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.hpp"

namespace tessavon {

class MappedWindow {
 public:
  // Maps `length` (> 0) bytes of the open file `fd` from `offset`, which
  // need not fall on a page, for reading in order.
  static Result<MappedWindow> map(int fd, std::uint64_t offset, std::size_t length);
  ~MappedWindow();
  MappedWindow(MappedWindow&& other) noexcept;
  MappedWindow& operator=(MappedWindow&& other) noexcept;
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  // The bytes from `offset()`.
  std::span<const std::uint8_t> bytes() const { return {data_, length_}; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t end() const { return offset_ + length_; }

 private:
  MappedWindow(void* base, std::size_t mapped, std::uint64_t offset, std::size_t length);
  void release();

  void* base_ = nullptr;
  std::size_t mapped_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace tessavon
