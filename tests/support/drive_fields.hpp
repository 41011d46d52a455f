// The "fields" parameter of the test Drive: a partial-response mask such as
// "nextPageToken,files(id,name,parents)" or "user(emailAddress),storageQuota".
// A mask is checked against the resource's known fields (an unknown one is
// Drive's 400 "Invalid field selection") and then keeps only the requested
// members of the answer, inside arrays too.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessavon::testing {

// A node of a mask or of a resource's schema: the named members, each with
// its own sub-selection. No members means "the whole value".
struct FieldTree {
  std::vector<std::pair<std::string, FieldTree>> members;

  const FieldTree* member(std::string_view name) const;
};

// "a,b(c,d),e/f" into a tree ("e/f" is the same as "e(f)"; "*" selects all).
std::expected<FieldTree, std::string> parse_fields(std::string_view text);

// The members of `value` that `mask` selects, checked against `schema`.
// The error names the first field the schema does not know.
std::expected<nlohmann::ordered_json, std::string> apply_fields(const nlohmann::ordered_json& value,
                                                                const FieldTree& mask,
                                                                const FieldTree& schema);

// The schemas of the resources the test Drive answers.
const FieldTree& file_schema();
const FieldTree& file_list_schema();
const FieldTree& drive_list_schema();
const FieldTree& about_schema();
const FieldTree& permission_schema();
const FieldTree& permission_list_schema();

}  // namespace tessavon::testing
