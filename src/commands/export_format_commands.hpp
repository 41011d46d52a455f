// get_export_formats: for each Google-apps kind Drive exports, the formats
// the program offers, which of them the signed-in account offers
// (about.exportFormats), the kind's default and the settings' choice. The
// settings screen and the Drive browser's "download as" read it.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "commands/app_state.hpp"

namespace tessavon {

struct ExportChoiceInfo {
  std::string key;
  std::string label;
  std::string extension;
  std::string mimeType;
  // Whether the account exports to it; null when no account could be asked.
  std::optional<bool> offered;
  bool firstSheetOnly = false;
};

struct ExportKindInfo {
  std::string kind;
  std::string label;
  std::string driveMimeType;
  std::string defaultFormat;
  std::string chosen;  // the settings' format for the kind
  std::vector<ExportChoiceInfo> choices;
};

struct ExportFormatsInfo {
  std::vector<ExportKindInfo> kinds;
};

const json::Record<ExportChoiceInfo>& json_record(std::type_identity<ExportChoiceInfo>);
const json::Record<ExportKindInfo>& json_record(std::type_identity<ExportKindInfo>);
const json::Record<ExportFormatsInfo>& json_record(std::type_identity<ExportFormatsInfo>);

namespace commands {

// Not signed in: every `offered` is null. A failed request is the error.
Result<ExportFormatsInfo> get_export_formats(AppState& state);

}  // namespace commands
}  // namespace tessavon
