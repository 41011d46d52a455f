/*
 * Tests for the settings store: fixed defaults, compact JSON written in a fixed key order, parsing
 * from either an object or a positional array, normalisation that clamps numbers and resets
 * unknown export formats, and loading from the database's key-value table. Parse failures come
 * back as errors of kind Json whose messages are checked by prefix. Loading parses the text stored
 * under "app_settings" and then normalises it. If that text cannot be parsed, loading moves it to
 * "app_settings.unreadable", logs the move once and returns the defaults.
 */
#include "store/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/known_folders.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

// The non-ASCII download path makes every written, parsed or compared value also carry multibyte
// UTF-8 text.
AppSettings sample() {
  AppSettings s;
  s.downloadDir = "/home/u/Tải về";
  return s;
}

// The default download directory depends on the machine, so it is checked against
// default_download_dir() and then replaced by a fixed path before the exact JSON comparison. The
// expected text shows the key order, that 0.0 keeps its fraction and that backslashes are doubled.
// Defaults already lie inside every bound, so normalising them changes nothing.
TEST(SettingsTest, DefaultsAndTheirExactJson) {
  AppSettings d = default_settings();
  EXPECT_EQ(d.downloadDir, default_download_dir().string());
  d.downloadDir = "C:\\Users\\u\\Downloads";
  EXPECT_EQ(settings_json(d),
            R"({"downloadStreams":8,"uploadChunkMb":32,"maxConcurrentUploads":8,)"
            R"("maxConcurrentDownloads":6,"enableHttp3":false,"adaptiveChunking":true,)"
            R"("skipDuplicatesMd5":true,"verifyDownloadMd5":true,"speedLimitMbps":0.0,)"
            R"("downloadDir":"C:\\Users\\u\\Downloads","minimizeToTray":true,)"
            R"("notifyOnComplete":true,"keepAwake":true,"askDownloadFolder":false,)"
            R"("exportDocument":"docx","exportSpreadsheet":"xlsx","exportPresentation":"pptx",)"
            R"("exportDrawing":"svg","resumeOnStart":false})");
  EXPECT_EQ(normalize_settings(d), d);
  EXPECT_EQ(describe_app_settings_type(), "struct AppSettings");
}

// Each expected number is matched with its trailing comma, so "2.5" cannot match the start of a
// longer number. Whole values keep ".0": 100.0 is written as "100.0", not "100".
TEST(SettingsTest, SpeedLimitKeepsAFractionPart) {
  for (auto [speed, text] : {std::pair{2.5, "2.5"}, {100.0, "100.0"}, {0.1, "0.1"}}) {
    AppSettings s = sample();
    s.speedLimitMbps = speed;
    EXPECT_NE(settings_json(s).find(std::string("\"speedLimitMbps\":") + text + ","),
              std::string::npos);
  }
}

// The path holds a quote, a backslash and a newline, so reading it back unchanged shows that the
// writer escapes them and the parser undoes that escaping.
TEST(SettingsTest, WrittenJsonReadsBackTheSame) {
  AppSettings s = sample();
  s.downloadStreams = 3;
  s.enableHttp3 = true;
  s.keepAwake = false;
  s.askDownloadFolder = true;
  s.resumeOnStart = true;
  s.speedLimitMbps = 12.75;
  s.downloadDir = "/tmp/a \"quoted\" \\ dir\n";
  EXPECT_EQ(parse_settings(settings_json(s)).value(), s);
}

// Each row gives the inputs and then the expected outputs. The rows fix these ranges: streams
// 1–16, chunk 4–256, uploads 1–16, downloads 1–12, and speed at least 0, with infinities and NaN
// becoming 0. For example, row four turns 17, 257, 17 and 13 into 16, 256, 16 and 12, and its
// infinite speed into 0.0. The last check in the loop shows that normalising twice gives the same
// result as normalising once.
TEST(SettingsTest, NormalisationClampsEachBound) {
  struct Case {
    std::uint8_t streams;
    std::uint32_t chunk;
    std::uint64_t uploads, downloads;
    double speed;
    std::uint8_t want_streams;
    std::uint32_t want_chunk;
    std::uint64_t want_uploads, want_downloads;
    double want_speed;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, 0, 0, 0, -1.0, 1, 4, 1, 1, 0.0},
      {1, 4, 1, 1, 0.0, 1, 4, 1, 1, 0.0},
      {16, 256, 16, 12, 2.5, 16, 256, 16, 12, 2.5},
      {17, 257, 17, 13, inf, 16, 256, 16, 12, 0.0},
      {255, 4294967295u, UINT64_MAX, 50, -inf, 16, 256, 16, 12, 0.0},
      {8, 3, 8, 6, std::nan(""), 8, 4, 8, 6, 0.0},
  };
  for (const auto& c : cases) {
    AppSettings s = sample();
    s.downloadStreams = c.streams;
    s.uploadChunkMb = c.chunk;
    s.maxConcurrentUploads = c.uploads;
    s.maxConcurrentDownloads = c.downloads;
    s.speedLimitMbps = c.speed;
    AppSettings n = normalize_settings(s);
    EXPECT_EQ(n.downloadStreams, c.want_streams);
    EXPECT_EQ(n.uploadChunkMb, c.want_chunk);
    EXPECT_EQ(n.maxConcurrentUploads, c.want_uploads);
    EXPECT_EQ(n.maxConcurrentDownloads, c.want_downloads);
    EXPECT_EQ(n.speedLimitMbps, c.want_speed);
    EXPECT_EQ(normalize_settings(n), n);
  }
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so signbit is used to show that a negative zero passes
  // through unchanged instead of being replaced by +0.0.
  AppSettings negative_zero = sample();
  negative_zero.speedLimitMbps = -0.0;
  EXPECT_TRUE(std::signbit(normalize_settings(negative_zero).speedLimitMbps));
}

// These are the nine keys an object must hold. Without them, parsing fails with "missing field".
// The speed is written as the integer 1, which is still accepted as a double.
constexpr const char* kRequired =
    R"("downloadStreams":8,"uploadChunkMb":32,"maxConcurrentUploads":8,)"
    R"("maxConcurrentDownloads":6,"enableHttp3":false,"adaptiveChunking":true,)"
    R"("skipDuplicatesMd5":true,"speedLimitMbps":1,"downloadDir":"/d")";

// The unknown "theme" key holds a nested object and array, and the whole value is skipped without
// an error.
TEST(SettingsTest, OptionalBooleansTakeTheirDefaultsAndUnknownKeysAreSkipped) {
  auto s = parse_settings(std::string("{") + kRequired + R"(,"theme":{"dark":[1,2]}})").value();
  EXPECT_TRUE(s.verifyDownloadMd5);
  EXPECT_TRUE(s.minimizeToTray);
  EXPECT_TRUE(s.notifyOnComplete);
  EXPECT_TRUE(s.keepAwake);
  // Stored by a version without the choice: downloads keep going to downloadDir.
  EXPECT_FALSE(s.askDownloadFolder);
  // Stored before the export formats could be chosen: each kind's default.
  EXPECT_EQ(s.exportDocument, "docx");
  EXPECT_EQ(s.exportSpreadsheet, "xlsx");
  EXPECT_EQ(s.exportPresentation, "pptx");
  EXPECT_EQ(s.exportDrawing, "svg");
  EXPECT_EQ(s.speedLimitMbps, 1.0);
  EXPECT_EQ(s.downloadDir, "/d");
}

// Values are read by position. The first ten fill the required fields (index 7 is
// verifyDownloadMd5, 8 is the speed and 9 the directory). Any trailing fields left out keep their
// defaults. Index 13 sets askDownloadFolder and indexes 14–17 set the four export formats in
// order.
TEST(SettingsTest, TheArrayFormTakesTenToEighteenValues) {
  auto ten = parse_settings(R"([4,8,2,3,true,false,false,false,1.5,"/x"])").value();
  EXPECT_EQ(ten.downloadStreams, 4);
  EXPECT_FALSE(ten.verifyDownloadMd5);
  EXPECT_EQ(ten.downloadDir, "/x");
  EXPECT_TRUE(ten.keepAwake);
  auto thirteen =
      parse_settings(R"([4,8,2,3,true,false,false,false,1.5,"/x",false,false,false])").value();
  EXPECT_FALSE(thirteen.keepAwake);
  EXPECT_FALSE(thirteen.minimizeToTray);
  EXPECT_FALSE(thirteen.askDownloadFolder);
  auto fourteen =
      parse_settings(R"([4,8,2,3,true,false,false,false,1.5,"/x",false,false,false,true])").value();
  EXPECT_TRUE(fourteen.askDownloadFolder);
  auto eighteen =
      parse_settings(R"([4,8,2,3,true,false,false,false,1.5,"/x",false,false,false,true,)"
                     R"("odt","csv","pdf","png"])")
          .value();
  EXPECT_EQ(eighteen.exportDocument, "odt");
  EXPECT_EQ(eighteen.exportSpreadsheet, "csv");
  EXPECT_EQ(eighteen.exportPresentation, "pdf");
  EXPECT_EQ(eighteen.exportDrawing, "png");
}

// Each kind accepts its default and the value used in "chosen". Any other value resets only that
// field, so every row after the first expects all four defaults. SCOPED_TRACE labels a failure by
// the document value of its row.
TEST(SettingsTest, AnExportFormatOutsideItsKindsChoicesBecomesTheKindsDefault) {
  struct Case {
    const char* document;
    const char* spreadsheet;
    const char* presentation;
    const char* drawing;
    AppSettings expected;
  };
  AppSettings chosen = default_settings();
  chosen.exportDocument = "md";
  chosen.exportSpreadsheet = "tsv";
  chosen.exportPresentation = "odp";
  chosen.exportDrawing = "jpeg";
  // Row three also gives each kind a wrong value: "svg" belongs to drawings, not presentations,
  // and "jpg" is not the accepted "jpeg".
  const Case cases[] = {
      {"md", "tsv", "odp", "jpeg", chosen},
      // Another kind's format, a wrong case, an extension instead of the key, nothing.
      {"xlsx", "DOCX", "ppt", "", default_settings()},
      {"zip", "html", "svg", "jpg", default_settings()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    AppSettings s = default_settings();
    s.exportDocument = c.document;
    s.exportSpreadsheet = c.spreadsheet;
    s.exportPresentation = c.presentation;
    s.exportDrawing = c.drawing;
    EXPECT_EQ(normalize_settings(s), c.expected);
  }
}

// A wrongly accepted input returns "(accepted)" instead of calling error() on a success value, so
// the prefix comparison then fails with readable output.
std::string error_text(std::string_view stored) {
  auto r = parse_settings(stored);
  if (r) return "(accepted)";
  EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
  return r.error().message();
}

TEST(SettingsTest, RejectedInputs) {
  struct Case {
    std::string text;
    std::string message_prefix;
  };
  const Case cases[] = {
      {std::string("{") + kRequired + R"(,"downloadStreams":4})",
       "Lỗi JSON: duplicate field `downloadStreams` at line 1"},
      {std::string("{") + kRequired + "} x", "Lỗi JSON: trailing characters at line 1"},
      {std::string("{") + kRequired + "}\n\t {}", "Lỗi JSON: trailing characters at line 2"},
      {R"([4,8,2,3,true,false,false,false,1.5])",
       "Lỗi JSON: invalid length 9, expected struct AppSettings with 19 elements"},
      {R"([4,8,2,3,true,false,false])",
       "Lỗi JSON: invalid length 7, expected struct AppSettings with 19 elements"},
      {R"([4,8,2,3,true,false,false,false,1.5,"/x",false,false,false,true,"docx","xlsx","pptx",)"
       R"("svg",true,true])",
       "Lỗi JSON: invalid length 20, expected struct AppSettings with 19 elements"},
      {std::string("{") + kRequired + R"(,"keepAwake":null})",
       "Lỗi JSON: invalid type: null, expected a boolean"},
      {R"({"uploadChunkMb":32})", "Lỗi JSON: missing field `downloadStreams`"},
      {std::string("{") + kRequired + R"(,"downloadStreams":256})",
       "Lỗi JSON: duplicate field `downloadStreams`"},
      {R"({"downloadStreams":256})", "Lỗi JSON: invalid value: integer `256`, expected u8"},
      {R"({"downloadStreams":-1})", "Lỗi JSON: invalid value: integer `-1`, expected u8"},
      {R"({"maxConcurrentUploads":1.5})",
       "Lỗi JSON: invalid type: floating point `1.5`, expected u64"},
      {R"({"speedLimitMbps":"fast"})", "Lỗi JSON: invalid type: string \"fast\", expected f64"},
      {R"({"downloadDir":5})", "Lỗi JSON: invalid type: integer `5`, expected a string"},
      {"42", "Lỗi JSON: invalid type: integer `42`, expected struct AppSettings"},
      {"", "Lỗi JSON: EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    std::string got = error_text(c.text);
    EXPECT_EQ(got.substr(0, c.message_prefix.size()), c.message_prefix) << c.text << "\n" << got;
  }
}

// A fresh database has no stored value. Loading returns the defaults and does not create the key.
TEST(SettingsTest, LoadFromAnEmptyDatabaseGivesDefaultsAndWritesNothing) {
  TempDir dir;
  Db db = open_db(dir.path()).value();
  EXPECT_EQ(load_settings(db).value(), default_settings());
  EXPECT_EQ(kv_get(db, "app_settings").value(), std::nullopt);
}

TEST(SettingsTest, LoadNormalisesTheStoredValue) {
  TempDir dir;
  Db db = open_db(dir.path()).value();
  ASSERT_TRUE(kv_put(db, "app_settings",
                     R"({"downloadStreams":0,"uploadChunkMb":32,"maxConcurrentUploads":8,)"
                     R"("maxConcurrentDownloads":50,"enableHttp3":false,"adaptiveChunking":true,)"
                     R"("skipDuplicatesMd5":true,"speedLimitMbps":-3,"downloadDir":"/d",)"
                     R"("extra":"ignored"})"));
  AppSettings s = load_settings(db).value();
  EXPECT_EQ(s.downloadStreams, 1);
  EXPECT_EQ(s.maxConcurrentDownloads, 12u);
  EXPECT_EQ(s.speedLimitMbps, 0.0);
  EXPECT_EQ(s.downloadDir, "/d");
}

// The four texts cover non-JSON, an object with missing fields, an array that is too short and an
// empty string. Each gets its own database. The value must leave "app_settings", be kept unchanged
// under the ".unreadable" key and produce exactly one matching log line.
TEST(SettingsTest, AnUnreadableStoredValueIsKeptAsideAndTheDefaultsAreUsed) {
  const std::string texts[] = {"not json", "{\"downloadStreams\":8}", "[8, 32]", ""};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    TempDir dir;
    Db db = open_db(dir.path()).value();
    ASSERT_TRUE(kv_put(db, "app_settings", text));
    testing::LogCapture log;
    auto r = load_settings(db);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, default_settings());
    EXPECT_EQ(kv_get(db, "app_settings").value(), std::nullopt);
    EXPECT_EQ(kv_get(db, "app_settings.unreadable").value(), text);
    EXPECT_EQ(log.lines_with("kept as \"app_settings.unreadable\"").size(), 1u);
    // The next load finds nothing stored and moves nothing again.
    EXPECT_EQ(load_settings(db).value(), default_settings());
    EXPECT_EQ(kv_get(db, "app_settings.unreadable").value(), text);
  }
}

}  // namespace
}  // namespace tessavon
