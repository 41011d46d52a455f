/*
 * Checks the page size a call asks for and builds one page's JSON array, which stops at the item
 * limit or at the byte budget.
 */
#include "base/paging.hpp"

#include <fmt/format.h>

namespace tessavon {

Result<std::size_t> page_limit(std::optional<std::uint64_t> asked) {
  if (!asked) return kDefaultPageLimit;
  if (*asked == 0 || *asked > kMaxPageLimit)
    return fail(AppError::invalid_input(
        fmt::format("Số mục của một trang phải từ 1 đến {}.", kMaxPageLimit)));
  return static_cast<std::size_t>(*asked);
}

AppError invalid_page_cursor() {
  return AppError::invalid_input("Con trỏ trang không hợp lệ.");
}

bool JsonPageWriter::add(const std::string& item_json) {
  if (!open()) return false;
  // Counts one byte for the comma and one for the closing bracket; the check is skipped for the
  // first item, so a page is never empty.
  if (count_ > 0 && array_.size() + 1 + item_json.size() + 1 > byte_budget_) {
    full_ = true;
    return false;
  }
  if (count_ > 0) array_ += ',';
  array_ += item_json;
  ++count_;
  return true;
}

std::string JsonPageWriter::take_array() {
  array_.push_back(']');
  std::string out;
  out.swap(array_);
  array_.assign(1, '[');
  count_ = 0;
  full_ = false;
  return out;
}

}  // namespace tessavon
