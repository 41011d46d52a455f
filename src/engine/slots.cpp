/*
 * Counts free slots under the mutex; each permit keeps its Slots alive through a shared pointer
 * and returns the slot there.
 */
#include "engine/slots.hpp"

namespace tessavon {

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // A slot held before is returned first, so assigning over a held permit never loses one.
    release();
    slots_ = std::move(other.slots_);
  }
  return *this;
}

void Permit::release() {
  if (auto slots = std::move(slots_)) slots->give_back();
}

std::shared_ptr<Slots> Slots::create(std::size_t capacity) {
  return std::make_shared<Slots>(Private{}, capacity);
}

std::optional<Permit> Slots::try_acquire() {
  std::lock_guard lock(mutex_);
  if (available_ == 0) return std::nullopt;
  --available_;
  return Permit(shared_from_this());
}

std::size_t Slots::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void Slots::give_back() {
  std::lock_guard lock(mutex_);
  ++available_;
}

}  // namespace tessavon
