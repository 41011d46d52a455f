// How a one-shot sync's result, sync pairs and their runs read and write as
// JSON, apart from the syncing and the pairs' storage: the command line
// reads the engine's answers with these records and links this file alone
// (it compiles outside the library's batches).
#include "local/folder_sync.hpp"
#include "local/sync_pairs.hpp"

namespace tessavon {

namespace {

// Each list follows its enum's values in order: changedOnDrive 0, conflict 1; keepBoth 0, useDrive
// 1, useMine 2. A new enumerator needs its word at the same place in its list.
constexpr std::string_view kFlagWords[] = {"changedOnDrive", "conflict"};
constexpr std::string_view kChoiceWords[] = {"keepBoth", "useDrive", "useMine"};
// SyncRefusal's words sit here beside the others, so this file alone carries every record the
// command line reads.
constexpr std::string_view kRefusalWords[] = {"severalOnDrive", "googleFile", "shortcut"};

}  // namespace

// The array converts to a span over static storage, so the span stays valid after the return.
std::span<const std::string_view> json_words(std::type_identity<SyncChoice>) {
  return kChoiceWords;
}

// A function-local static, so the record is built once on the first call, with initialisation the
// language makes safe across threads, and every call returns that same object. Omit leaves an
// absent copy name or folder id out of what is written.
const json::Record<SyncConflict>& json_record(std::type_identity<SyncConflict>) {
  static const auto record =
      json::Record<SyncConflict>("SyncConflict")
          .required("path", &SyncConflict::path)
          .required("reason", &SyncConflict::reason)
          .optional("conflictCopy", &SyncConflict::conflictCopy, json::WhenAbsent::Omit)
          .required("foundAtMs", &SyncConflict::foundAtMs)
          .optional("driveFolderId", &SyncConflict::driveFolderId, json::WhenAbsent::Omit);
  return record;
}

std::span<const std::string_view> json_words(std::type_identity<SyncFlag>) {
  return kFlagWords;
}

// The same keys as SyncConflict less foundAtMs and driveFolderId, so a flagged file from a run and
// a kept conflict read alike.
const json::Record<SyncFlaggedFile>& json_record(std::type_identity<SyncFlaggedFile>) {
  static const auto record =
      json::Record<SyncFlaggedFile>("SyncFlaggedFile")
          .required("path", &SyncFlaggedFile::path)
          .required("reason", &SyncFlaggedFile::reason)
          .optional("conflictCopy", &SyncFlaggedFile::conflictCopy, json::WhenAbsent::Omit);
  return record;
}

const json::Record<SyncRenamedFile>& json_record(std::type_identity<SyncRenamedFile>) {
  static const auto record = json::Record<SyncRenamedFile>("SyncRenamedFile")
                                 .required("from", &SyncRenamedFile::from)
                                 .required("to", &SyncRenamedFile::to);
  return record;
}

// The lists after invalidNames are defaulted rather than required, so JSON lacking them still
// reads; a missing required key fails the read, and pair_from_row then drops lastRun.
// driveFolderName has no Omit, unlike stopReason, so the two treat absence differently.
const json::Record<SyncPairRun>& json_record(std::type_identity<SyncPairRun>) {
  static const auto record =
      json::Record<SyncPairRun>("SyncPairRun")
          .required("pairId", &SyncPairRun::pairId)
          .required("finishedAtMs", &SyncPairRun::finishedAtMs)
          .required("fromChangeFeed", &SyncPairRun::fromChangeFeed)
          .required("queued", &SyncPairRun::queued)
          .required("skippedCount", &SyncPairRun::skippedCount)
          .required("refused", &SyncPairRun::refused)
          .required("flagged", &SyncPairRun::flagged)
          .required("waiting", &SyncPairRun::waiting)
          .required("foldersNotEntered", &SyncPairRun::foldersNotEntered)
          .required("invalidNames", &SyncPairRun::invalidNames)
          .defaulted("adopted", &SyncPairRun::adopted)
          .defaulted("undelivered", &SyncPairRun::undelivered)
          .defaulted("renamed", &SyncPairRun::renamed)
          .defaulted("unusableDriveNames", &SyncPairRun::unusableDriveNames)
          .optional("driveFolderName", &SyncPairRun::driveFolderName)
          .optional("stopReason", &SyncPairRun::stopReason, json::WhenAbsent::Omit);
  return record;
}

// conflicts is defaulted, so a pair record without that key reads with no conflicts; lastRun nests
// the SyncPairRun record above with its own rules.
const json::Record<SyncPair>& json_record(std::type_identity<SyncPair>) {
  static const auto record = json::Record<SyncPair>("SyncPair")
                                 .required("pairId", &SyncPair::pairId)
                                 .required("account", &SyncPair::account)
                                 .required("localDir", &SyncPair::localDir)
                                 .required("driveParentId", &SyncPair::driveParentId)
                                 .required("keepInSync", &SyncPair::keepInSync)
                                 .required("paused", &SyncPair::paused)
                                 .required("createdAtMs", &SyncPair::createdAtMs)
                                 .optional("lastRun", &SyncPair::lastRun)
                                 .optional("driveFolderPath", &SyncPair::driveFolderPath)
                                 .defaulted("conflicts", &SyncPair::conflicts);
  return record;
}

// pair nests the whole SyncPair record, conflicts and last run included, as the pair stood after
// the choice.
const json::Record<SyncSettled>& json_record(std::type_identity<SyncSettled>) {
  static const auto record =
      json::Record<SyncSettled>("SyncSettled")
          .required("file", &SyncSettled::file)
          .required("choice", &SyncSettled::choice)
          .optional("conflictCopy", &SyncSettled::conflictCopy, json::WhenAbsent::Omit)
          .optional("trashedCopyId", &SyncSettled::trashedCopyId, json::WhenAbsent::Omit)
          .required("pair", &SyncSettled::pair);
  return record;
}

// run is left out when absent, as it is for folders this account already pairs.
const json::Record<SyncPairPreview>& json_record(std::type_identity<SyncPairPreview>) {
  static const auto record =
      json::Record<SyncPairPreview>("SyncPairPreview")
          .required("driveFolderPath", &SyncPairPreview::driveFolderPath)
          .optional("existingPairId", &SyncPairPreview::existingPairId, json::WhenAbsent::Omit)
          .optional("run", &SyncPairPreview::run, json::WhenAbsent::Omit);
  return record;
}

std::span<const std::string_view> json_words(std::type_identity<SyncRefusal>) {
  return kRefusalWords;
}

// A refused file keeps only its path and a reason word from the list above.
const json::Record<SyncRefusedFile>& json_record(std::type_identity<SyncRefusedFile>) {
  static const auto record = json::Record<SyncRefusedFile>("SyncRefusedFile")
                                 .required("path", &SyncRefusedFile::path)
                                 .required("reason", &SyncRefusedFile::reason);
  return record;
}

// Every field of the one-shot sync's result is required; its counts and lists sit at the top
// level, not under a pair.
const json::Record<SyncResult>& json_record(std::type_identity<SyncResult>) {
  static const auto record = json::Record<SyncResult>("SyncResult")
                                 .required("queuedCount", &SyncResult::queuedCount)
                                 .required("skippedCount", &SyncResult::skippedCount)
                                 .required("refusedFiles", &SyncResult::refusedFiles)
                                 .required("foldersNotEntered", &SyncResult::foldersNotEntered)
                                 .required("invalidNames", &SyncResult::invalidNames);
  return record;
}

}  // namespace tessavon
