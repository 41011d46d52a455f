// The local pane's folder listing: one folder's visible items, sorted, with
// the folder above it, the home folder and the shortcut row (home, Desktop,
// Documents, Downloads, then "/" and the user's mounted media).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "local/local_entries.hpp"
#include "platform/known_folders.hpp"
#include "platform/volumes.hpp"

namespace tessavon {

// Where the home, known folders and volumes come from; tests point it at
// temporary folders.
struct LocalEnv {
  FolderEnv folders;
  VolumeEnv volumes;

  static LocalEnv from_process() { return {FolderEnv::from_process(), VolumeEnv::from_process()}; }
};

// The names of the folder that a walk of pages is reading, read at its
// first page and kept to its last, so a later page costs its own items
// instead of a new read and sort of the whole folder. A walk thus lists the
// folder as it was at its first page, less the items gone since (each page
// looks at its own items); items added meanwhile come with the next walk.
// One walk at a time: a new first page takes the place of the last walk,
// and the last page lets it go.
class LocalWalkCache {
 public:
  struct Walk;
  std::shared_ptr<const Walk> held() const;
  void hold(std::shared_ptr<const Walk> walk);
  // Lets go of `walk` if it is the one held.
  void drop(const Walk* walk);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Walk> walk_;
};

// `path` absent or blank lists the home folder ("." when there is none).
// Names beginning with "." are left out unless `show_hidden`.
//
// The entries come a page at a time: at most `limit` of them and
// kPageByteBudget bytes of JSON, in the listing's order (folders first, then
// the names lower-cased, then their bytes). `cursor` is the nextCursor of
// the page before: the key of its last entry, so the next page goes on
// after it however the folder changed meanwhile (an entry added before it
// is not listed; one removed does not shift the rest). Every page carries
// the folder's other fields in full. With `walks`, the pages of one walk
// share the read of the folder's names made at its first page.
Result<LocalListing> list_local_files(const LocalEnv& env, const std::optional<std::string>& path,
                                      bool show_hidden,
                                      const std::optional<std::string>& cursor = std::nullopt,
                                      std::size_t limit = SIZE_MAX,
                                      LocalWalkCache* walks = nullptr);

// The folder above `path` (trailing "/" ignored); nullopt for "/" and for a
// path with nothing to remove. A one-component relative path gives "".
std::optional<std::string> local_parent_path(const std::string& path);

// `folder` and `name` with one "/" between them (none added after a
// trailing "/").
std::string join_local_path(const std::string& folder, const std::string& name);

}  // namespace tessavon
