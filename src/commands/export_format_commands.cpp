/*
 * Builds the answer of get_export_formats: every export kind with its choices, each choice marked
 * by whether the signed-in account exports to it, plus the JSON records that name each field of
 * that answer. get_export_formats asks Drive for the account's formats first, then reads the
 * settings, then walks every kind and its choices in the order export_kinds() gives them.
 */
#include "commands/export_format_commands.hpp"

#include <algorithm>

#include "drive_api/about.hpp"
#include "store/export_formats.hpp"

namespace tessavon {

// "offered" is the one optional field, so a choice whose account could not be asked goes out as
// null.
const json::Record<ExportChoiceInfo>& json_record(std::type_identity<ExportChoiceInfo>) {
  static const auto record = json::Record<ExportChoiceInfo>("ExportChoiceInfo")
                                 .required("key", &ExportChoiceInfo::key)
                                 .required("label", &ExportChoiceInfo::label)
                                 .required("extension", &ExportChoiceInfo::extension)
                                 .required("mimeType", &ExportChoiceInfo::mimeType)
                                 .optional("offered", &ExportChoiceInfo::offered)
                                 .required("firstSheetOnly", &ExportChoiceInfo::firstSheetOnly);
  return record;
}

const json::Record<ExportKindInfo>& json_record(std::type_identity<ExportKindInfo>) {
  static const auto record = json::Record<ExportKindInfo>("ExportKindInfo")
                                 .required("kind", &ExportKindInfo::kind)
                                 .required("label", &ExportKindInfo::label)
                                 .required("driveMimeType", &ExportKindInfo::driveMimeType)
                                 .required("defaultFormat", &ExportKindInfo::defaultFormat)
                                 .required("chosen", &ExportKindInfo::chosen)
                                 .required("choices", &ExportKindInfo::choices);
  return record;
}

const json::Record<ExportFormatsInfo>& json_record(std::type_identity<ExportFormatsInfo>) {
  static const auto record = json::Record<ExportFormatsInfo>("ExportFormatsInfo")
                                 .required("kinds", &ExportFormatsInfo::kinds);
  return record;
}

namespace commands {

Result<ExportFormatsInfo> get_export_formats(AppState& state) {
  // An Auth error means no one is signed in: account stays empty and every choice's offered stays
  // null, while any other failure ends the command with that error.
  std::optional<AccountExportFormats> account;
  auto read = read_account_export_formats(state.drive);
  if (read) {
    account = std::move(*read);
  } else if (!read.error().is(AppError::Kind::Auth)) {
    return fail(std::move(read.error()));
  }
  // Without an engine the default settings supply each kind's chosen format, so the answer is
  // still complete.
  const AppSettings settings = state.engine ? state.engine->settings() : default_settings();
  ExportFormatsInfo info;
  for (const ExportKind& kind : export_kinds()) {
    ExportKindInfo out{std::string(kind.key),
                       std::string(kind.label),
                       std::string(kind.drive_mime),
                       std::string(kind.default_key),
                       *export_setting(settings, kind.key),
                       {}};
    // Points into the account's list for this kind's Drive type; stays null when there is no
    // account or no entry for that type.
    const std::vector<std::string>* offered = nullptr;
    if (account) {
      const auto it = account->find(kind.drive_mime);
      if (it != account->end()) offered = &it->second;
    }
    for (const ExportChoice& choice : kind.choices) {
      // For example, if the account lists only the PDF type for a kind, its PDF choice gets true
      // and every other choice false; with no account the value is left null.
      std::optional<bool> is_offered;
      // An account that names no formats for the kind is not a refusal.
      if (account)
        is_offered = !offered || std::ranges::find(*offered, choice.mime_type) != offered->end();
      out.choices.push_back({std::string(choice.key), std::string(choice.label),
                             std::string(choice.extension), std::string(choice.mime_type),
                             is_offered, choice.first_sheet_only});
    }
    info.kinds.push_back(std::move(out));
  }
  return info;
}

}  // namespace commands
}  // namespace tessavon
