#include "engine/slots.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(SlotsTest, PermitsReturnToTheirOwnSemaphore) {
  auto old_slots = Slots::create(2);
  auto a = old_slots->try_acquire();
  auto b = old_slots->try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(old_slots->try_acquire());

  // The limit changes: a new semaphore; the permits still point at the old one.
  auto new_slots = Slots::create(1);
  std::weak_ptr<Slots> old_weak = old_slots;
  old_slots.reset();
  EXPECT_FALSE(old_weak.expired());  // kept alive by its permits

  a->release();
  EXPECT_EQ(old_weak.lock()->available(), 1u);
  EXPECT_EQ(new_slots->available(), 1u);
  a->release();  // a second release does nothing
  EXPECT_EQ(old_weak.lock()->available(), 1u);
  b.reset();
  EXPECT_TRUE(old_weak.expired());  // discarded with its last permit
  EXPECT_EQ(new_slots->available(), 1u);
}

TEST(SlotsTest, MovedPermitReleasesOnce) {
  auto slots = Slots::create(1);
  {
    auto p = slots->try_acquire();
    Permit moved = std::move(*p);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(p->held());
    EXPECT_EQ(slots->available(), 0u);
  }
  EXPECT_EQ(slots->available(), 1u);
}

}  // namespace
}  // namespace tessavon
