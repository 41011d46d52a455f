// A counting semaphore whose size follows the settings. When the limit changes
// the engine builds a new Slots object instead of resizing this one: running
// jobs keep their permits and return them to the object they came from, which
// lives as long as a permit still points at it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace tessavon {

class Slots;

// One taken slot. Gives it back to its own Slots when destroyed or released.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }

  // Returns the slot now; later calls do nothing.
  void release();
  bool held() const { return slots_ != nullptr; }
  // The semaphore this permit was taken from (null once released).
  const std::shared_ptr<Slots>& source() const { return slots_; }

 private:
  friend class Slots;
  explicit Permit(std::shared_ptr<Slots> slots) : slots_(std::move(slots)) {}
  std::shared_ptr<Slots> slots_;
};

class Slots : public std::enable_shared_from_this<Slots> {
 public:
  static std::shared_ptr<Slots> create(std::size_t capacity);

  // Takes one slot without waiting; nothing when all are taken.
  std::optional<Permit> try_acquire();

  std::size_t capacity() const { return capacity_; }
  std::size_t available() const;

 private:
  struct Private {};

 public:
  Slots(Private, std::size_t capacity) : capacity_(capacity), available_(capacity) {}

 private:
  friend class Permit;
  void give_back();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t available_;
};

}  // namespace tessavon
