/*
 * For as long as a LogCapture lives, a process-wide logger is installed whose spdlog sink formats
 * each message and appends the line to a Store. The capture and the sink both hold the Store
 * through shared_ptr, so the lines stay valid if the sink outlives the capture.
 */
#include "support/log_capture.hpp"

#include <mutex>
#include <stdexcept>

#include <spdlog/sinks/base_sink.h>

#include "base/logging.hpp"

namespace tessavon::testing {

struct LogCapture::Store {
  std::mutex mutex;
  std::vector<std::string> lines;
};

namespace {

class StoreSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StoreSink(std::shared_ptr<LogCapture::Store> store) : store_(std::move(store)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::lock_guard lock(store_->mutex);
    store_->lines.emplace_back(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::shared_ptr<LogCapture::Store> store_;
};

}  // namespace

LogCapture::LogCapture(std::string_view filter) : store_(std::make_shared<Store>()) {
  auto parsed = LogFilter::parse(filter);
  // An unparsable filter throws before any logger is installed.
  if (!parsed) throw std::invalid_argument("bad log filter");
  install_logger(std::make_shared<Logger>(*parsed, std::make_shared<StoreSink>(store_)));
}

LogCapture::~LogCapture() {
  install_logger(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(store_->mutex);
  return store_->lines;
}

std::vector<std::string> LogCapture::lines_with(std::string_view needle) const {
  std::vector<std::string> out;
  // Filters a copy taken under the lock, so lines logged during the scan are left out.
  for (auto& line : lines())
    if (line.find(needle) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace tessavon::testing
