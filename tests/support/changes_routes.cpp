// Drive's change feed over the test Drive's list of changes:
//   GET /drive/v3/changes/startPageToken   (supportsAllDrives, driveId)
//   GET /drive/v3/changes                  (pageToken required, pageSize 1..1000,
//                                           includeRemoved, supportsAllDrives,
//                                           includeItemsFromAllDrives, driveId, fields)
// A token is a position in the feed. A listing from a token holds each item
// once, with its state now, at the place of its latest change, as Drive
// answers; the last page carries newStartPageToken, the others
// nextPageToken. A token from before DriveState::expire_change_tokens()
// answers the status that call chose (410, 404 or 400); one that never was,
// 400. Every 400 about a parameter names it as Drive does (reason "invalid",
// location "pageToken" or "pageSize").
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/drive_fields.hpp"
#include "support/drive_routes.hpp"
#include "support/test_server.hpp"

namespace tessavon::testing {

namespace {

using Json = nlohmann::ordered_json;

// Used when pageSize is absent; a requested size of zero or above kMaxPageSize gets a 400.
constexpr std::size_t kDefaultPageSize = 100;
constexpr std::size_t kMaxPageSize = 1000;
constexpr const char* kDefaultFields =
    "kind,nextPageToken,newStartPageToken,changes(kind,changeType,time,removed,fileId,"
    "file(kind,id,name,mimeType))";

// Built once, on first use: the shape of a change list handed to apply_fields, with each change's
// file member using the Drive file schema.
const FieldTree& change_list_schema() {
  static const FieldTree tree = [] {
    auto leaf = [](const char* name) { return std::pair<std::string, FieldTree>{name, {}}; };
    FieldTree change;
    for (const char* name : {"kind", "changeType", "time", "removed", "fileId", "driveId"})
      change.members.push_back(leaf(name));
    change.members.emplace_back("file", file_schema());
    FieldTree t;
    for (const char* name : {"kind", "nextPageToken", "newStartPageToken"})
      t.members.push_back(leaf(name));
    t.members.emplace_back("changes", std::move(change));
    return t;
  }();
  return tree;
}

std::string param(const Call& call, const char* name) {
  return call.request.has_param(name) ? call.request.get_param_value(name) : std::string{};
}

bool flag(const Call& call, const char* name) {
  return param(call, name) == "true";
}

void fail(httplib::Response& res, int code, std::string_view message, std::string_view reason,
          std::string_view location = {}) {
  res.status = code;
  res.set_content(drive_error_body(code, message, reason, location),
                  "application/json; charset=UTF-8");
}

void answer(httplib::Response& res, const Json& body) {
  res.status = 200;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=UTF-8");
}

// Only a whole string of decimal digits parses. Empty text, a sign, trailing characters or a value
// past uint64 answer nullopt, so both "12x" and "" fail.
std::optional<std::uint64_t> parse_number(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A driveId names a shared drive and needs supportsAllDrives, as on Drive.
bool drive_id_ok(const Call& call, const DriveState& drive, httplib::Response& res) {
  if (!call.request.has_param("driveId")) return true;
  const std::string id = param(call, "driveId");
  bool known = false;
  for (const auto& d : drive.shared_drives()) known |= d.id == id;
  // An unknown id and a known id without supportsAllDrives answer the same 404.
  if (!known || !flag(call, "supportsAllDrives")) {
    fail(res, 404, fmt::format("Shared drive not found: {}", id), "notFound");
    return false;
  }
  return true;
}

void start_page_token(Call& call, httplib::Response& res) {
  call.server.with_drive([&](DriveState& drive) {
    if (!drive_id_ok(call, drive, res)) return;
    Json j;
    j["kind"] = "drive#startPageToken";
    // The token carries next_change_number, the highest number that list_changes accepts.
    j["startPageToken"] = drive.change_token(drive.next_change_number());
    answer(res, j);
  });
}

// Whether the caller's corpus holds a change of an item in `drive_id`.
bool in_corpus(const Call& call, const std::optional<std::string>& drive_id) {
  // With driveId, only changes of that drive count, and items with no drive_id never match.
  // Without it, items with no drive_id always count, and shared-drive items count only when both
  // flags are true.
  if (call.request.has_param("driveId")) return drive_id == param(call, "driveId");
  if (!drive_id) return true;
  return flag(call, "supportsAllDrives") && flag(call, "includeItemsFromAllDrives");
}

void list_changes(Call& call, httplib::Response& res) {
  call.server.with_drive([&](DriveState& drive) {
    if (!call.request.has_param("pageToken"))
      return fail(res, 400, "Required parameter: pageToken", "required");
    if (!drive_id_ok(call, drive, res)) return;
    const std::string text = param(call, "pageToken");
    const auto dash = text.find('-');
    // A token reads as "ERA-NUMBER"; with no dash, substr(0, npos) takes the whole text as the
    // era.
    const auto era = parse_number(text.substr(0, dash));
    // 0 stands for a token without its number, which no change has.
    const std::uint64_t token =
        dash == std::string::npos ? 0 : parse_number(text.substr(dash + 1)).value_or(0);
    // A malformed era, a zero number, a number past next_change_number, or an era newer than
    // token_era answers 400. Only an older era goes on to the expiry status; with token_era 3, era
    // 2 is expired and era 4 is invalid.
    if (!era || token == 0 || token > drive.next_change_number() || *era > drive.token_era())
      return fail(res, 400, "Invalid Value", "invalid", "pageToken");
    if (*era < drive.token_era()) {
      const int status = drive.expired_token_status();
      if (status == 400) return fail(res, 400, "Invalid Value", "invalid", "pageToken");
      return fail(res, status, "The page token is no longer valid.",
                  status == 410 ? "deleted" : "notFound");
    }
    std::size_t size = kDefaultPageSize;
    if (call.request.has_param("pageSize")) {
      auto n = parse_number(param(call, "pageSize"));
      if (!n || *n == 0 || *n > kMaxPageSize)
        return fail(res, 400, "Invalid Value", "invalid", "pageSize");
      size = *n;
    }
    // Removed items are included unless includeRemoved is exactly "false".
    const bool include_removed = param(call, "includeRemoved") != "false";
    auto mask = parse_fields(call.request.has_param("fields") ? param(call, "fields")
                                                              : std::string(kDefaultFields));
    if (!mask) return fail(res, 400, "Invalid field selection", "invalidParameter");

    // Each item once, at its latest change.
    const auto& feed = drive.changes();
    std::map<std::string, std::uint64_t, std::less<>> latest;
    // The token serves as a 1-based index into the feed. latest maps each file to the index of its
    // last change from there on, since a later change overwrites an earlier one.
    for (std::size_t i = token - 1; i < feed.size(); ++i) latest[feed[i].file_id] = i;
    std::vector<Json> entries;
    std::optional<std::uint64_t> next;
    for (std::size_t i = token - 1; i < feed.size(); ++i) {
      const DriveChange& c = feed[i];
      // Skipping every change that isn't the item's latest is what lists each item once, at the
      // place of its last change.
      if (latest[c.file_id] != i) continue;
      const DriveItem* item = drive.find(c.file_id);
      // An item absent from the drive now counts as removed, whatever its change recorded.
      const bool removed = !item;
      if (removed && !include_removed) continue;
      // A removed item has no DriveItem, so the change's own drive_id decides its corpus.
      if (!in_corpus(call, removed ? c.drive_id : item->drive_id)) continue;
      // The size check comes after the filters, so next names the first change that would have
      // been listed. With pageSize 2 and listable changes numbered 5, 7 and 9, the page holds 5
      // and 7, and nextPageToken names 9.
      if (entries.size() == size) {
        next = c.number;
        break;
      }
      Json j;
      j["kind"] = "drive#change";
      j["changeType"] = "file";
      j["time"] = c.time;
      j["removed"] = removed;
      j["fileId"] = c.file_id;
      if (item) j["file"] = file_resource(*item);
      entries.push_back(std::move(j));
    }
    Json page;
    page["kind"] = "drive#changeList";
    // Exactly one of the two tokens is set: nextPageToken while changes remain, newStartPageToken
    // on the last page.
    if (next)
      page["nextPageToken"] = drive.change_token(*next);
    else
      page["newStartPageToken"] = drive.change_token(drive.next_change_number());
    page["changes"] = std::move(entries);
    // The field mask is applied after the page is built, so a mask that parses but does not fit
    // the schema still fails here with 400.
    auto out = apply_fields(page, *mask, change_list_schema());
    if (!out) return fail(res, 400, "Invalid field selection " + out.error(), "invalidParameter");
    answer(res, *out);
  });
}

}  // namespace

void install_changes_routes(TestServer& server) {
  server.route("GET", "/drive/v3/changes", list_changes);
  server.route("GET", "/drive/v3/changes/startPageToken", start_page_token);
}

// Counts recorded requests to path with this method whose query, taken from the "?" onward,
// contains query_contains. An empty query_contains matches every request of that method, with or
// without a query.
std::size_t count_requests(const TestServer& server, std::string_view method, std::string_view path,
                           std::string_view query_contains) {
  std::size_t n = 0;
  for (const auto& r : server.requests_to(path)) {
    const auto q = r.target.find('?');
    const std::string_view query =
        q == std::string::npos ? std::string_view{} : std::string_view(r.target).substr(q);
    if (r.method == method && query.find(query_contains) != std::string_view::npos) ++n;
  }
  return n;
}

}  // namespace tessavon::testing
