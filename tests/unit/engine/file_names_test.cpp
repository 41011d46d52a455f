/*
 * Checks, through tables of cases, how remote names become local file names. sanitize_file_name
 * replaces separators, reserved punctuation, control and bidirectional characters with
 * underscores, trims trailing blanks and dots, and shortens long names at a character boundary
 * while keeping the extension. safe_join_path puts the result directly under a folder, and
 * export_format_for_mime with download_file_name choose and append an export extension for the
 * vnd.google-apps kinds. Each row runs on its own, with its input streamed into the failure
 * message so a failing row names itself.
 */
#include "engine/file_names.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(FileNamesTest, SanitizeFileName) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Trailing dots, blanks and Unicode spaces are trimmed, while leading blanks and a leading dot
  // stay; a name left empty or made only of dots becomes "_"; "../../x" keeps its dots because
  // once the separators are replaced it is one plain name; an invalid UTF-8 byte becomes U+FFFD.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"a/b:c?.txt", "a_b_c_.txt"},
      {R"(x"*<>|\y)", "x______y"},
      {"notes. . .", "notes"},
      {"...", "_"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {"../../x", ".._.._x"},
      {"a/b", "a_b"},
      {"con.", "con"},
      {"  x", "  x"},
      {"x\u00a0\u3000", "x"},
      {"tab\t", "tab_"},  // controls are replaced before the trailing trim
      {std::string("nul\0in", 6), "nul_in"},
      {"c1\u0085\u009f", "c1__"},
      {"\u007f", "_"},
      {"Tiếng Việt.docx", "Tiếng Việt.docx"},
      {"bad\xff", "bad\ufffd"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(FileNamesTest, SafeJoinStaysInsideItsFolder) {
  const std::filesystem::path base = "/tmp/target";
  struct Case {
    std::string name;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"file.txt", base / "file.txt"},
      {"../../etc/passwd", base / ".._.._etc_passwd"},
      {"..", base / "_"},
      {".", base / "_"},
      {"/abs", base / "_abs"},
      {"a/b", base / "a_b"},
      {"con.", base / "con"},
      {"", base / "_"},
  };
  for (const auto& c : cases) {
    auto r = safe_join_path(base, c.name);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.expected);
    // Every result's parent is exactly the base, so no input, not even ".." or an absolute path,
    // can point outside it.
    EXPECT_EQ(r->parent_path(), base);
  }
}

TEST(FileNamesTest, SafeJoinKeepsTheFolderAsGiven) {
  struct Case {
    std::filesystem::path folder;
    std::filesystem::path expected;
  };
  // The folder is used as given, not normalised: a trailing slash, a relative path and ".." stay,
  // and an empty folder leaves just the name.
  const Case cases[] = {
      {"/tmp/target/", "/tmp/target/x"},
      {"rel/dir", "rel/dir/x"},
      {"../up", "../up/x"},
      {"", "x"},
      {"/", "/x"},
  };
  for (const auto& c : cases) {
    auto r = safe_join_path(c.folder, "x");
    ASSERT_TRUE(r) << c.folder;
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(FileNamesTest, ExportFormatTable) {
  struct Case {
    std::string_view mime;
    std::optional<std::pair<std::string_view, std::string_view>> format;
  };
  const Case cases[] = {
      {"application/vnd.google-apps.document",
       std::pair{"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                 "docx"}},
      {"application/vnd.google-apps.spreadsheet",
       std::pair{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"}},
      {"application/vnd.google-apps.presentation",
       std::pair{"application/vnd.openxmlformats-officedocument.presentationml.presentation",
                 "pptx"}},
      {"application/vnd.google-apps.drawing", std::pair{"image/svg+xml", "svg"}},
      // Kinds Drive does not export are not downloaded at all.
      {"application/vnd.google-apps.form", std::nullopt},
      {"application/vnd.google-apps.", std::nullopt},
      {"APPLICATION/VND.GOOGLE-APPS.DOCUMENT", std::nullopt},
      {"application/vnd.google-apps", std::nullopt},
      {"application/pdf", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = export_format_for_mime(c.mime);
    // Presence is compared first, so the dereferences below run only when both sides hold a
    // format.
    ASSERT_EQ(f.has_value(), c.format.has_value()) << c.mime;
    if (f) {
      EXPECT_EQ(f->mime_type, c.format->first);
      EXPECT_EQ(f->extension, c.format->second);
    }
  }
}

// The extension is added unless the name already ends with it exactly; the check is
// case-sensitive, so ".DOCX" still gets ".docx". The name is sanitized before the extension, as
// "a/b. ." becomes "a_b.docx".
TEST(FileNamesTest, DownloadFileNameAddsTheExportExtension) {
  struct Case {
    std::string_view name;
    std::string_view mime;
    std::string_view out;
  };
  const Case cases[] = {
      {"Q3-plan", "application/vnd.google-apps.document", "Q3-plan.docx"},
      {"Q3-plan.docx", "application/vnd.google-apps.document", "Q3-plan.docx"},
      {"Q3-plan.DOCX", "application/vnd.google-apps.document", "Q3-plan.DOCX.docx"},
      {"Budget", "application/vnd.google-apps.spreadsheet", "Budget.xlsx"},
      {"Deck", "application/vnd.google-apps.presentation", "Deck.pptx"},
      {"Sketch", "application/vnd.google-apps.drawing", "Sketch.svg"},
      {"Survey", "application/vnd.google-apps.form", "Survey"},
      {"a/b. .", "application/vnd.google-apps.document", "a_b.docx"},
      {"photo.jpg", "image/jpeg", "photo.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.name, c.mime), c.out) << c.name;
}

TEST(FileNamesTest, BidirectionalControlsAreReplaced) {
  // "invoice\u202Efdp.exe" would show as "invoiceexe.pdf".
  EXPECT_EQ(sanitize_file_name("invoice\u202Efdp.exe"), "invoice_fdp.exe");
  for (const char* c : {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D",
                        "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"})
    EXPECT_EQ(sanitize_file_name(std::string("a") + c + "b"), "a_b") << c;
  // Neighbours of those ranges are ordinary characters.
  EXPECT_EQ(sanitize_file_name("a\u2029b\u2070c"), "a\u2029b\u2070c");
}

TEST(FileNamesTest, LongNamesAreShortenedAtACharacterBoundaryKeepingTheExtension) {
  // 100 Vietnamese letters of 3 bytes each: 300 bytes, plus ".pdf".
  std::string stem;
  for (int i = 0; i < 100; ++i) stem += "\u1EBF";  // "ế"
  const std::string name = sanitize_file_name(stem + ".pdf");
  EXPECT_LE(name.size(), kMaxLocalNameBytes);
  EXPECT_LE(partial_file_name(name).size(), 255u);
  EXPECT_TRUE(name.ends_with(".pdf"));
  // Whole characters only: 236 bytes of stem room hold 78 of them.
  EXPECT_EQ(name, [&] {
    std::string s;
    for (int i = 0; i < 78; ++i) s += "\u1EBF";
    return s + ".pdf";
  }());
  // Exactly at the limit nothing changes; one byte above, the stem loses a
  // byte; a name without an extension is cut as a whole.
  const std::string at_limit(kMaxLocalNameBytes - 4, 'a');
  EXPECT_EQ(sanitize_file_name(at_limit + ".txt"), at_limit + ".txt");
  // One byte over the limit, the cut comes off the end of the stem, and ".txt" stays whole.
  EXPECT_EQ(sanitize_file_name("b" + at_limit + ".txt"), "b" + at_limit.substr(1) + ".txt");
  EXPECT_EQ(sanitize_file_name(std::string(300, 'c')), std::string(kMaxLocalNameBytes, 'c'));
  // A cut that exposes blanks or dots drops them before the extension.
  EXPECT_EQ(fit_name_parts("ab  cd", ".x", 6), "ab.x");
  // An empty stem given in stays empty, unlike a stem emptied by trimming, which becomes "_" as in
  // the last case.
  EXPECT_EQ(fit_name_parts("", ".x", 6), ".x");
  // " (1).txt" takes 8 of the 9 bytes, so one byte of stem is left: "a" here, and in the next case
  // a lone "." that is trimmed away.
  EXPECT_EQ(fit_name_parts("abc", " (1).txt", 9), "a (1).txt");
  EXPECT_EQ(fit_name_parts(". x", " (1).txt", 9), "_ (1).txt");
}

TEST(FileNamesTest, ExportExtensionStillFitsALongName) {
  // The stem is cut so that, with ".docx" added, the name lands exactly on the limit.
  const std::string name =
      download_file_name(std::string(300, 'd'), "application/vnd.google-apps.document");
  EXPECT_EQ(name.size(), kMaxLocalNameBytes);
  EXPECT_TRUE(name.ends_with(".docx"));
}

}  // namespace
}  // namespace tessavon
