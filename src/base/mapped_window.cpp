/*
 * Maps a read-only window of a file. mmap needs a page-aligned file offset, so the mapping starts
 * at the page holding `offset`, and data_ points at the requested byte inside it. The type is
 * move-only: a move hands the mapping over and clears the source, so each mapping is unmapped
 * once.
 */
#include "base/mapped_window.hpp"

#include <cerrno>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tessavon {

Result<MappedWindow> MappedWindow::map(int fd, std::uint64_t offset, std::size_t length) {
  if (length == 0) return fail(AppError::io(LibraryError{"an empty mapping", {}, EINVAL}));
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // With a 4096-byte page, offset 10000 and length 100, start is 8192, mapped is 1908, and data_
  // is base + 1808.
  const std::uint64_t start = offset - offset % page;
  const auto mapped = static_cast<std::size_t>(offset - start) + length;
  void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
  if (base == MAP_FAILED) return fail(AppError::io_errno(errno));
  // Read-ahead as for a read() in order; only a hint, so its failure is none.
  ::madvise(base, mapped, MADV_SEQUENTIAL);
  return MappedWindow(base, mapped, offset, length);
}

MappedWindow::MappedWindow(void* base, std::size_t mapped, std::uint64_t offset, std::size_t length)
    : base_(base),
      mapped_(mapped),
      data_(static_cast<const std::uint8_t*>(base) + (mapped - length)),
      length_(length),
      offset_(offset) {}

MappedWindow::~MappedWindow() {
  release();
}

MappedWindow::MappedWindow(MappedWindow&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      offset_(other.offset_) {}

MappedWindow& MappedWindow::operator=(MappedWindow&& other) noexcept {
  if (this != &other) {
    // The current mapping is released before taking the other's, so it is not leaked.
    release();
    base_ = std::exchange(other.base_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    offset_ = other.offset_;
  }
  return *this;
}

void MappedWindow::release() {
  if (base_) ::munmap(base_, mapped_);
  // Clearing base_ makes a second call, such as the destructor after a move-assign, unmap nothing.
  base_ = nullptr;
}

}  // namespace tessavon
