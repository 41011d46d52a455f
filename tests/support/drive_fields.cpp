/*
 * Parses a Drive "fields" mask into a FieldTree and prunes a JSON answer to it. MaskParser walks
 * the text once with a cursor, building nested trees. apply_fields then recurses through objects
 * and arrays, first checking each selected name against the resource's schema, then copying only
 * the selected members. Each schema is built once on first use as a static tree of leaves with a
 * few nested members.
 */
#include "support/drive_fields.hpp"

#include <cctype>

namespace tessavon::testing {

namespace {

using Json = nlohmann::ordered_json;

// A recursive-descent parser whose only state is text_ and the cursor pos_; each instance parses
// one string once.
class MaskParser {
 public:
  explicit MaskParser(std::string_view text) : text_(text) {}

  // The whole text must be consumed: "id)" parses "id" and then fails with "unexpected ')'".
  std::expected<FieldTree, std::string> parse() {
    FieldTree tree;
    if (auto r = parse_list(tree); !r) return std::unexpected(r.error());
    if (pos_ != text_.size())
      return std::unexpected("unexpected '" + std::string(1, text_[pos_]) + "'");
    return tree;
  }

 private:
  // After each item a comma is consumed and the loop goes on; the "++pos_" in the condition is
  // never zero, so it only advances. A trailing comma, as in "id,", fails on the next item with
  // "expected a field name".
  std::expected<void, std::string> parse_list(FieldTree& into) {
    do {
      skip_blanks();
      if (auto r = parse_item(into); !r) return r;
      skip_blanks();
    } while (pos_ < text_.size() && text_[pos_] == ',' && ++pos_);
    return {};
  }

  std::expected<void, std::string> parse_item(FieldTree& into) {
    std::size_t start = pos_;
    // A name is letters, digits, '*' and '_', so "*" alone is a name; "a.b" stops at the dot and
    // fails in parse with "unexpected '.'".
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                   text_[pos_] == '*' || text_[pos_] == '_'))
      ++pos_;
    if (pos_ == start) return std::unexpected("expected a field name");
    std::string name(text_.substr(start, pos_ - start));
    // Repeated names merge: "files(id),files(name)" gives one files node holding both id and name.
    FieldTree* node = find_or_add(into, name);
    // After a slash exactly one item is parsed inside the node, so "e/f" equals "e(f)" and
    // "e/f(g)" nests one level deeper.
    if (pos_ < text_.size() && text_[pos_] == '/') {
      ++pos_;
      return parse_item(*node);
    }
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      if (auto r = parse_list(*node); !r) return r;
      if (pos_ >= text_.size() || text_[pos_] != ')') return std::unexpected("missing ')'");
      ++pos_;
    }
    return {};
  }

  // A linear search that keeps members in first-seen order.
  static FieldTree* find_or_add(FieldTree& tree, const std::string& name) {
    for (auto& [n, sub] : tree.members)
      if (n == name) return &sub;
    tree.members.emplace_back(name, FieldTree{});
    return &tree.members.back().second;
  }

  // Only spaces are skipped, not tabs or newlines.
  void skip_blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::expected<Json, std::string> apply_value(const Json& value, const FieldTree& mask,
                                             const FieldTree& schema, const std::string& path);

std::expected<Json, std::string> apply_object(const Json& value, const FieldTree& mask,
                                              const FieldTree& schema, const std::string& path) {
  // Validate first, so a bad selection fails even when the value lacks it.
  for (const auto& [name, sub] : mask.members) {
    // "*" is never checked against the schema; any other unknown name fails, and the error is its
    // path, such as "files/foo".
    if (name == "*") continue;
    if (!schema.member(name)) return std::unexpected(path + name);
  }
  Json out = Json::object();
  // The output follows the value's member order, not the mask's.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const FieldTree* sub = mask.member(it.key());
    const FieldTree* star = mask.member("*");
    // A member is kept when the mask names it or holds "*"; otherwise it is dropped.
    if (!sub && !star) continue;
    const FieldTree* sub_schema = schema.member(it.key());
    // Copied whole when reached only through "*", when named without a sub-selection, or when the
    // schema does not know it; "files" without parentheses keeps each file entire.
    if (!sub || sub->members.empty() || !sub_schema) {
      out[it.key()] = it.value();
      continue;
    }
    // The path gains "key/", so a nested error reads like "files/bogus".
    auto inner = apply_value(it.value(), *sub, *sub_schema, path + it.key() + "/");
    if (!inner) return inner;
    out[it.key()] = std::move(*inner);
  }
  return out;
}

std::expected<Json, std::string> apply_value(const Json& value, const FieldTree& mask,
                                             const FieldTree& schema, const std::string& path) {
  // Each element gets the same mask, so "files(id)" trims every file in the list.
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) {
      auto inner = apply_value(element, mask, schema, path);
      if (!inner) return inner;
      out.push_back(std::move(*inner));
    }
    // An empty array still checks the selection.
    if (value.empty()) {
      // With no elements nothing would be checked, so an empty object is run through to reject
      // "files(bogus)" on an empty list too.
      auto check = apply_object(Json::object(), mask, schema, path);
      if (!check) return check;
    }
    return out;
  }
  if (value.is_object()) return apply_object(value, mask, schema, path);
  // Numbers, strings, booleans and null are returned as they are.
  return value;
}

// A tree whose named members have no members themselves, so each selects its whole value.
FieldTree leaves(std::initializer_list<const char*> names) {
  FieldTree t;
  for (const char* n : names) t.members.emplace_back(n, FieldTree{});
  return t;
}

}  // namespace

// Answers the first member with that name, or nullptr.
const FieldTree* FieldTree::member(std::string_view name) const {
  for (const auto& [n, sub] : members)
    if (n == name) return &sub;
  return nullptr;
}

std::expected<FieldTree, std::string> parse_fields(std::string_view text) {
  return MaskParser(text).parse();
}

std::expected<Json, std::string> apply_fields(const Json& value, const FieldTree& mask,
                                              const FieldTree& schema) {
  // Starts with an empty path, so a top-level error is just the field's name.
  return apply_value(value, mask, schema, "");
}

const FieldTree& file_schema() {
  // A function-local static, built once on first call; C++ makes that first initialisation happen
  // once even across threads.
  static const FieldTree tree = [] {
    FieldTree t = leaves({"kind",           "id",
                          "name",           "mimeType",
                          "size",           "md5Checksum",
                          "sha256Checksum", "modifiedTime",
                          "createdTime",    "parents",
                          "trashed",        "webViewLink",
                          "webContentLink", "thumbnailLink",
                          "resourceKey",    "driveId",
                          "shared",         "starred",
                          "ownedByMe",      "description",
                          "fileExtension",  "permissions",
                          "owners",         "exportLinks",
                          "version"});
    t.members.emplace_back(
        "capabilities", leaves({"canAddChildren", "canDelete", "canTrash", "canEdit", "canRename",
                                "canDownload", "canListChildren"}));
    t.members.emplace_back("shortcutDetails",
                           leaves({"targetId", "targetMimeType", "targetResourceKey"}));
    return t;
  }();
  return tree;
}

const FieldTree& file_list_schema() {
  static const FieldTree tree = [] {
    FieldTree t = leaves({"kind", "nextPageToken", "incompleteSearch"});
    // The list's "files" reuses file_schema, so "files(capabilities/canEdit)" is checked to the
    // same depth as a single file.
    t.members.emplace_back("files", file_schema());
    return t;
  }();
  return tree;
}

const FieldTree& drive_list_schema() {
  static const FieldTree tree = [] {
    FieldTree t = leaves({"kind", "nextPageToken"});
    t.members.emplace_back("drives", leaves({"kind", "id", "name", "createdTime", "hidden",
                                             "colorRgb", "capabilities"}));
    return t;
  }();
  return tree;
}

const FieldTree& about_schema() {
  static const FieldTree tree = [] {
    FieldTree t = leaves({"kind", "maxUploadSize", "appInstalled", "exportFormats"});
    t.members.emplace_back(
        "user", leaves({"kind", "displayName", "emailAddress", "photoLink", "me", "permissionId"}));
    t.members.emplace_back("storageQuota",
                           leaves({"limit", "usage", "usageInDrive", "usageInDriveTrash"}));
    return t;
  }();
  return tree;
}

const FieldTree& permission_schema() {
  static const FieldTree tree = leaves({"kind", "id", "type", "role", "emailAddress", "domain",
                                        "allowFileDiscovery", "displayName"});
  return tree;
}

const FieldTree& permission_list_schema() {
  static const FieldTree tree = [] {
    FieldTree t = leaves({"kind", "nextPageToken"});
    // The list's "permissions" reuses permission_schema.
    t.members.emplace_back("permissions", permission_schema());
    return t;
  }();
  return tree;
}

}  // namespace tessavon::testing
