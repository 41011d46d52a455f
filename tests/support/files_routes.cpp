/*
 * Handlers for the test Drive's write routes and its thumbnail host. Each Drive handler runs
 * inside TestServer::with_drive, reads and changes DriveState items, and answers either the item
 * through answer_file or a Drive-style JSON error from drive_error_body. item_of applies the
 * shared-drive visibility rule to every id a handler touches, new parents included.
 * install_files_routes binds the handlers to their path patterns.
 */
#include "support/files_routes.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/drive_routes.hpp"
#include "support/test_server.hpp"

namespace tessavon::testing {

namespace {

using Json = nlohmann::json;

void fail(httplib::Response& res, int code, std::string_view message, std::string_view reason) {
  res.status = code;
  res.set_content(drive_error_body(code, message, reason), "application/json; charset=UTF-8");
}

void not_found(httplib::Response& res, std::string_view id) {
  fail(res, 404, fmt::format("File not found: {}.", id), "notFound");
}

// Only the exact text "true" counts; "1" or "True" read as false.
bool flag(const Call& call, const char* name) {
  return call.request.has_param(name) && call.request.get_param_value(name) == "true";
}

// The item the path names, when the caller may see it.
DriveItem* item_of(const Call& call, DriveState& drive, const std::string& id) {
  // The id goes through drive.resolve before lookup. An item on a shared drive is treated as
  // missing unless the request has supportsAllDrives=true.
  DriveItem* item = drive.find(drive.resolve(id));
  if (!item || (item->drive_id && !flag(call, "supportsAllDrives"))) return nullptr;
  return item;
}

// Drops empty entries: "a,,b," gives a and b. A missing parameter or an empty value gives an empty
// list.
std::vector<std::string> comma_list(const Call& call, const char* name) {
  std::vector<std::string> out;
  if (!call.request.has_param(name)) return out;
  const std::string text = call.request.get_param_value(name);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

void update_file(Call& call, httplib::Response& res) {
  const std::string id = call.captures.at(0);
  call.server.with_drive([&](DriveState& drive) {
    DriveItem* item = item_of(call, drive, id);
    if (!item) return not_found(res, id);
    Json body = Json::object();
    // An empty body counts as {}, so a request that only moves parents is accepted.
    if (!call.body.empty()) {
      // Parsing without exceptions: malformed JSON becomes a discarded value and is answered 400
      // parseError instead of throwing inside the handler.
      body = Json::parse(call.body, nullptr, false);
      if (body.is_discarded() || !body.is_object())
        return fail(res, 400, "Invalid JSON payload received.", "parseError");
    }
    // Only name (a string) and trashed (a boolean) are allowed. The first other key or wrongly
    // typed value rejects the whole request before the item is touched.
    for (const auto& [key, value] : body.items()) {
      if ((key == "name" && !value.is_string()) || (key == "trashed" && !value.is_boolean()))
        return fail(res, 400, fmt::format("Invalid value at '{}'", key), "invalid");
      if (key != "name" && key != "trashed")
        return fail(res, 400,
                    fmt::format("Invalid JSON payload received. Unknown name \"{}\"", key),
                    "invalid");
    }

    // Parents are edited on a copy, so a refused parent change leaves the item's parents as they
    // were.
    std::vector<std::string> parents = item->parents;
    for (const auto& wanted : comma_list(call, "addParents")) {
      const std::string parent = drive.resolve(wanted);
      const DriveItem* folder = item_of(call, drive, parent);
      if (!folder) return not_found(res, wanted);
      if (!folder->is_folder())
        return fail(res, 400, "The specified parent is not a folder.", "invalidParent");
      // Adding a parent the item already has does not list it twice.
      if (std::ranges::find(parents, parent) == parents.end()) parents.push_back(parent);
    }
    // Removing a parent the item lacks is ignored. Example: an item in A with addParents=B and
    // removeParents=A ends with one parent and passes; addParents=B alone gives two and is
    // refused; an item with no parents may gain one.
    for (const auto& gone : comma_list(call, "removeParents"))
      std::erase(parents, drive.resolve(gone));
    // Drive keeps an item in one folder: a change may not leave it in more
    // folders than it was in.
    if (parents.size() > std::max<std::size_t>(1, item->parents.size()))
      return fail(res, 403, "Increasing the number of parents is not allowed.", "cannotAddParent");

    item->parents = std::move(parents);
    if (body.contains("name")) item->name = body["name"].get<std::string>();
    // Items without capabilities may always be trashed or untrashed.
    if (body.contains("trashed") && item->capabilities && !item->capabilities->can_trash)
      return fail(res, 403, "The user does not have sufficient permissions for this file.",
                  "insufficientFilePermissions");
    if (body.contains("trashed")) item->trashed = body["trashed"].get<bool>();
    // Each successful update takes a new modified time from drive.next_time and records a change
    // for the item's id.
    item->modified_time = drive.next_time();
    drive.note_change(item->id);
    answer_file(call, res, *item);
  });
}

void delete_file(Call& call, httplib::Response& res) {
  const std::string id = call.captures.at(0);
  call.server.with_drive([&](DriveState& drive) {
    const DriveItem* item = item_of(call, drive, id);
    // The root is answered 404 like a missing item, so it cannot be deleted.
    if (!item || item->id == drive.root_id()) return not_found(res, id);
    // A shared drive's contributor may trash but not delete for good.
    if (item->capabilities && !item->capabilities->can_delete)
      return fail(res, 403, "The user does not have sufficient permissions for this file.",
                  "insufficientFilePermissions");
    drive.remove(item->id);
    res.status = 204;
  });
}

void empty_trash(Call& call, httplib::Response& res) {
  call.server.with_drive([&](DriveState& drive) {
    std::vector<std::string> trashed;
    // Ids are collected first and removed afterwards, so the items are not removed during the walk
    // over them; trashed items of shared drives stay.
    for (const DriveItem* item : drive.items())
      if (item->trashed && !item->drive_id) trashed.push_back(item->id);
    for (const auto& id : trashed) drive.remove(id);
    // Answers 204 even when nothing was trashed.
    res.status = 204;
  });
}

void delete_permission(Call& call, httplib::Response& res) {
  const std::string id = call.captures.at(0);
  const std::string permission_id = call.captures.at(1);
  call.server.with_drive([&](DriveState& drive) {
    DriveItem* item = item_of(call, drive, id);
    if (!item) return not_found(res, id);
    auto it = std::ranges::find(item->permissions, permission_id, &DrivePermission::id);
    if (it == item->permissions.end())
      return fail(res, 404, fmt::format("Permission not found: {}.", permission_id), "notFound");
    // Only a permission with role "owner" is protected; any other role can be removed.
    if (it->role == "owner")
      return fail(res, 403, "The owner of a file cannot be removed.", "cannotRemoveOwner");
    item->permissions.erase(it);
    drive.note_change(item->id);
    res.status = 204;
  });
}

void thumbnail(Call& call, httplib::Response& res) {
  const std::string& key = call.captures.at(0);
  const std::string& digits = call.captures.at(1);
  std::uint32_t pixels = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pixels);
  // The size must be all digits, fit in 32 bits and be non-zero: "220" gives 220 pixels, while "0"
  // or an overflowing number answers 400.
  if (ec != std::errc{} || end != digits.data() + digits.size() || pixels == 0) {
    res.status = 400;
    res.set_content("bad size", "text/plain");
    return;
  }
  res.status = 200;
  res.set_content(thumbnail_bytes(key, pixels), "image/png");
}

}  // namespace

std::string thumbnail_link(const TestServer& server, std::string_view key, std::uint32_t pixels) {
  // Example: key "abc" and 220 pixels give {base}/drive-storage/abc=s220, which the thumbnail
  // route parses back into the same key and size.
  return fmt::format("{}/drive-storage/{}=s{}", server.base_url(), key, pixels);
}

std::string thumbnail_bytes(std::string_view key, std::uint32_t pixels) {
  // The body depends only on key and size, so a test can build the expected bytes from the same
  // two values.
  return fmt::format("\x89PNG thumbnail {} at {} px", key, pixels);
}

void install_files_routes(TestServer& server) {
  // The id pattern excludes '/', so permission paths never reach the update or delete handlers.
  server.route("PATCH", "/drive/v3/files/([^/]+)", update_file);
  server.route("DELETE", "/drive/v3/files/([^/]+)", delete_file);
  // Searched newest first: ahead of the item route, whose pattern it matches.
  server.route("DELETE", "/drive/v3/files/trash", empty_trash);
  server.route("DELETE", "/drive/v3/files/([^/]+)/permissions/([^/]+)", delete_permission);
  // The key stops at '=', so the digits after "=s" are captured as the size.
  server.route("GET", "/drive-storage/([^/=]+)=s([0-9]+)", thumbnail);
}

}  // namespace tessavon::testing
