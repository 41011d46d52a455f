// An ordered list of HTTP header fields whose names compare without regard
// to ASCII case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavon::http {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  void add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  // The first field of that name, if any.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every field of that name, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  std::size_t size() const { return fields_.size(); }
  void clear() { fields_.clear(); }

 private:
  std::vector<Field> fields_;
};

// Why a header name or value cannot be sent, or nothing when it can. libcurl
// passes CR, LF and NUL through as they are, which would let a value start a
// new header or end the head early.
std::optional<std::string> header_field_problem(std::string_view name, std::string_view value);

}  // namespace tessavon::http
