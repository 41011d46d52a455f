// The Google-apps kinds that Drive exports, the formats the program offers
// for each (Google's own choices) and which one is the default. Settings,
// the download queue and the Drive browser all read this one table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessavon {

inline constexpr std::string_view kGoogleAppsMimePrefix = "application/vnd.google-apps.";
inline constexpr std::string_view kDriveFolderMimeType = "application/vnd.google-apps.folder";
inline constexpr std::string_view kDriveShortcutMimeType = "application/vnd.google-apps.shortcut";

struct ExportChoice {
  std::string_view key;        // the settings' word: "docx", "csv", "jpeg"
  std::string_view mime_type;  // what files.export is asked for
  std::string_view extension;  // of the local file
  std::string_view label;      // shown in the interface
  // csv and tsv of a Sheet hold its first sheet only.
  bool first_sheet_only = false;
  // A ZIP archive inside (docx, xlsx, pptx, the OpenDocument kinds, epub,
  // zipped HTML): a finished export must open as one.
  bool zip_based = false;
};

struct ExportKind {
  std::string_view key;         // "document", "spreadsheet", "presentation", "drawing"
  std::string_view drive_mime;  // the Google-apps MIME type
  std::string_view label;       // "Google Docs"
  std::span<const ExportChoice> choices;
  std::string_view default_key;
};

std::span<const ExportKind> export_kinds();
// The kind of a Drive MIME type, or nullptr for anything that is not one of them.
const ExportKind* export_kind_for_mime(std::string_view mime_type);
const ExportKind* export_kind_for_key(std::string_view key);
const ExportChoice* find_export_choice(const ExportKind& kind, std::string_view key);
// The choice with this export MIME type, or nullptr.
const ExportChoice* find_export_choice_by_mime(const ExportKind& kind, std::string_view mime);

// A Google-apps item that has neither content nor an export (Forms, Sites,
// My Maps, ...): it cannot be downloaded. Folders and shortcuts are not.
bool is_unexportable_google_kind(std::string_view mime_type);
// What the user calls such a kind, for the message that says so.
std::string_view unexportable_kind_label(std::string_view mime_type);

}  // namespace tessavon
