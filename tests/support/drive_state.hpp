// The in-memory Drive of the test server: files and folders keyed by id with
// their parents, content bytes (size and MD5 come from them), trash, items
// shared with the user, shared drives, permissions and the account's "about"
// data. The Drive routes read and change it only under TestServer::with_drive;
// tests set it up and inspect it the same way:
//
//   auto folder = server.with_drive([](DriveState& d) { return d.add_folder("Photos"); });
//
// Ids are made by the state ("1tv" and a counter); "root" is an alias of the
// My Drive root folder, whose real id is root_id(), as on Drive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon::testing {

inline constexpr std::string_view kDriveFolderMime = "application/vnd.google-apps.folder";
inline constexpr std::string_view kDriveRootAlias = "root";

struct DrivePermission {
  std::string id;
  std::string type;  // "user", "group", "domain", "anyone"
  std::string role;  // "owner", "writer", "commenter", "reader", ...
  std::optional<std::string> email_address;
};

inline constexpr std::string_view kDriveShortcutMime = "application/vnd.google-apps.shortcut";

// What the user may do with an item; files.get and files.list answer the
// member "capabilities" only for items that have it set.
struct DriveCapabilities {
  bool can_add_children = true;
  bool can_delete = true;
  bool can_trash = true;
};

struct DriveItem {
  std::string id;
  std::string name;
  std::string mime_type = "application/octet-stream";
  std::vector<std::string> parents;  // real ids, never the "root" alias
  std::string content;               // stored bytes of a file with content
  bool trashed = false;
  bool shared_with_me = false;
  // When set, files.get answers 404 unless X-Goog-Drive-Resource-Keys names it.
  std::optional<std::string> resource_key;
  std::optional<std::string> drive_id;  // the shared drive holding the item
  std::string created_time;
  std::string modified_time;
  std::optional<std::string> thumbnail_link;
  std::optional<std::string> web_view_link;  // set at creation; tests may clear it
  std::vector<DrivePermission> permissions;
  int revisions = 1;  // grows with every new revision of the content
  // A shortcut (mime_type kDriveShortcutMime): what it points to, whether
  // or not that item exists or is visible.
  std::optional<std::string> shortcut_target_id;
  std::optional<std::string> shortcut_target_mime;
  std::optional<DriveCapabilities> capabilities;
  // Drive's "version": grows with every change of the item, metadata too.
  std::int64_t version = 1;

  bool is_folder() const { return mime_type == kDriveFolderMime; }
  // Google Docs files and folders have no stored bytes, size or MD5.
  bool has_content() const;
  std::string md5() const;     // lower-case hex of `content`
  std::string sha256() const;  // lower-case hex of `content`
  // Drive gives sha256Checksum for files with content, except some very old
  // ones: a test can make a file one of those.
  bool without_sha256 = false;
};

// One entry of the change feed: the item that changed and when. An item
// deleted for good has `removed` set and no longer exists in the state.
struct DriveChange {
  std::uint64_t number = 0;  // the feed's position; page tokens name one
  std::string file_id;
  std::string time;
  bool removed = false;
  std::optional<std::string> drive_id;  // of a removed item: the shared drive it was in
};

struct SharedDrive {
  std::string id;
  std::string name;
  std::optional<std::string> created_time;
  // Uploads into the drive are refused (403 teamDriveFileLimitExceeded)
  // while it holds this many items; Drive's own limit is 400,000.
  std::optional<std::size_t> item_limit;
};

// Google's own answer to about.exportFormats: each Google-apps kind and the
// types it exports to.
std::map<std::string, std::vector<std::string>, std::less<>> google_export_formats();

// What about.get answers. `usage` absent means the bytes stored in the state.
struct DriveAccount {
  bool has_user = true;
  std::optional<std::string> display_name = "Test User";
  std::optional<std::string> email_address = "tester@example.com";
  std::optional<std::string> photo_link = "https://example.com/photo.png";
  bool has_quota = true;
  std::optional<std::string> limit = "16106127360";
  std::optional<std::string> usage;
  // What files.export accepts for each kind, and about.exportFormats says.
  std::map<std::string, std::vector<std::string>, std::less<>> export_formats =
      google_export_formats();
};

class DriveState {
 public:
  DriveState();

  const std::string& root_id() const { return root_id_; }
  // The real id of `id` ("root" gives root_id(); anything else unchanged).
  std::string resolve(std::string_view id) const;

  // Adds a folder or a file under `parent` ("root" allowed) and answers its id.
  std::string add_folder(std::string name, std::string_view parent = kDriveRootAlias);
  std::string add_file(std::string name, std::string_view parent, std::string content,
                       std::string mime_type = "application/octet-stream");
  // Adds an item as given; an empty id gets a new one, parents are resolved,
  // the times and web link are filled when empty. Answers the stored item.
  DriveItem& add(DriveItem item);

  DriveItem* find(std::string_view id);
  const DriveItem* find(std::string_view id) const;
  // Every item but the root folder, in the order they were added.
  std::vector<const DriveItem*> items() const;
  // Items directly in `parent` ("root" allowed), trashed ones included.
  std::vector<const DriveItem*> children(std::string_view parent) const;
  // Deletes the item for good, and with a folder everything inside it;
  // answers how many items went.
  std::size_t remove(std::string_view id);
  // Items named `name` in `parent` that are not trashed (folders only if asked).
  std::size_t count_named(std::string_view parent, std::string_view name, bool folders_only) const;

  SharedDrive& add_shared_drive(std::string name, std::optional<std::string> created_time);
  // A shortcut named `name` in `parent` to `target` (which need not exist);
  // its target type is the target's when it exists, else `target_mime`.
  std::string add_shortcut(std::string name, std::string_view parent, std::string target,
                           std::string target_mime = "application/octet-stream");
  const std::vector<SharedDrive>& shared_drives() const { return shared_drives_; }
  void set_item_limit(std::string_view drive_id, std::optional<std::size_t> limit);
  // Whether a new item in `parent` would pass its shared drive's item limit.
  bool shared_drive_full(std::string_view parent) const;

  // A new permission on `item`; "anyone" permissions get Drive's id
  // "anyoneWithLink".
  DrivePermission& add_permission(DriveItem& item, std::string type, std::string role,
                                  std::optional<std::string> email = std::nullopt);

  // Bytes stored in files that are not in a shared drive.
  std::uint64_t used_bytes() const;

  // A fresh id of the id alphabet, never handed out before.
  std::string new_id();

  // files.generateIds: `count` new ids that a create may name in its
  // metadata. Answers how a create's id stands: one that was generated and
  // is free, one Drive never generated, or one that names an item already.
  std::vector<std::string> generate_ids(std::size_t count);
  enum class NewIdUse { Free, NotGenerated, InUse };
  NewIdUse new_id_use(std::string_view id) const;
  std::size_t generated_count() const { return generated_.size(); }
  // The next timestamp in Drive's form ("2024-01-01T00:00:07.000Z").
  std::string next_time();

  // The change feed. add() and remove() note their items themselves; code
  // that changes an item in place (a route, a test) calls note_change(),
  // which also raises the item's version. change_item() finds and notes.
  void note_change(std::string_view id);
  DriveItem* change_item(std::string_view id);
  const std::vector<DriveChange>& changes() const { return changes_; }
  // The token for "from now on": the number the next change will take.
  std::uint64_t next_change_number() const { return changes_.size() + 1; }
  // Makes every token handed out so far unusable, as Drive does with old
  // ones: changes.list then answers `status` (410 or 404, or 400 as for a
  // token it cannot read) for them.
  void expire_change_tokens(int status = 410);
  // Tokens name a position and the era they were handed out in:
  // "{era}-{position}". Only the current era's are honoured.
  std::string change_token(std::uint64_t position) const;
  std::uint64_t token_era() const { return token_era_; }
  int expired_token_status() const { return expired_token_status_; }

  DriveAccount account;
  // Where the export links of Google-apps files point ("{base}/{id}?mimeType=");
  // set by the server once it listens. Empty: files have no export links.
  std::string export_link_base;
  // Drive may answer fewer items than pageSize asks for; when set, no
  // files.list page holds more than this.
  std::optional<std::size_t> max_page_items;

 private:
  std::map<std::string, DriveItem, std::less<>> items_;
  std::vector<std::string> order_;
  std::vector<SharedDrive> shared_drives_;
  std::set<std::string, std::less<>> generated_;
  std::string root_id_;
  std::uint64_t next_id_ = 1;
  std::uint64_t clock_seconds_ = 0;
  std::vector<DriveChange> changes_;
  std::uint64_t token_era_ = 1;
  std::string change_time() const;
  int expired_token_status_ = 410;
};

// Drive's web links of an item.
std::string drive_web_view_link(const DriveItem& item);

}  // namespace tessavon::testing
