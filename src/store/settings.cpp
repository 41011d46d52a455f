/*
 * Builds, normalises, serialises and loads the program's settings record. Loading reads the stored
 * JSON text from the key-value store, parses it through the field record declared here and then
 * normalises it, so numbers come back inside the bounds of setting_ranges and export words inside
 * their kinds' choices. A missing row yields the defaults, and an unreadable one is moved aside so
 * the program can still start.
 */
#include "store/settings.hpp"

#include <algorithm>
#include <cmath>

#include "base/logging.hpp"
#include "platform/known_folders.hpp"
#include "store/export_formats.hpp"
#include "store/setting_ranges.hpp"

namespace tessavon {

AppSettings default_settings() {
  AppSettings s;
  // Only the download folder is filled here, from the platform default; every other member keeps
  // AppSettings' own initial value.
  s.downloadDir = default_download_dir().string();
  return s;
}

namespace {

// `value` within the bounds its key has in store/setting_ranges.hpp.
template <class Value>
Value clamped(std::string_view key, Value value) {
  const SettingRange* range = find_setting_range(key);
  // Goes through double so one clamp serves integer and floating members; a key with no row
  // returns the value unchanged.
  return range ? static_cast<Value>(clamp_setting(*range, static_cast<double>(value))) : value;
}

}  // namespace

AppSettings normalize_settings(AppSettings s) {
  s.downloadStreams = clamped("downloadStreams", s.downloadStreams);
  s.uploadChunkMb = clamped("uploadChunkMb", s.uploadChunkMb);
  s.maxConcurrentUploads = clamped("maxConcurrentUploads", s.maxConcurrentUploads);
  s.maxConcurrentDownloads = clamped("maxConcurrentDownloads", s.maxConcurrentDownloads);
  // clamp_setting alone would keep +infinity, since this row's high bound is infinite, so a
  // non-finite limit is turned into 0 (no limit) first.
  if (!std::isfinite(s.speedLimitMbps)) s.speedLimitMbps = 0.0;
  s.speedLimitMbps = clamped("speedLimitMbps", s.speedLimitMbps);
  for (const ExportKind& kind : export_kinds()) {
    std::string* chosen = export_setting(s, kind.key);
    // A word outside the kind's choices falls back to the default, e.g. an exportSpreadsheet of
    // "docx" becomes "xlsx"; a kind with no matching member is skipped.
    if (chosen && !find_export_choice(kind, *chosen)) *chosen = std::string(kind.default_key);
  }
  return s;
}

std::string* export_setting(AppSettings& s, std::string_view kind_key) {
  if (kind_key == "document") return &s.exportDocument;
  if (kind_key == "spreadsheet") return &s.exportSpreadsheet;
  if (kind_key == "presentation") return &s.exportPresentation;
  if (kind_key == "drawing") return &s.exportDrawing;
  return nullptr;
}

const std::string* export_setting(const AppSettings& s, std::string_view kind_key) {
  // Reuses the mutable overload, which only returns a member's address and writes nothing.
  return export_setting(const_cast<AppSettings&>(s), kind_key);
}

std::string_view describe_app_settings_type() {
  return "struct AppSettings";
}

const json::Record<AppSettings>& json_record(std::type_identity<AppSettings>) {
  // Built once, on first call, as a function-local static; the keys match the setting_ranges keys
  // and follow the same order.
  static const auto record =
      json::Record<AppSettings>("AppSettings")
          .required("downloadStreams", &AppSettings::downloadStreams)
          .required("uploadChunkMb", &AppSettings::uploadChunkMb)
          .required("maxConcurrentUploads", &AppSettings::maxConcurrentUploads)
          .required("maxConcurrentDownloads", &AppSettings::maxConcurrentDownloads)
          .required("enableHttp3", &AppSettings::enableHttp3)
          .required("adaptiveChunking", &AppSettings::adaptiveChunking)
          .required("skipDuplicatesMd5", &AppSettings::skipDuplicatesMd5)
          .defaulted("verifyDownloadMd5", &AppSettings::verifyDownloadMd5)
          .required("speedLimitMbps", &AppSettings::speedLimitMbps)
          .required("downloadDir", &AppSettings::downloadDir)
          .defaulted("minimizeToTray", &AppSettings::minimizeToTray)
          .defaulted("notifyOnComplete", &AppSettings::notifyOnComplete)
          .defaulted("keepAwake", &AppSettings::keepAwake)
          .defaulted("askDownloadFolder", &AppSettings::askDownloadFolder)
          .defaulted("exportDocument", &AppSettings::exportDocument)
          .defaulted("exportSpreadsheet", &AppSettings::exportSpreadsheet)
          .defaulted("exportPresentation", &AppSettings::exportPresentation)
          .defaulted("exportDrawing", &AppSettings::exportDrawing)
          .defaulted("resumeOnStart", &AppSettings::resumeOnStart);
  return record;
}

std::string settings_json(const AppSettings& settings) {
  return json::write_json(settings);
}

Result<AppSettings> parse_settings(std::string_view text) {
  // The initial value supplies the defaulted members (four booleans true,
  // two false, the export formats their kinds' defaults).
  return json::read_json<AppSettings>(text, AppSettings{});
}

Result<AppSettings> load_settings(const Db& db) {
  auto stored = TV_TRY(kv_get(db, kAppSettingsKey));
  // A missing row is not an error; the defaults are returned without normalising.
  if (!stored) return default_settings();
  auto parsed = parse_settings(*stored);
  if (parsed) return normalize_settings(std::move(*parsed));
  // Only a JSON error counts as a damaged record; any other failure goes back to the caller.
  if (!parsed.error().is(AppError::Kind::Json)) return fail(std::move(parsed.error()));
  // A damaged record must not keep the program from starting until someone
  // finds the row: the text is kept for a repair and the defaults take over
  // (the next save writes a good record).
  TV_CHECK(kv_put(db, kUnreadableSettingsKey, *stored));
  TV_CHECK(kv_delete(db, kAppSettingsKey));
  log_warn("tessavon_lib::store",
           "the stored settings could not be read ({}); kept as \"{}\", starting with the "
           "defaults",
           parsed.error().message(), kUnreadableSettingsKey);
  return default_settings();
}

}  // namespace tessavon
