// Captures the process-wide log for the life of the object: installs a
// logger whose sink keeps every formatted line, and removes it afterwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "tessavon_lib=info");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines that contain `needle`.
  std::vector<std::string> lines_with(std::string_view needle) const;

  struct Store;

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace tessavon::testing
