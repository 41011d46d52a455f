// At most a fixed number of holders at once; the others wait for a place.
// For work whose callers cannot be trusted to pace themselves (a page that
// asks for a hundred large pictures at once).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace tessavon {

class ConcurrencyLimit {
 public:
  explicit ConcurrencyLimit(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}
  ConcurrencyLimit(const ConcurrencyLimit&) = delete;
  ConcurrencyLimit& operator=(const ConcurrencyLimit&) = delete;

  // One place, given back when the hold ends.
  class Hold {
   public:
    explicit Hold(ConcurrencyLimit& limit) : limit_(limit) { limit_.enter(); }
    ~Hold() { limit_.leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ConcurrencyLimit& limit_;
  };

  // A place held for as long as any copy of the pointer lives, so it can
  // go along with what the work made (an answer, until it is written); the
  // limit lives at least as long.
  static std::shared_ptr<void> shared_hold(std::shared_ptr<ConcurrencyLimit> limit);

  std::size_t limit() const { return limit_; }
  std::size_t running() const;
  std::size_t waiting() const;

 private:
  void enter();
  void leave();

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace tessavon
