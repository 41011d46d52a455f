// The 19 user settings, stored as one JSON text under "app_settings".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "store/db.hpp"

namespace tessavon {

inline constexpr std::string_view kAppSettingsKey = "app_settings";
// Where a stored settings text that cannot be read is kept.
inline constexpr std::string_view kUnreadableSettingsKey = "app_settings.unreadable";

// Member initialisers are the defaults, except downloadDir, whose default
// (the Downloads folder) comes from default_settings().
struct AppSettings {
  std::uint8_t downloadStreams = 8;
  std::uint32_t uploadChunkMb = 32;
  std::uint64_t maxConcurrentUploads = 8;
  std::uint64_t maxConcurrentDownloads = 6;
  bool enableHttp3 = false;
  bool adaptiveChunking = true;
  bool skipDuplicatesMd5 = true;
  bool verifyDownloadMd5 = true;
  double speedLimitMbps = 0.0;
  std::string downloadDir;
  bool minimizeToTray = true;
  bool notifyOnComplete = true;
  bool keepAwake = true;
  // Whether each download asks for its folder instead of using downloadDir.
  bool askDownloadFolder = false;
  // The format each Google-apps kind is exported as: a key of its choices
  // in store/export_formats.hpp.
  std::string exportDocument = "docx";
  std::string exportSpreadsheet = "xlsx";
  std::string exportPresentation = "pptx";
  std::string exportDrawing = "svg";
  // Whether the window's start goes on with the tasks the last stop of the
  // engine interrupted (the daemon always does, unless told otherwise).
  bool resumeOnStart = false;

  bool operator==(const AppSettings&) const = default;
};

AppSettings default_settings();

// The setting that holds the export format of the kind with this key
// ("document", ...), or nullptr for another key.
const std::string* export_setting(const AppSettings& settings, std::string_view kind_key);
std::string* export_setting(AppSettings& settings, std::string_view kind_key);

// Bounds from store/setting_ranges.hpp: downloadStreams 1..16, uploadChunkMb
// 4..256, maxConcurrentUploads 1..16, maxConcurrentDownloads 1..12,
// speedLimitMbps finite and not below 0 (else 0), an export format that is not one of its kind's
// choices the kind's default. Idempotent.
AppSettings normalize_settings(AppSettings settings);

// "struct AppSettings", the reader's name for what it expects.
std::string_view describe_app_settings_type();

// The compact JSON object, members in declaration order.
std::string settings_json(const AppSettings& settings);

// The field table that reads and writes the settings: nine required
// members, four booleans defaulting to true and askDownloadFolder to false,
// the four export formats defaulting to their kinds' defaults,
// resumeOnStart to false; the array form of 10 to 19 values.
const json::Record<AppSettings>& json_record(std::type_identity<AppSettings>);

// Reads a stored text (not yet normalised); failures are Json errors.
Result<AppSettings> parse_settings(std::string_view text);

// The settings to run with: the defaults when nothing is stored (nothing is
// written then), else the stored value normalised. A stored text that cannot
// be read is moved under kUnreadableSettingsKey (replacing an older one),
// logged, and the defaults are used; only a database failure is an error.
Result<AppSettings> load_settings(const Db& db);

}  // namespace tessavon
