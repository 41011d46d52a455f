/*
 * Implements the in-memory Drive: items live in a map keyed by id, with a separate vector keeping
 * the order they were added. Every add, remove or in-place change appends to a change feed, and
 * the feed's length sets both the next change number and the feed's timestamps. Item ids,
 * generated ids, shared drive ids and permission ids all draw on one counter, so none of them
 * repeat. add() is the one path that fills defaults (id, parents, shared drive, times, web link,
 * owner permission), and the add_* helpers build an item and hand it to add(). remove() collects a
 * folder's descendants before erasing anything.
 */
#include "support/drive_state.hpp"

#include <algorithm>
#include <cstdio>

#include "base/digest.hpp"

namespace tessavon::testing {

namespace {

// Mime types under this prefix have no stored bytes; folders and shortcuts fall under it too.
constexpr std::string_view kGoogleAppsPrefix = "application/vnd.google-apps.";

}  // namespace

bool DriveItem::has_content() const {
  // Any type under the prefix gives false, so a folder gives false and "text/plain" gives true.
  return !std::string_view(mime_type).starts_with(kGoogleAppsPrefix);
}

std::string DriveItem::sha256() const {
  return sha256_hex(content);
}

std::string DriveItem::md5() const {
  return md5_hex(content);
}

// Built anew on each call; DriveAccount takes a copy as its default, so a test may edit one
// account's formats without touching another's.
std::map<std::string, std::vector<std::string>, std::less<>> google_export_formats() {
  return {
      {"application/vnd.google-apps.document",
       {"application/rtf", "application/vnd.oasis.opendocument.text", "text/html",
        "application/pdf", "text/markdown", "application/epub+zip", "application/zip",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "text/plain"}},
      {"application/vnd.google-apps.spreadsheet",
       {"application/x-vnd.oasis.opendocument.spreadsheet", "text/tab-separated-values",
        "application/pdf", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "text/csv", "application/zip", "application/vnd.oasis.opendocument.spreadsheet"}},
      {"application/vnd.google-apps.presentation",
       {"application/vnd.oasis.opendocument.presentation", "application/pdf",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation", "text/plain"}},
      {"application/vnd.google-apps.drawing",
       {"image/svg+xml", "image/png", "application/pdf", "image/jpeg"}},
      {"application/vnd.google-apps.jam", {"application/pdf"}},
      {"application/vnd.google-apps.script", {"application/vnd.google-apps.script+json"}},
  };
}

// The target is looked up once, here: when it exists, its current mime type replaces target_mime,
// and later changes of the target are not followed.
std::string DriveState::add_shortcut(std::string name, std::string_view parent, std::string target,
                                     std::string target_mime) {
  DriveItem item;
  item.name = std::move(name);
  item.mime_type = std::string(kDriveShortcutMime);
  item.parents = {resolve(parent)};
  if (const DriveItem* found = find(target)) target_mime = found->mime_type;
  item.shortcut_target_id = std::move(target);
  item.shortcut_target_mime = std::move(target_mime);
  return add(std::move(item)).id;
}

// Folders get the folders path; every other item, shortcuts included, gets the file view link.
// add() calls this only when the item has no link yet.
std::string drive_web_view_link(const DriveItem& item) {
  if (item.is_folder()) return "https://drive.google.com/drive/folders/" + item.id;
  return "https://drive.google.com/file/d/" + item.id + "/view?usp=drivesdk";
}

// The root has a fixed id, so the id counter stays at 1. add() records no change for it and
// items() hides it, so the feed and listings start empty.
DriveState::DriveState() {
  DriveItem root;
  root.id = "0AtvRootFolder";
  root.name = "My Drive";
  root.mime_type = std::string(kDriveFolderMime);
  root_id_ = root.id;
  add(std::move(root));
}

std::string DriveState::resolve(std::string_view id) const {
  return id == kDriveRootAlias ? root_id_ : std::string(id);
}

std::string DriveState::new_id() {
  char buf[40];
  // Padding to 20 digits makes ids of the same prefix sort in counter order within items_; the
  // first call gives "1tv" followed by nineteen zeros and a 1.
  std::snprintf(buf, sizeof buf, "1tv%020llu", static_cast<unsigned long long>(next_id_++));
  return buf;
}

std::vector<std::string> DriveState::generate_ids(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    // The trailing "g" keeps generated ids apart from ids that add() assigns. Each one is
    // remembered so new_id_use can tell it from ids never generated; nothing removes them.
    out.push_back(new_id() + "g");
    generated_.insert(out.back());
  }
  return out;
}

DriveState::NewIdUse DriveState::new_id_use(std::string_view id) const {
  // An existing item is checked first, so a generated id that a create has already used answers
  // InUse rather than Free.
  if (find(id)) return NewIdUse::InUse;
  if (!generated_.contains(id)) return NewIdUse::NotGenerated;
  return NewIdUse::Free;
}

// The feed keeps its own count of seconds, so noting a change never moves
// the times items get.
std::string DriveState::change_time() const {
  // Derived from the feed's current length, so a change noted on an empty feed is stamped 00:00:00
  // and one noted after 60 entries is stamped 00:01:00. The date is fixed, so stamps repeat after
  // 86,400 entries.
  const std::uint64_t s = changes_.size();
  char buf[40];
  std::snprintf(buf, sizeof buf, "2024-02-01T%02llu:%02llu:%02llu.000Z",
                static_cast<unsigned long long>(s / 3600 % 24),
                static_cast<unsigned long long>(s / 60 % 60),
                static_cast<unsigned long long>(s % 60));
  return buf;
}

std::string DriveState::next_time() {
  // Post-increment: the first call gives day 01 at 00:00:00, and s = 90061 gives day 02 at
  // 01:01:01. Days cycle through 28, so stamps repeat after 28 days of calls.
  const std::uint64_t s = clock_seconds_++;
  char buf[40];
  std::snprintf(buf, sizeof buf, "2024-01-%02lluT%02llu:%02llu:%02llu.000Z",
                static_cast<unsigned long long>(1 + s / 86400 % 28),
                static_cast<unsigned long long>(s / 3600 % 24),
                static_cast<unsigned long long>(s / 60 % 60),
                static_cast<unsigned long long>(s % 60));
  return buf;
}

DriveItem& DriveState::add(DriveItem item) {
  // An id the caller gives is kept as is; if it names an existing item, insert_or_assign below
  // replaces that item.
  if (item.id.empty()) item.id = new_id();
  // Parents are rewritten in place, so stored parents never hold "root". A missing drive_id is
  // inherited from a parent item in a shared drive, or taken when the parent is a shared drive's
  // own id (which wins over the first rule); once one parent sets it, later parents are not
  // consulted.
  for (auto& parent : item.parents) {
    parent = resolve(parent);
    if (!item.drive_id) {
      if (const DriveItem* p = find(parent); p && p->drive_id) item.drive_id = p->drive_id;
      for (const auto& d : shared_drives_)
        if (d.id == parent) item.drive_id = d.id;
    }
  }
  if (item.created_time.empty()) item.created_time = next_time();
  // A fresh item has its modified time equal to its created time.
  if (item.modified_time.empty()) item.modified_time = item.created_time;
  // Computed only after the id is final, because the link embeds it.
  if (!item.web_view_link) item.web_view_link = drive_web_view_link(item);
  // Only the user's own My Drive items get a default owner permission, using the account's email
  // at the time of adding; shared-drive and shared-with-me items keep what was passed.
  if (item.permissions.empty() && !item.drive_id && !item.shared_with_me)
    item.permissions.push_back(
        DrivePermission{"owner-perm", "user", "owner", account.email_address});
  std::string id = item.id;
  auto [it, inserted] = items_.insert_or_assign(id, std::move(item));
  // Only new ids are appended, so a replaced item keeps its original place in listings.
  if (inserted) order_.push_back(id);
  // Every add except the root's records a change, replacements included.
  if (id != root_id_)
    changes_.push_back(DriveChange{next_change_number(), id, change_time(), false, std::nullopt});
  return it->second;
}

std::string DriveState::add_folder(std::string name, std::string_view parent) {
  DriveItem item;
  item.name = std::move(name);
  item.mime_type = std::string(kDriveFolderMime);
  item.parents = {std::string(parent)};
  return add(std::move(item)).id;
}

std::string DriveState::add_file(std::string name, std::string_view parent, std::string content,
                                 std::string mime_type) {
  DriveItem item;
  item.name = std::move(name);
  item.mime_type = std::move(mime_type);
  item.parents = {std::string(parent)};
  item.content = std::move(content);
  return add(std::move(item)).id;
}

DriveItem* DriveState::find(std::string_view id) {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

const DriveItem* DriveState::find(std::string_view id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

// The pointers stay valid until that item is erased; inserts into the map do not move existing
// entries.
std::vector<const DriveItem*> DriveState::items() const {
  std::vector<const DriveItem*> out;
  for (const auto& id : order_)
    if (id != root_id_) out.push_back(find(id));
  return out;
}

std::vector<const DriveItem*> DriveState::children(std::string_view parent) const {
  // Matching against the resolved id makes "root" and root_id() give the same children. Each call
  // scans every item.
  const std::string real = resolve(parent);
  std::vector<const DriveItem*> out;
  for (const DriveItem* item : items())
    if (std::ranges::find(item->parents, real) != item->parents.end()) out.push_back(item);
  return out;
}

std::size_t DriveState::remove(std::string_view id) {
  // Breadth-first: `gone` grows while it is walked by index, so nested descendants are collected.
  // The find check keeps an item under two collected folders from being listed twice. All lookups
  // happen before anything is erased.
  std::vector<std::string> gone{std::string(id)};
  for (std::size_t i = 0; i < gone.size(); ++i)
    for (const DriveItem* child : children(gone[i]))
      if (std::ranges::find(gone, child->id) == gone.end()) gone.push_back(child->id);
  std::size_t removed = 0;
  for (const auto& g : gone) {
    auto it = items_.find(g);
    // An unknown id is skipped, so removing one that never existed answers 0 and records no
    // change.
    if (it == items_.end()) continue;
    // Copied before the erase, because the change entry must still report the shared drive
    // afterwards.
    std::optional<std::string> drive_id = it->second.drive_id;
    items_.erase(it);
    ++removed;
    std::erase(order_, g);
    changes_.push_back(
        DriveChange{next_change_number(), g, change_time(), true, std::move(drive_id)});
  }
  return removed;
}

std::size_t DriveState::count_named(std::string_view parent, std::string_view name,
                                    bool folders_only) const {
  std::size_t n = 0;
  for (const DriveItem* item : children(parent))
    if (!item->trashed && item->name == name && (!folders_only || item->is_folder())) ++n;
  return n;
}

void DriveState::note_change(std::string_view id) {
  // An unknown id still gets a change entry, but there is no item whose version could be raised.
  if (DriveItem* item = find(id)) ++item->version;
  changes_.push_back(DriveChange{next_change_number(), std::string(id), change_time(), false});
}

DriveItem* DriveState::change_item(std::string_view id) {
  // Resolving first lets "root" work. The change is recorded under the real id; when nothing is
  // found, nothing is noted and null is answered.
  DriveItem* item = find(resolve(id));
  if (item) note_change(item->id);
  return item;
}

void DriveState::expire_change_tokens(int status) {
  // Raising the era changes the prefix change_token writes, so a token such as "1-5" no longer
  // matches era 2. The status is kept for changes.list to answer.
  ++token_era_;
  expired_token_status_ = status;
}

std::string DriveState::change_token(std::uint64_t position) const {
  return std::to_string(token_era_) + "-" + std::to_string(position);
}

SharedDrive& DriveState::add_shared_drive(std::string name,
                                          std::optional<std::string> created_time) {
  // Shares the item counter, so a shared drive's id never equals an item's.
  std::string id = "0Atv" + new_id();
  shared_drives_.push_back(SharedDrive{std::move(id), std::move(name), std::move(created_time)});
  return shared_drives_.back();
}

// An unknown drive id changes nothing; nullopt lifts the limit.
void DriveState::set_item_limit(std::string_view drive_id, std::optional<std::size_t> limit) {
  for (auto& d : shared_drives_)
    if (d.id == drive_id) d.item_limit = limit;
}

bool DriveState::shared_drive_full(std::string_view parent) const {
  // `parent` may be the drive's own id or an item inside it; the item's drive_id wins. A My Drive
  // folder's id matches no drive and gives false.
  std::string drive_id(parent);
  if (const DriveItem* p = find(resolve(parent)); p && p->drive_id) drive_id = *p->drive_id;
  for (const auto& d : shared_drives_) {
    if (d.id != drive_id || !d.item_limit) continue;
    std::size_t held = 0;
    // Every stored item of the drive counts, trashed ones included. With a limit of 2 and two
    // items held, the drive is full.
    for (const auto& [id, item] : items_) held += item.drive_id == drive_id ? 1 : 0;
    return held >= *d.item_limit;
  }
  return false;
}

DrivePermission& DriveState::add_permission(DriveItem& item, std::string type, std::string role,
                                            std::optional<std::string> email) {
  // Other types draw a fresh id from the shared counter.
  std::string id = type == "anyone" ? "anyoneWithLink" : "perm" + new_id();
  // Drive keeps one "anyone" permission per item: a second create replaces it.
  if (type == "anyone") {
    std::erase_if(item.permissions, [](const DrivePermission& p) { return p.type == "anyone"; });
  }
  item.permissions.push_back(
      DrivePermission{std::move(id), std::move(type), std::move(role), std::move(email)});
  // Each new permission counts as a change of the item and raises its version.
  note_change(item.id);
  return item.permissions.back();
}

std::uint64_t DriveState::used_bytes() const {
  std::uint64_t total = 0;
  // Trashed files count; items under the Google-apps prefix never count, even when their content
  // is set.
  for (const DriveItem* item : items())
    if (!item->drive_id && !item->shared_with_me && item->has_content())
      total += item->content.size();
  return total;
}

}  // namespace tessavon::testing
