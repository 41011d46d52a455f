/*
 * Holds constant tables of the export formats offered for each exportable Google-apps kind and
 * answers lookups into them by key or MIME type. Each lookup is a linear std::ranges::find that
 * returns the first match as a pointer into static storage, or nullptr, so a caller may keep the
 * pointer for the life of the program. The two unexportable helpers use the kind table to tell
 * items with no export apart from folders, shortcuts and the four exportable kinds.
 */
#include "store/export_formats.hpp"

#include <algorithm>
#include <array>

namespace tessavon {

namespace {

// Shared by every kind's list, so the PDF choice carries the same MIME type in all four.
constexpr std::string_view kPdf = "application/pdf";

constexpr std::array kDocumentChoices{
    ExportChoice{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                 "docx", "Word (.docx)", false, true},
    ExportChoice{"odt", "application/vnd.oasis.opendocument.text", "odt", "OpenDocument (.odt)",
                 false, true},
    ExportChoice{"pdf", kPdf, "pdf", "PDF (.pdf)"},
    ExportChoice{"txt", "text/plain", "txt", "Văn bản thuần (.txt)"},
    ExportChoice{"md", "text/markdown", "md", "Markdown (.md)"},
    ExportChoice{"epub", "application/epub+zip", "epub", "EPUB (.epub)", false, true},
    ExportChoice{"rtf", "application/rtf", "rtf", "RTF (.rtf)"},
    ExportChoice{"html", "application/zip", "zip", "Trang web HTML, nén (.zip)", false, true},
};

constexpr std::array kSpreadsheetChoices{
    ExportChoice{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                 "xlsx", "Excel (.xlsx)", false, true},
    ExportChoice{"ods", "application/vnd.oasis.opendocument.spreadsheet", "ods",
                 "OpenDocument (.ods)", false, true},
    ExportChoice{"pdf", kPdf, "pdf", "PDF (.pdf)"},
    ExportChoice{"csv", "text/csv", "csv", "CSV (.csv), chỉ trang tính đầu tiên", true},
    ExportChoice{"tsv", "text/tab-separated-values", "tsv", "TSV (.tsv), chỉ trang tính đầu tiên",
                 true},
};

constexpr std::array kPresentationChoices{
    ExportChoice{"pptx",
                 "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                 "pptx", "PowerPoint (.pptx)", false, true},
    ExportChoice{"odp", "application/vnd.oasis.opendocument.presentation", "odp",
                 "OpenDocument (.odp)", false, true},
    ExportChoice{"pdf", kPdf, "pdf", "PDF (.pdf)"},
};

// Here key and extension differ: the setting word is "jpeg", but the file ends in .jpg.
constexpr std::array kDrawingChoices{
    ExportChoice{"svg", "image/svg+xml", "svg", "SVG (.svg)"},
    ExportChoice{"png", "image/png", "png", "PNG (.png)"},
    ExportChoice{"pdf", kPdf, "pdf", "PDF (.pdf)"},
    ExportChoice{"jpeg", "image/jpeg", "jpg", "JPEG (.jpg)"},
};

// Each default_key names a choice in its own list (docx, xlsx, pptx, svg); normalize_settings
// falls back to it when a stored word matches no choice.
constexpr std::array kKinds{
    ExportKind{"document", "application/vnd.google-apps.document", "Google Docs", kDocumentChoices,
               "docx"},
    ExportKind{"spreadsheet", "application/vnd.google-apps.spreadsheet", "Google Sheets",
               kSpreadsheetChoices, "xlsx"},
    ExportKind{"presentation", "application/vnd.google-apps.presentation", "Google Slides",
               kPresentationChoices, "pptx"},
    ExportKind{"drawing", "application/vnd.google-apps.drawing", "Google Drawings", kDrawingChoices,
               "svg"},
};

}  // namespace

std::span<const ExportKind> export_kinds() {
  return kKinds;
}

const ExportKind* export_kind_for_mime(std::string_view mime_type) {
  auto it = std::ranges::find(kKinds, mime_type, &ExportKind::drive_mime);
  return it == kKinds.end() ? nullptr : &*it;
}

const ExportKind* export_kind_for_key(std::string_view key) {
  auto it = std::ranges::find(kKinds, key, &ExportKind::key);
  return it == kKinds.end() ? nullptr : &*it;
}

const ExportChoice* find_export_choice(const ExportKind& kind, std::string_view key) {
  auto it = std::ranges::find(kind.choices, key, &ExportChoice::key);
  return it == kind.choices.end() ? nullptr : &*it;
}

const ExportChoice* find_export_choice_by_mime(const ExportKind& kind, std::string_view mime) {
  auto it = std::ranges::find(kind.choices, mime, &ExportChoice::mime_type);
  return it == kind.choices.end() ? nullptr : &*it;
}

// Example: "application/vnd.google-apps.form" has the prefix, is neither folder nor shortcut and
// matches no kind, so the answer is true; a Docs MIME type gives false because its kind is found.
bool is_unexportable_google_kind(std::string_view mime_type) {
  return mime_type.starts_with(kGoogleAppsMimePrefix) && mime_type != kDriveFolderMimeType &&
         mime_type != kDriveShortcutMimeType && !export_kind_for_mime(mime_type);
}

std::string_view unexportable_kind_label(std::string_view mime_type) {
  // Cuts off as many characters as the prefix has without checking them; std::min keeps substr
  // from throwing when the text is shorter than the prefix, which leaves an empty kind that falls
  // through to the generic label.
  const std::string_view kind =
      mime_type.substr(std::min(mime_type.size(), kGoogleAppsMimePrefix.size()));
  if (kind == "form") return "Google Forms";
  if (kind == "site") return "Google Sites";
  if (kind == "map") return "Google My Maps";
  if (kind == "jam") return "Jamboard";
  if (kind == "script") return "Apps Script";
  if (kind == "fusiontable") return "Fusion Tables";
  return "tệp Google";
}

}  // namespace tessavon
