/*
 * Serves the test server's Drive v3 endpoints for files, permissions, shared drives and about,
 * each running against DriveState under the server's lock. drive_route wraps each handler: the
 * handler reads query parameters and turns any bad input into a DriveFailure holding the status,
 * message and reason. On success it builds the full resource JSON with file_json or a sibling
 * builder and trims it with the fields mask through masked. answer writes either outcome as a JSON
 * response, with failures shaped by drive_error_body. The list handlers share page_size,
 * page_offset and page_token, which pair an offset with a fingerprint so that only a matching
 * request accepts a token.
 */
#include "support/drive_routes.hpp"

#include <charconv>
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/drive_fields.hpp"
#include "support/drive_query.hpp"
#include "support/test_server.hpp"

namespace tessavon::testing {

namespace {

using Json = nlohmann::ordered_json;

// Masks used when the request has no fields parameter; each response is trimmed by one of these or
// by the caller's own selection.
constexpr const char* kFileDefaultFields = "kind,id,name,mimeType";
constexpr const char* kFileListDefaultFields =
    "kind,incompleteSearch,nextPageToken,files(kind,id,name,mimeType)";
constexpr const char* kDriveListDefaultFields = "kind,nextPageToken,drives(kind,id,name)";
constexpr const char* kPermissionDefaultFields = "kind,id,type,role";
// File lists clamp a page size above their maximum, while drive lists reject one (the clamp
// argument of page_size).
constexpr std::size_t kFileListMaxPageSize = 1000;
constexpr std::size_t kFileListDefaultPageSize = 100;
constexpr std::size_t kDriveListMaxPageSize = 100;
constexpr std::size_t kDriveListDefaultPageSize = 10;

// A failed request: the status and Drive's error body.
struct DriveFailure {
  int code;
  std::string message;
  std::string reason;
};

// Dumps without escaping to ASCII and with the replace handler, so invalid UTF-8 in a name becomes
// replacement characters instead of throwing.
void answer(httplib::Response& res, const Json& body) {
  res.status = 200;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=UTF-8");
}

void answer(httplib::Response& res, const DriveFailure& f) {
  res.status = f.code;
  res.set_content(drive_error_body(f.code, f.message, f.reason), "application/json; charset=UTF-8");
}

// An absent parameter and an empty one both give the empty string; callers that must tell them
// apart check has_param themselves.
std::string param(const Call& call, const char* name) {
  return call.request.has_param(name) ? call.request.get_param_value(name) : std::string{};
}

// Only the exact lower-case text true counts; True, 1 or a missing parameter all read as false.
bool flag(const Call& call, const char* name) {
  return param(call, name) == "true";
}

DriveFailure not_found(std::string_view id) {
  return {404, fmt::format("File not found: {}.", id), "notFound"};
}

DriveFailure invalid(std::string_view what) {
  return {400, fmt::format("Invalid Value: {}", what), "invalid"};
}

// fallback is used only when fields is absent, so fields= with an empty value is parsed as given
// and not replaced by the default.
std::expected<FieldTree, DriveFailure> mask_of(const Call& call, const char* fallback) {
  const std::string text = call.request.has_param("fields") ? param(call, "fields") : fallback;
  auto mask = parse_fields(text);
  if (!mask)
    return std::unexpected(
        DriveFailure{400, "Invalid field selection " + text, "invalidParameter"});
  return std::move(*mask);
}

// Fields the schema does not know come back from apply_fields as an error and are reported as 400
// invalidParameter with that text appended.
std::expected<Json, DriveFailure> masked(const Json& value, const FieldTree& mask,
                                         const FieldTree& schema) {
  auto out = apply_fields(value, mask, schema);
  if (!out)
    return std::unexpected(
        DriveFailure{400, "Invalid field selection " + out.error(), "invalidParameter"});
  return std::move(*out);
}

// Accepts only a whole string of decimal digits: a sign, a space, trailing text or overflow all
// yield nullopt, and so does an empty string, where from_chars finds no digits.
std::optional<std::size_t> parse_size(std::string_view text) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Page tokens carry the offset and a fingerprint of the request they belong to.
std::string page_token(std::size_t offset, std::size_t fingerprint) {
  // For example, offset 100 with fingerprint 255 gives 100~ff.
  return fmt::format("{}~{:x}", offset, fingerprint);
}

// With no token the offset is 0. Otherwise the token must split at '~' into a decimal offset no
// greater than total and a hex fingerprint equal to the current one. An offset equal to total is
// accepted and gives an empty page.
std::expected<std::size_t, DriveFailure> page_offset(const Call& call, std::size_t fingerprint,
                                                     std::size_t total) {
  if (!call.request.has_param("pageToken")) return 0;
  const std::string token = param(call, "pageToken");
  const auto tilde = token.find('~');
  auto offset = parse_size(std::string_view(token).substr(0, tilde));
  if (tilde == std::string::npos || !offset || *offset > total ||
      token.substr(tilde + 1) != fmt::format("{:x}", fingerprint))
    return std::unexpected(invalid("pageToken"));
  return *offset;
}

// A missing pageSize gives the fallback, and zero or non-numeric text is invalid. With clamp, 5000
// against a maximum of 1000 becomes 1000; without clamp it is an error.
std::expected<std::size_t, DriveFailure> page_size(const Call& call, std::size_t fallback,
                                                   std::size_t max, bool clamp) {
  if (!call.request.has_param("pageSize")) return fallback;
  auto size = parse_size(param(call, "pageSize"));
  if (!size || *size == 0 || (!clamp && *size > max)) return std::unexpected(invalid("pageSize"));
  return std::min(*size, max);
}

// Whether the caller may see the item at all.
bool visible(const DriveItem& item, const Call& call, bool listing) {
  // Items outside shared drives are always visible. Shared-drive items need
  // supportsAllDrives=true, and listing also needs includeItemsFromAllDrives=true, while a direct
  // lookup needs only the first.
  if (!item.drive_id) return true;
  return flag(call, "supportsAllDrives") && (!listing || flag(call, "includeItemsFromAllDrives"));
}

// Builds the complete resource before masking. size and the checksums appear only for items with
// content, and size is a decimal string. exportLinks appear only when a DriveState is passed with
// a non-empty export_link_base and the account lists formats for the item's mime type, one link
// per target type with the type query-encoded.
Json file_json(const DriveItem& item, const DriveState* drive = nullptr) {
  Json j;
  j["kind"] = "drive#file";
  j["id"] = item.id;
  j["name"] = item.name;
  j["mimeType"] = item.mime_type;
  if (!item.parents.empty()) j["parents"] = item.parents;
  if (item.has_content()) {
    j["size"] = std::to_string(item.content.size());
    j["md5Checksum"] = item.md5();
    if (!item.without_sha256) j["sha256Checksum"] = item.sha256();
  }
  j["trashed"] = item.trashed;
  j["createdTime"] = item.created_time;
  j["modifiedTime"] = item.modified_time;
  if (item.web_view_link) j["webViewLink"] = *item.web_view_link;
  if (item.thumbnail_link) j["thumbnailLink"] = *item.thumbnail_link;
  if (item.resource_key) j["resourceKey"] = *item.resource_key;
  if (item.drive_id) j["driveId"] = *item.drive_id;
  // shared is true when the item was shared with the account or carries more than one permission.
  j["shared"] = item.shared_with_me || item.permissions.size() > 1;
  if (item.shortcut_target_id) {
    Json details;
    details["targetId"] = *item.shortcut_target_id;
    if (item.shortcut_target_mime) details["targetMimeType"] = *item.shortcut_target_mime;
    j["shortcutDetails"] = std::move(details);
  }
  if (item.capabilities) {
    Json caps;
    // canAddChildren is false on any non-folder, whatever the stored capability says.
    caps["canAddChildren"] = item.is_folder() && item.capabilities->can_add_children;
    caps["canDelete"] = item.capabilities->can_delete;
    caps["canTrash"] = item.capabilities->can_trash;
    j["capabilities"] = std::move(caps);
  }
  if (drive && !drive->export_link_base.empty()) {
    const auto formats = drive->account.export_formats.find(item.mime_type);
    if (formats != drive->account.export_formats.end()) {
      Json links = Json::object();
      for (const auto& type : formats->second)
        links[type] = drive->export_link_base + "/" + item.id +
                      "?mimeType=" + httplib::detail::encode_query_param(type);
      j["exportLinks"] = std::move(links);
    }
  }
  j["version"] = std::to_string(item.version);
  return j;
}

Json permission_json(const DrivePermission& p) {
  Json j;
  j["kind"] = "drive#permission";
  j["id"] = p.id;
  j["type"] = p.type;
  j["role"] = p.role;
  if (p.email_address) j["emailAddress"] = *p.email_address;
  return j;
}

// The keys of X-Goog-Drive-Resource-Keys: "id/key" pairs separated by commas.
bool resource_key_given(const Call& call, const DriveItem& item) {
  // Items without a resource key need no header. Otherwise the header is split on commas and one
  // piece must equal id/key exactly with no trimming, so a space after a comma makes that pair
  // miss. The loop runs while start <= size so the last piece, even an empty one after a trailing
  // comma, is checked.
  if (!item.resource_key) return true;
  if (!call.request.has_header("X-Goog-Drive-Resource-Keys")) return false;
  const std::string header = call.request.get_header_value("X-Goog-Drive-Resource-Keys");
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    std::string_view pair = std::string_view(header).substr(start, end - start);
    if (pair == item.id + "/" + *item.resource_key) return true;
    start = end + 1;
  }
  return false;
}

using Outcome = std::expected<Json, DriveFailure>;

// The query, fields mask and page size are checked first, then corpora and driveId; only after
// filtering is the page token checked against the number of matches.
Outcome list_files(const Call& call, DriveState& drive) {
  std::optional<QueryExpr> query;
  const std::string q = param(call, "q");
  if (call.request.has_param("q")) {
    auto parsed = parse_drive_query(q);
    // Any parse error gives the same generic 400; the parser's own message is not passed on.
    if (!parsed) return std::unexpected(DriveFailure{400, "Invalid Value", "invalid"});
    query = std::move(*parsed);
  }
  auto mask = mask_of(call, kFileListDefaultFields);
  if (!mask) return std::unexpected(mask.error());
  auto size = page_size(call, kFileListDefaultPageSize, kFileListMaxPageSize, true);
  if (!size) return std::unexpected(size.error());
  std::size_t limit = *size;
  // The state's max_page_items can lower the limit further, but never below one item.
  if (drive.max_page_items)
    limit = std::min(limit, std::max<std::size_t>(1, *drive.max_page_items));

  // corpora=drive lists one shared drive, which Drive takes only with its
  // id and with items from all drives asked for.
  std::optional<std::string> one_drive;
  if (param(call, "corpora") == "drive") {
    if (!call.request.has_param("driveId"))
      return std::unexpected(
          DriveFailure{400,
                       "The driveId parameter must be specified if and only if corpora is "
                       "set to drive.",
                       "invalid"});
    if (!flag(call, "includeItemsFromAllDrives") || !flag(call, "supportsAllDrives"))
      return std::unexpected(DriveFailure{
          400,
          "The includeItemsFromAllDrives parameter must be set to true when corpora is "
          "drive.",
          "invalid"});
    one_drive = param(call, "driveId");
  } else if (call.request.has_param("driveId")) {
    return std::unexpected(
        DriveFailure{400,
                     "The driveId parameter must be specified if and only if corpora is set "
                     "to drive.",
                     "invalid"});
  }

  // Matches keep the order of drive.items(), so pages stay consistent only while the state is
  // unchanged between requests.
  std::vector<const DriveItem*> matches;
  for (const DriveItem* item : drive.items())
    if (visible(*item, call, true) && (!one_drive || item->drive_id == one_drive) &&
        (!query || query_matches(*query, *item, drive)))
      matches.push_back(item);

  // The fingerprint covers q, the two all-drives flags and driveId but not pageSize or fields, so
  // page size may change between pages while a token from a different query is rejected.
  const std::size_t fingerprint = std::hash<std::string>{}(
      q + "|" + param(call, "supportsAllDrives") + param(call, "includeItemsFromAllDrives") + "|" +
      param(call, "driveId"));
  auto offset = page_offset(call, fingerprint, matches.size());
  if (!offset) return std::unexpected(offset.error());

  Json files = Json::array();
  // With 250 matches and a limit of 100, offset 100 gives end 200 and a token of 200~ plus the
  // fingerprint; offset 200 gives end 250 and no nextPageToken.
  const std::size_t end = std::min(matches.size(), *offset + limit);
  for (std::size_t i = *offset; i < end; ++i) files.push_back(file_json(*matches[i], &drive));
  Json page;
  page["kind"] = "drive#fileList";
  if (end < matches.size()) page["nextPageToken"] = page_token(end, fingerprint);
  page["incompleteSearch"] = false;
  page["files"] = std::move(files);
  return masked(page, *mask, file_list_schema());
}

// The path id is resolved, so root works, but the not-found message names the id as sent. Hidden
// shared-drive items and a missing resource key are reported exactly like a missing file.
Outcome get_file(const Call& call, DriveState& drive) {
  const std::string id = drive.resolve(call.captures.at(0));
  const DriveItem* item = drive.find(id);
  if (!item || !visible(*item, call, false) || !resource_key_given(call, *item))
    return std::unexpected(not_found(call.captures.at(0)));
  auto mask = mask_of(call, kFileDefaultFields);
  if (!mask) return std::unexpected(mask.error());
  return masked(file_json(*item, &drive), *mask, file_schema());
}

// An empty body creates an item named Untitled under the root alias. The mask is checked before
// the body, so a bad fields parameter is reported ahead of a bad body.
Outcome create_file(const Call& call, DriveState& drive) {
  auto mask = mask_of(call, kFileDefaultFields);
  if (!mask) return std::unexpected(mask.error());
  Json body = Json::object();
  if (!call.body.empty()) {
    body = Json::parse(call.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
      return std::unexpected(DriveFailure{400, "Invalid JSON payload received.", "parseError"});
  }
  DriveItem item;
  item.name = "Untitled";
  if (body.contains("name")) {
    if (!body["name"].is_string()) return std::unexpected(invalid("name"));
    item.name = body["name"].get<std::string>();
  }
  if (body.contains("mimeType")) {
    if (!body["mimeType"].is_string()) return std::unexpected(invalid("mimeType"));
    item.mime_type = body["mimeType"].get<std::string>();
  }
  std::string parent(kDriveRootAlias);
  if (body.contains("parents")) {
    const Json& parents = body["parents"];
    // A non-array, more than one parent or a non-string parent is refused with 403
    // cannotAddParent.
    if (!parents.is_array() || parents.size() > 1 ||
        (parents.size() == 1 && !parents[0].is_string()))
      return std::unexpected(
          DriveFailure{403, "Increasing the number of parents is not allowed.", "cannotAddParent"});
    if (parents.size() == 1) parent = parents[0].get<std::string>();
  }
  const DriveItem* p = drive.find(drive.resolve(parent));
  bool shared_drive_root = false;
  // A parent equal to a shared drive id is taken as that drive's root and needs supportsAllDrives.
  // Any other parent must exist, be visible and be a folder.
  for (const auto& d : drive.shared_drives()) shared_drive_root |= d.id == parent;
  if (shared_drive_root && !flag(call, "supportsAllDrives"))
    return std::unexpected(not_found(parent));
  if (!shared_drive_root) {
    if (!p || !visible(*p, call, false)) return std::unexpected(not_found(parent));
    if (!p->is_folder())
      return std::unexpected(
          DriveFailure{400, "The specified parent is not a folder.", "invalidParent"});
  }
  if (body.contains("id")) {
    if (!body["id"].is_string()) return std::unexpected(invalid("id"));
    item.id = body["id"].get<std::string>();
    // A client-supplied id must pass refuse_new_id, whose refusal is copied into the failure
    // unchanged.
    if (auto refused = refuse_new_id(drive, item.id))
      return std::unexpected(DriveFailure{refused->code, refused->message, refused->reason});
  }
  if (body.contains("modifiedTime")) {
    if (!body["modifiedTime"].is_string()) return std::unexpected(invalid("modifiedTime"));
    item.modified_time = body["modifiedTime"].get<std::string>();
  }
  // The parent is stored as given, not resolved, so an item created without parents records the
  // root alias itself.
  item.parents = {parent};
  // file_json gets no state here, so the created file is returned without exportLinks.
  return masked(file_json(drive.add(std::move(item))), *mask, file_schema());
}

// count defaults to 10 and must be between 1 and 1000; space and type, when given, must be drive
// and files.
Outcome generate_ids(const Call& call, DriveState& drive) {
  std::size_t count = 10;
  if (call.request.has_param("count")) {
    auto n = parse_size(param(call, "count"));
    if (!n || *n == 0 || *n > 1000) return std::unexpected(invalid("count"));
    count = *n;
  }
  if (call.request.has_param("space") && param(call, "space") != "drive")
    return std::unexpected(invalid("space"));
  if (call.request.has_param("type") && param(call, "type") != "files")
    return std::unexpected(invalid("type"));
  Json out;
  out["kind"] = "drive#generatedIds";
  out["space"] = "drive";
  out["ids"] = drive.generate_ids(count);
  return out;
}

// The checks run in order: the item, the mask, the JSON body, the presence of type and role, their
// membership in the known lists, an email for user and group, then the anyone-owner ban. An empty
// body is not an object and fails as a parse error.
Outcome create_permission(const Call& call, DriveState& drive) {
  DriveItem* item = drive.find(drive.resolve(call.captures.at(0)));
  if (!item || !visible(*item, call, false)) return std::unexpected(not_found(call.captures.at(0)));
  auto mask = mask_of(call, kPermissionDefaultFields);
  if (!mask) return std::unexpected(mask.error());
  Json body = Json::parse(call.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return std::unexpected(DriveFailure{400, "Invalid JSON payload received.", "parseError"});
  // A key holding a non-string value counts as missing, so a numeric type is reported as a
  // required field.
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!body.contains(key) || !body[key].is_string()) return std::nullopt;
    return body[key].get<std::string>();
  };
  auto type = text("type");
  auto role = text("role");
  if (!type)
    return std::unexpected(DriveFailure{400, "The permission type field is required.", "required"});
  if (!role)
    return std::unexpected(DriveFailure{400, "The permission role field is required.", "required"});
  static const std::vector<std::string> kTypes{"user", "group", "domain", "anyone"};
  static const std::vector<std::string> kRoles{"owner",  "organizer", "fileOrganizer",
                                               "writer", "commenter", "reader"};
  if (std::ranges::find(kTypes, *type) == kTypes.end()) return std::unexpected(invalid("type"));
  if (std::ranges::find(kRoles, *role) == kRoles.end()) return std::unexpected(invalid("role"));
  auto email = text("emailAddress");
  if ((*type == "user" || *type == "group") && !email)
    return std::unexpected(
        DriveFailure{400, "The permission emailAddress field is required.", "required"});
  if (*type == "anyone" && *role == "owner")
    return std::unexpected(
        DriveFailure{403, "The owner of a file cannot be anyone.", "invalidSharingRequest"});
  return masked(permission_json(drive.add_permission(*item, *type, *role, email)), *mask,
                permission_schema());
}

// No pagination: every permission on the item is returned in stored order.
Outcome list_permissions(const Call& call, DriveState& drive) {
  const DriveItem* item = drive.find(drive.resolve(call.captures.at(0)));
  if (!item || !visible(*item, call, false)) return std::unexpected(not_found(call.captures.at(0)));
  auto mask = mask_of(call, "kind,permissions(kind,id,type,role)");
  if (!mask) return std::unexpected(mask.error());
  Json list;
  list["kind"] = "drive#permissionList";
  list["permissions"] = Json::array();
  for (const auto& p : item->permissions) list["permissions"].push_back(permission_json(p));
  return masked(list, *mask, permission_list_schema());
}

// Drive listing has no query to fingerprint, so the same constant is used for every token, and a
// token from one drive listing is accepted by any other.
Outcome list_drives(const Call& call, DriveState& drive) {
  auto mask = mask_of(call, kDriveListDefaultFields);
  if (!mask) return std::unexpected(mask.error());
  auto size = page_size(call, kDriveListDefaultPageSize, kDriveListMaxPageSize, false);
  if (!size) return std::unexpected(size.error());
  const auto& drives = drive.shared_drives();
  auto offset = page_offset(call, 0xd, drives.size());
  if (!offset) return std::unexpected(offset.error());
  Json list;
  list["kind"] = "drive#driveList";
  const std::size_t end = std::min(drives.size(), *offset + *size);
  if (end < drives.size()) list["nextPageToken"] = page_token(end, 0xd);
  list["drives"] = Json::array();
  for (std::size_t i = *offset; i < end; ++i) {
    Json d;
    d["kind"] = "drive#drive";
    d["id"] = drives[i].id;
    d["name"] = drives[i].name;
    if (drives[i].created_time) d["createdTime"] = *drives[i].created_time;
    list["drives"].push_back(std::move(d));
  }
  return masked(list, *mask, drive_list_schema());
}

// fields must be given explicitly, so the empty fallback below is never used. usage falls back to
// the state's used bytes, as a decimal string, when the account sets no value.
Outcome about(const Call& call, DriveState& drive) {
  if (!call.request.has_param("fields"))
    return std::unexpected(
        DriveFailure{400, "The 'fields' parameter is required for this method.", "required"});
  auto mask = mask_of(call, "");
  if (!mask) return std::unexpected(mask.error());
  const DriveAccount& a = drive.account;
  Json j;
  j["kind"] = "drive#about";
  if (a.has_user) {
    Json user;
    user["kind"] = "drive#user";
    if (a.display_name) user["displayName"] = *a.display_name;
    if (a.email_address) user["emailAddress"] = *a.email_address;
    if (a.photo_link) user["photoLink"] = *a.photo_link;
    user["me"] = true;
    j["user"] = std::move(user);
  }
  if (a.has_quota) {
    Json quota = Json::object();
    if (a.limit) quota["limit"] = *a.limit;
    quota["usage"] = a.usage ? *a.usage : std::to_string(drive.used_bytes());
    j["storageQuota"] = std::move(quota);
  }
  Json formats = Json::object();
  for (const auto& [kind, types] : a.export_formats) formats[kind] = types;
  j["exportFormats"] = std::move(formats);
  return masked(j, *mask, about_schema());
}

// A route whose handler works on the Drive state under its lock.
void drive_route(TestServer& server, const char* method, const char* pattern,
                 Outcome (*handler)(const Call&, DriveState&)) {
  // The handler runs inside with_drive, so it reads and changes DriveState under the server's
  // lock, and the response is written after with_drive returns.
  server.route(method, pattern, [handler](Call& call, httplib::Response& res) {
    Outcome out = call.server.with_drive([&](DriveState& d) { return handler(call, d); });
    if (out) {
      answer(res, *out);
    } else {
      answer(res, out.error());
    }
  });
}

}  // namespace

// Builds the error envelope: code and message at the top, plus one errors entry repeating the
// message with domain global and the reason. A non-empty location is tagged as a parameter.
std::string drive_error_body(int code, std::string_view message, std::string_view reason,
                             std::string_view location) {
  Json error;
  error["code"] = code;
  error["message"] = message;
  Json detail;
  detail["message"] = message;
  detail["domain"] = "global";
  detail["reason"] = reason;
  if (!location.empty()) {
    detail["locationType"] = "parameter";
    detail["location"] = location;
  }
  error["errors"] = Json::array({detail});
  Json body;
  body["error"] = std::move(error);
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A free id passes, an id in use gives 409 fileIdInUse, and an id the state did not generate gives
// 400 fileIdNotUsable.
std::optional<IdRefusal> refuse_new_id(const DriveState& drive, std::string_view id) {
  switch (drive.new_id_use(id)) {
    case DriveState::NewIdUse::Free:
      return std::nullopt;
    case DriveState::NewIdUse::InUse:
      return IdRefusal{409, "A file already exists with the provided ID.", "fileIdInUse"};
    case DriveState::NewIdUse::NotGenerated:
      break;
  }
  return IdRefusal{400, "The provided file ID is not usable.", "fileIdNotUsable"};
}

// The unmasked resource, built without a DriveState, so it has no exportLinks.
nlohmann::ordered_json file_resource(const DriveItem& item) {
  return file_json(item);
}

// Trims with the caller's fields or the default file fields; no DriveState is passed, so no export
// links appear.
void answer_file(const Call& call, httplib::Response& res, const DriveItem& item) {
  auto mask = mask_of(call, kFileDefaultFields);
  if (!mask) return answer(res, mask.error());
  Outcome out = masked(file_json(item), *mask, file_schema());
  if (out) {
    answer(res, *out);
  } else {
    answer(res, out.error());
  }
}

// The changes routes are installed first, ahead of the files routes.
void install_drive_routes(TestServer& server) {
  install_changes_routes(server);
  drive_route(server, "GET", "/drive/v3/files", list_files);
  drive_route(server, "POST", "/drive/v3/files", create_file);
  drive_route(server, "GET", "/drive/v3/files/([^/]+)", get_file);
  drive_route(server, "GET", "/drive/v3/files/generateIds",
              generate_ids);  // newer: tried before files.get
  drive_route(server, "POST", "/drive/v3/files/([^/]+)/permissions", create_permission);
  drive_route(server, "GET", "/drive/v3/files/([^/]+)/permissions", list_permissions);
  drive_route(server, "GET", "/drive/v3/drives", list_drives);
  drive_route(server, "GET", "/drive/v3/about", about);
}

}  // namespace tessavon::testing
