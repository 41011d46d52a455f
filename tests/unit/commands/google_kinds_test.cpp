// Google's own kinds through the command table: downloaded files keep Drive's
// times, Docs and friends export in the chosen format, big exports take the
// export links, shortcuts stand for their targets, and shared drives behave.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>

#include "drive_api/drive_time.hpp"
#include "engine/engine.hpp"
#include "local/zip_writer.hpp"
#include "support/test_content.hpp"
#include "unit/commands/kinds_harness.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace google_kinds_test {

namespace fs = std::filesystem;
using testing::DriveItem;
using testing::DriveState;
using testing::Fault;
using ::testing::HasSubstr;
using testing::KindsHarness;

// Reads the whole file as raw bytes. A path that cannot be opened comes back as an empty string,
// so a missing download fails the comparison instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the local file's modification time in whole milliseconds, the unit the Drive times are
// compared in. If stat fails, the EXPECT records it and the zeroed struct yields 0.
std::int64_t local_modified_ms(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Sub-millisecond nanoseconds are truncated. For example, tv_sec 12 and tv_nsec 789'999'999 give
  // 12'000 + 789 = 12'789.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// Builds the item shape that enqueue_downloads takes from a stored DriveItem. Items without
// content, such as folders, report size 0 and carry no md5Checksum member.
nlohmann::json item_json(const DriveItem& item) {
  nlohmann::json j{{"fileId", item.id},
                   {"name", item.name},
                   {"size", item.has_content() ? item.content.size() : 0},
                   {"mimeType", item.mime_type},
                   {"isFolder", item.is_folder()},
                   {"modifiedTime", item.modified_time}};
  if (item.has_content()) j["md5Checksum"] = item.md5();
  return j;
}

// ---- Times kept ----

TEST(GoogleKindsTest, EveryDownloadTakesDrivesModificationTime) {
  // Fresh harness per test, so the fake drive, the downloads folder and the request log start
  // empty.
  KindsHarness h;
  // One row per top-level file: what is stored on Drive, and the name the download must end up
  // under locally.
  struct Case {
    const char* name;
    std::string content;
    const char* mime;
    const char* time;
    const char* local_name;
  };
  // The cases cover a multi-megabyte file, an empty file whose time is one millisecond past a
  // whole second, and a Docs file. The Docs file is exported, so it lands as Notes.docx under the
  // default document format.
  const Case cases[] = {
      {"photo.jpg", std::string(3 * 1024 * 1024, 'p'), "image/jpeg", "2019-02-03T04:05:06.789Z",
       "photo.jpg"},
      {"empty.txt", "", "text/plain", "2001-01-01T00:00:00.001Z", "empty.txt"},
      {"Notes", "exported words", "application/vnd.google-apps.document",
       "2022-11-12T13:14:15.160Z", "Notes.docx"},
  };
  std::vector<std::string> ids;
  nlohmann::json items = nlohmann::json::array();
  // Filled inside the drive lambda below and read after it returns.
  std::string folder_id, inner_id;
  // with_drive runs the lambda against the fake server's drive state; everything added here exists
  // before any command is called.
  h.fx.f.server.with_drive([&](DriveState& d) {
    for (const auto& c : cases) {
      DriveItem item;
      item.name = c.name;
      item.mime_type = c.mime;
      item.content = c.content;
      item.parents = {d.root_id()};
      item.modified_time = c.time;
      // Takes the id and stored fields from the returned reference, because the local item has
      // been moved from.
      const DriveItem& made = d.add(std::move(item));
      items.push_back(item_json(made));
    }
    // A file met inside a folder download takes the listing's time.
    folder_id = d.add_folder("Album");
    DriveItem inner;
    inner.name = "inner.txt";
    inner.content = "inside";
    inner.parents = {folder_id};
    inner.modified_time = "2010-10-10T10:10:10.100Z";
    // The inner file is not put in the request; it is reached only by walking the folder, so its
    // time must come from the folder listing.
    inner_id = d.add(std::move(inner)).id;
    // Only the folder itself is sent, built from the stored folder record.
    items.push_back(item_json(*d.find(folder_id)));
  });
  auto answer = h.call("enqueue_downloads", {{"items", items}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto done = h.run(answer.value);
  // Three top-level files plus one more task for the Album download.
  ASSERT_EQ(done.size(), std::size(cases) + 1);
  for (const auto& task : done)
    ASSERT_EQ(task.status, TransferStatus::Completed) << task.errorMessage.value_or("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // parse_drive_time and local_modified_ms are both in milliseconds, so the .001 case checks
    // that the millisecond part survives the download.
    EXPECT_EQ(local_modified_ms(h.downloads() / c.local_name), parse_drive_time(c.time));
  }
  EXPECT_EQ(read_file(h.downloads() / "Album" / "inner.txt"), "inside");
  EXPECT_EQ(local_modified_ms(h.downloads() / "Album" / "inner.txt"),
            parse_drive_time("2010-10-10T10:10:10.100Z"));

  // A pasted link reads the time from the file's metadata.
  const std::string linked = h.fx.f.server.with_drive([](DriveState& d) {
    DriveItem item;
    item.name = "linked.bin";
    item.content = "by link";
    item.parents = {d.root_id()};
    item.modified_time = "2015-05-05T05:05:05.555Z";
    return d.add(std::move(item)).id;
  });
  // The raw input is a view link for the file, so no name, size or time is supplied by the caller;
  // the time must come from a metadata request.
  answer = h.call("enqueue_download_from_links",
                  {{"rawInput", "https://drive.google.com/file/d/" + linked + "/view"}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto by_link = h.run(answer.value);
  // A single link yields a single task.
  ASSERT_EQ(by_link[0].status, TransferStatus::Completed) << by_link[0].errorMessage.value_or("");
  EXPECT_EQ(local_modified_ms(h.downloads() / "linked.bin"),
            parse_drive_time("2015-05-05T05:05:05.555Z"));
}

// ---- Export formats per kind ----

constexpr const char* kDocMime = "application/vnd.google-apps.document";
// Drive mime types for the four kinds that have export formats. kDocMime above is the same for
// Docs.
constexpr const char* kSheetMime = "application/vnd.google-apps.spreadsheet";
constexpr const char* kSlidesMime = "application/vnd.google-apps.presentation";
constexpr const char* kDrawingMime = "application/vnd.google-apps.drawing";

// Adds a file with the given Drive mime type under parent, which defaults to the My Drive root,
// and returns its new id. The content stands in for whatever an export of it returns.
std::string add_google_file(KindsHarness& h, const std::string& name, const std::string& mime,
                            std::string content, const std::string& parent = "root") {
  return h.fx.f.server.with_drive(
      [&](DriveState& d) { return d.add_file(name, parent, std::move(content), mime); });
}

// Item as the Drive browser would send a Google file: size 0, no modifiedTime and no checksum.
nlohmann::json google_item(const std::string& id, const std::string& name,
                           const std::string& mime) {
  return {{"fileId", id}, {"name", name}, {"size", 0}, {"mimeType", mime}, {"isFolder", false}};
}

// The mimeType files.export was asked for, for the file.
std::vector<std::string> asked_export_types(KindsHarness& h, const std::string& id) {
  // One entry per export request seen for this id, so the vector's length also counts the
  // requests.
  std::vector<std::string> out;
  for (const auto& r : h.fx.f.server.requests_to("/drive/v3/files/" + id + "/export")) {
    // The mimeType value is taken as it appears in the request target, still form-encoded.
    // Everything after "mimeType=" (9 characters) is kept, so a later query parameter would be
    // included in the value.
    const auto at = r.target.find("mimeType=");
    // A request without the parameter records an empty string.
    out.push_back(at == std::string::npos ? "" : r.target.substr(at + 9));
  }
  return out;
}

TEST(GoogleKindsTest, EachKindExportsInItsSettingOrInTheFormatPickedForOneDownload) {
  // Only the spreadsheet setting is changed; the other kinds keep their defaults (docx, pptx,
  // svg).
  AppSettings settings = default_settings();
  settings.exportSpreadsheet = "csv";
  KindsHarness h(settings);
  struct Case {
    const char* name;
    const char* mime;
    // Unset means the kind's setting applies.
    std::optional<std::string> pick;  // the download's own format
    const char* local_name;
    const char* asked;  // form-encoded export type
  };
  // The first four rows take the setting and the rest pick a format per item. html exports as a
  // ZIP named .zip, and the jpeg key saves with a .jpg extension.
  const Case cases[] = {
      {"Plan", kDocMime, std::nullopt, "Plan.docx",
       "application%2Fvnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"Budget", kSheetMime, std::nullopt, "Budget.csv", "text%2Fcsv"},
      {"Deck", kSlidesMime, std::nullopt, "Deck.pptx",
       "application%2Fvnd.openxmlformats-officedocument.presentationml.presentation"},
      {"Sketch", kDrawingMime, std::nullopt, "Sketch.svg", "image%2Fsvg%2Bxml"},
      {"Essay", kDocMime, "md", "Essay.md", "text%2Fmarkdown"},
      {"Site", kDocMime, "html", "Site.zip", "application%2Fzip"},
      {"Sums", kSheetMime, "ods", "Sums.ods", "application%2Fvnd.oasis.opendocument.spreadsheet"},
      {"Talk", kSlidesMime, "pdf", "Talk.pdf", "application%2Fpdf"},
      {"Logo", kDrawingMime, "jpeg", "Logo.jpg", "image%2Fjpeg"},
  };
  nlohmann::json items = nlohmann::json::array();
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    // Every file gets distinct content, so reading each local file proves which export landed
    // where.
    ids.push_back(add_google_file(h, c.name, c.mime, std::string("words of ") + c.name));
    auto item = google_item(ids.back(), c.name, c.mime);
    if (c.pick) item["exportFormat"] = *c.pick;
    items.push_back(item);
  }
  auto answer = h.call("enqueue_downloads", {{"items", items}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // Runs every queued task to an end state; the checks below assume done[i] matches items[i].
  const auto done = h.run(answer.value);
  // The account's formats were read once for the whole call.
  EXPECT_EQ(h.fx.f.server.requests_to("/drive/v3/about").size(), 1u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(done[i].status, TransferStatus::Completed) << done[i].errorMessage.value_or("");
    EXPECT_EQ(done[i].fileName, c.local_name);
    EXPECT_EQ(read_file(h.downloads() / c.local_name), std::string("words of ") + c.name);
    // Exactly one export request per file, for exactly the expected type.
    EXPECT_EQ(asked_export_types(h, ids[i]), std::vector<std::string>{c.asked});
  }
}

TEST(GoogleKindsTest, AFormatTheAccountDoesNotOfferIsRefusedWhenPickedAndReplacedWhenSet) {
  AppSettings settings = default_settings();
  // The setting asks for md, and the account setup below withdraws md.
  settings.exportDocument = "md";
  KindsHarness h(settings);
  h.fx.f.server.with_drive([](DriveState& d) {
    // The account's offered formats for Docs, as the fake about endpoint reports them.
    auto& doc = d.account.export_formats[kDocMime];
    std::erase(doc, "text/markdown");
    // With both md and docx withdrawn, the expected result below shows odt as the first Docs
    // format still offered.
    std::erase(doc, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  });
  const std::string id = add_google_file(h, "Notes", kDocMime, "notes");
  auto item = google_item(id, "Notes", kDocMime);

  // Picked for the download: refused, nothing queued.
  item["exportFormat"] = "md";
  // The whole call is rejected. An explicit per-item pick the account does not offer is an input
  // error, not a fallback.
  auto refused = h.call("enqueue_downloads", {{"items", {item}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "Dữ liệu đầu vào không hợp lệ: Tài khoản Google này không cho xuất Google Docs sang "
            "md: Notes");
  // The refusal happens before queueing, so no transfer exists.
  EXPECT_TRUE(h.fx.engine->list_transfers().empty());

  // From the settings: the first of the kind's formats the account offers.
  item.erase("exportFormat");
  auto answer = h.call("enqueue_downloads", {{"items", {item}}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto done = h.run(answer.value);
  ASSERT_EQ(done[0].status, TransferStatus::Completed) << done[0].errorMessage.value_or("");
  EXPECT_EQ(done[0].fileName, "Notes.odt");
  EXPECT_EQ(asked_export_types(h, id),
            std::vector<std::string>{"application%2Fvnd.oasis.opendocument.text"});
}

TEST(GoogleKindsTest, AnExportFormatOnTheWrongItemIsAnInputError) {
  KindsHarness h;
  struct Case {
    const char* mime;
    const char* pick;
    const char* error;
  };
  // Three ways to misuse exportFormat: a pick on a non-Google file, a key that belongs to another
  // kind, and jpg where the accepted key is jpeg.
  const Case cases[] = {
      {"image/jpeg", "pdf",
       "invalid value: exportFormat `pdf` on `image/jpeg`, which is not a Google Docs, Sheets, "
       "Slides or Drawings file"},
      {kDocMime, "xlsx",
       "invalid value: exportFormat `xlsx`, expected one of docx, odt, pdf, txt, "
       "md, epub, rtf, html"},
      {kDrawingMime, "jpg",
       "invalid value: exportFormat `jpg`, expected one of svg, png, pdf, jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pick);
    // The id exists nowhere on the fake drive. The rejection comes from checking the input alone,
    // before any lookup.
    auto item = google_item("1tvSomeFileId0000", "x", c.mime);
    item["exportFormat"] = c.pick;
    auto answer = h.call("enqueue_downloads", {{"items", {item}}});
    EXPECT_FALSE(answer.ok);
    // Only a substring is checked, because the message carries a generic input-error prefix.
    EXPECT_THAT(answer.value.get<std::string>(), HasSubstr(c.error));
  }
  // After all three refusals nothing was queued.
  EXPECT_TRUE(h.fx.engine->list_transfers().empty());
}

TEST(GoogleKindsTest, KindsWithoutAnExportAreSkippedWithTheReasonAndNeverRequested) {
  KindsHarness h;
  struct Case {
    const char* name;
    const char* mime;
    const char* reason;
  };
  // Google kinds that have no export format at all; each must be skipped with its own reason.
  const Case cases[] = {
      {"Survey", "application/vnd.google-apps.form", "Google Forms không thể tải xuống"},
      {"Home", "application/vnd.google-apps.site", "Google Sites không thể tải xuống"},
      {"Trip", "application/vnd.google-apps.map", "Google My Maps không thể tải xuống"},
      {"Board", "application/vnd.google-apps.jam", "Jamboard không thể tải xuống"},
  };
  nlohmann::json items = nlohmann::json::array();
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    ids.push_back(add_google_file(h, c.name, c.mime, ""));
    items.push_back(google_item(ids.back(), c.name, c.mime));
  }
  // One met inside a folder download is skipped the same way.
  const std::string folder = h.fx.f.server.with_drive([](DriveState& d) {
    const std::string f = d.add_folder("Class");
    d.add_file("Quiz", f, "", "application/vnd.google-apps.form");
    d.add_file("sheet.txt", f, "kept");
    return f;
  });
  items.push_back({{"fileId", folder},
                   {"name", "Class"},
                   {"size", 0},
                   {"mimeType", "application/vnd.google-apps.folder"},
                   {"isFolder", true}});
  auto answer = h.call("enqueue_downloads", {{"items", items}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // Six entries at enqueue time: the four skipped items sent directly plus two from the folder.
  ASSERT_EQ(answer.value.size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The four direct items are already marked skipped in the enqueue answer, before anything
    // runs.
    EXPECT_EQ(answer.value[i]["status"], "skipped");
    EXPECT_THAT(answer.value[i]["errorMessage"].get<std::string>(), HasSubstr(cases[i].reason));
  }
  const auto done = h.run(answer.value);
  std::size_t skipped = 0, completed = 0;
  for (const auto& t : done) {
    // bool adds as 0 or 1, so these count tasks by status.
    skipped += t.status == TransferStatus::Skipped;
    completed += t.status == TransferStatus::Completed;
  }
  // The four direct items plus the Quiz inside the folder are skipped; the one ordinary file
  // completes.
  EXPECT_EQ(skipped, std::size(cases) + 1);
  EXPECT_EQ(completed, 1u);
  EXPECT_EQ(read_file(h.downloads() / "Class" / "sheet.txt"), "kept");
  for (const auto& c : cases) EXPECT_FALSE(fs::exists(h.downloads() / c.name)) << c.name;
  EXPECT_FALSE(fs::exists(h.downloads() / "Class" / "Quiz"));
  // No request anywhere touched an export endpoint, so skipped kinds never reach Drive.
  for (const auto& r : h.fx.f.server.requests())
    EXPECT_EQ(r.target.find("/export"), std::string::npos) << r.target;
}

TEST(GoogleKindsTest, TheFormatsAnswerNamesEachKindsChoicesAndWhatTheAccountOffers) {
  AppSettings settings = default_settings();
  // The presentation setting becomes the "chosen" value reported for kind 2.
  settings.exportPresentation = "odp";
  KindsHarness h(settings);
  h.fx.f.server.with_drive([](DriveState& d) {
    // Withdraws tsv so that one sheet choice reports offered false.
    std::erase(d.account.export_formats[kSheetMime], "text/tab-separated-values");
  });
  auto answer = h.call("get_export_formats");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto& kinds = answer.value["kinds"];
  // Four kinds, in the order document, spreadsheet, presentation, drawing, as the index checks
  // below assume.
  ASSERT_EQ(kinds.size(), 4u);
  EXPECT_EQ(kinds[0]["kind"], "document");
  EXPECT_EQ(kinds[0]["defaultFormat"], "docx");
  // Eight document choices, the same set the input-error message for Docs lists.
  EXPECT_EQ(kinds[0]["choices"].size(), 8u);
  EXPECT_EQ(kinds[2]["chosen"], "odp");
  // Drawings keep their default, so chosen equals the default format.
  EXPECT_EQ(kinds[3]["chosen"], "svg");
  const auto& sheet_choices = kinds[1]["choices"];
  ASSERT_EQ(sheet_choices.size(), 5u);
  // Checks the serialized form exactly, including member order and the firstSheetOnly flag for
  // CSV.
  EXPECT_EQ(sheet_choices[3].dump(),
            R"({"key":"csv","label":"CSV (.csv), chỉ trang tính đầu tiên","extension":"csv",)"
            R"("mimeType":"text/csv","offered":true,"firstSheetOnly":true})");
  EXPECT_EQ(sheet_choices[4]["key"], "tsv");
  EXPECT_EQ(sheet_choices[4]["offered"], false);
  // A format that carries every sheet reports firstSheetOnly false.
  EXPECT_EQ(sheet_choices[0]["firstSheetOnly"], false);

  // Signed out: the choices, with nothing said about an account.
  ASSERT_TRUE(h.call("sign_out").ok);
  answer = h.call("get_export_formats");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value["kinds"][1]["choices"][4]["offered"].is_null());
}

// ---- Big exports ----

// A ZIP archive (one stored entry of `size` test bytes) as a docx would be.
std::string zip_of(std::uint64_t size, const fs::path& scratch) {
  {
    // The inner scope ends the writer and the descriptor before the file is read back.
    UniqueFd fd(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto writer = ZipWriter::create(std::move(fd), 1 << 20).value();
    // Stored without deflate, so the archive holds the test bytes uncompressed and exceeds the
    // export limit just as the raw content would.
    EXPECT_TRUE(writer->start_file("word/document.xml", ZipFileOptions{.deflate = false}));
    // test_content(7, size) supplies exactly size bytes for the entry.
    const std::string body = testing::test_content(7, size);
    EXPECT_TRUE(writer->write(body.data(), body.size()));
    EXPECT_TRUE(writer->finish());
    EXPECT_TRUE(writer->close_file());
  }
  return read_file(scratch);
}

TEST(GoogleKindsTest, AnExportPastTheLimitComesThroughTheExportLinkAndIsChecked) {
  KindsHarness h;
  // 1024 bytes past the limit, so files.export cannot serve any of these and each must go through
  // the export link.
  const std::uint64_t big = testing::kExportSizeLimit + 1024;
  struct Case {
    const char* name;
    const char* mime;
    std::string content;
    std::optional<std::string> pick;
    const char* local_name;
    std::optional<std::string> error;  // none: completed
  };
  // The same archive serves as the valid docx and, cut short, as a damaged one.
  const std::string docx = zip_of(big, h.fx.files.path() / "scratch.zip");
  // Only zip-based formats are checked as archives. The CSV passes with arbitrary bytes, while
  // both non-archive docx cases fail with the same message.
  const Case cases[] = {
      {"Thesis", kDocMime, docx, std::nullopt, "Thesis.docx", std::nullopt},
      // Not zip-based: any bytes will do.
      {"Ledger", kSheetMime, std::string(big, 'c'), "csv", "Ledger.csv", std::nullopt},
      // A docx that is not an archive never takes the name.
      {"Broken", kDocMime, std::string(big, 'x'), std::nullopt, "Broken.docx",
       "Lỗi kiểm tra tệp: Tệp xuất (docx) không dùng được: không phải một kho nén ZIP đọc "
       "được."},
      // An archive cut short is not readable either.
      {"Cut", kDocMime, docx.substr(0, docx.size() - 30), std::nullopt, "Cut.docx",
       "Lỗi kiểm tra tệp: Tệp xuất (docx) không dùng được: không phải một kho nén ZIP đọc "
       "được."},
  };
  nlohmann::json items = nlohmann::json::array();
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    ids.push_back(add_google_file(h, c.name, c.mime, c.content));
    auto item = google_item(ids.back(), c.name, c.mime);
    if (c.pick) item["exportFormat"] = *c.pick;
    items.push_back(item);
  }
  auto answer = h.call("enqueue_downloads", {{"items", items}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto done = h.run(answer.value);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // files.export refused once; the link was asked once, with the token.
    EXPECT_EQ(h.media.exports(ids[i]), 0u);
    EXPECT_EQ(h.media.link_exports(ids[i]), 1u);
    const auto links = h.fx.f.server.requests_to("/export-links/" + ids[i]);
    ASSERT_EQ(links.size(), 1u);
    // The link request carries the current access token, and no Range, because an export is
    // fetched whole.
    EXPECT_EQ(links[0].header("Authorization"), "Bearer access-0");
    EXPECT_FALSE(links[0].header("Range"));
    if (!c.error) {
      ASSERT_EQ(done[i].status, TransferStatus::Completed) << done[i].errorMessage.value_or("");
      // totalBytes reports the exported size, not the 0 the item was sent with.
      EXPECT_EQ(done[i].totalBytes, c.content.size());
      EXPECT_EQ(read_file(h.downloads() / c.local_name), c.content);
    } else {
      EXPECT_EQ(done[i].status, TransferStatus::Failed);
      EXPECT_EQ(done[i].errorMessage, *c.error);
      // A failed check leaves neither the final name nor the partial file behind.
      EXPECT_FALSE(fs::exists(h.downloads() / c.local_name));
      EXPECT_FALSE(fs::exists(partial_file_path((h.downloads() / c.local_name).string())));
    }
  }
}

TEST(GoogleKindsTest, AnExportThroughItsLinkStartsOverWholeAfterAPause) {
  KindsHarness h;
  const std::uint64_t big = testing::kExportSizeLimit + 1024;
  // Past the limit, so this export also goes through its link.
  const std::string content(big, 't');
  const std::string id = add_google_file(h, "Log", kDocMime, content);
  // The link serves 512 KiB and then stalls, keeping the task mid-transfer long enough to pause
  // it.
  h.fx.f.server.script("GET", "/export-links/" + id, Fault::stall_after(512 * 1024));
  auto item = google_item(id, "Log", kDocMime);
  // txt is not zip-based, so no archive check applies to the plain bytes.
  item["exportFormat"] = "txt";
  auto answer = h.call("enqueue_downloads", {{"items", {item}}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const std::string task_id = answer.value[0]["id"].get<std::string>();
  // Scheduling is driven by hand, so nothing starts until this pass.
  h.fx.engine->scheduler_pass();
  // Waits until some bytes have really arrived, so the pause lands on a partly downloaded export.
  ASSERT_TRUE(testing::eventually([&] { return h.media.bytes_served(id) >= 512 * 1024; }));
  ASSERT_TRUE(h.call("pause_transfer", {{"taskId", task_id}}).ok);
  EXPECT_EQ(h.fx.wait_done(task_id).status, TransferStatus::Paused);

  // Resuming needs another scheduler pass before the task runs again.
  ASSERT_TRUE(h.call("resume_transfer", {{"taskId", task_id}}).ok);
  h.fx.engine->scheduler_pass();
  const TransferTask done = h.fx.wait_done(task_id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(read_file(h.downloads() / "Log.txt"), content);
  const auto links = h.fx.f.server.requests_to("/export-links/" + id);
  // Two link requests, neither with Range. The resumed export starts again from byte 0 instead of
  // continuing from the 512 KiB already held.
  ASSERT_EQ(links.size(), 2u);
  for (const auto& r : links) EXPECT_FALSE(r.header("Range"));
}

// ---- Shortcuts ----

TEST(GoogleKindsTest, AShortcutIsListedAsItsTargetsKind) {
  KindsHarness h;
  std::string folder, pdf, to_folder, to_pdf, dangling;
  h.fx.f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("Dự án");
    pdf = d.add_file("report.pdf", "root", "%PDF", "application/pdf");
    to_folder = d.add_shortcut("Lối tắt thư mục", "root", folder);
    to_pdf = d.add_shortcut("Lối tắt báo cáo", "root", pdf);
    // The dangling shortcut's target id exists nowhere. The image/png passed here is the only kind
    // known for it, and the listing must report it.
    dangling = d.add_shortcut("Lối tắt hỏng", "root", "1tvGoneForGood000", "image/png");
  });
  auto answer = h.call("list_drive_files", {{"folderId", "root"}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // Indexed by name because the listing order is not what this test checks.
  std::map<std::string, nlohmann::ordered_json> by_name;
  for (const auto& f : answer.value) by_name[f["name"].get<std::string>()] = f;
  struct Case {
    const char* name;
    std::string target;
    const char* mime;
    bool folder;
  };
  // Each shortcut reports its target's mime type and folder flag, and names the target's id.
  const Case cases[] = {
      {"Lối tắt thư mục", folder, "application/vnd.google-apps.folder", true},
      {"Lối tắt báo cáo", pdf, "application/pdf", false},
      {"Lối tắt hỏng", "1tvGoneForGood000", "image/png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& f = by_name.at(c.name);
    EXPECT_EQ(f["mimeType"], c.mime);
    EXPECT_EQ(f["isFolder"], c.folder);
    EXPECT_EQ(f["shortcutTargetId"], c.target);
    // A shortcut reports size 0 even when its target has content.
    EXPECT_EQ(f["size"], 0);
  }
  // Other items carry no shortcut member.
  EXPECT_FALSE(by_name.at("report.pdf").contains("shortcutTargetId"));
  // The shortcut to a folder lists that folder's items when opened by its target.
  const std::string opened = by_name.at("Lối tắt thư mục")["shortcutTargetId"].get<std::string>();
  // Opening the folder shortcut means listing the target id; the target folder is empty, hence no
  // items.
  answer = h.call("list_drive_files", {{"folderId", opened}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.empty());
}

TEST(GoogleKindsTest, ShortcutsDownloadAsTheirTargetsOnceAndNeverInACycle) {
  KindsHarness h;
  std::string album, outside, pdf, to_pdf, dangling;
  h.fx.f.server.with_drive([&](DriveState& d) {
    // The shortcuts inside Album cover four cases: one followed into another folder, one pointing
    // back at Album itself, one to a file, and one to nothing.
    pdf = d.add_file("report.pdf", "root", "the report", "application/pdf");
    outside = d.add_folder("Ngoài");
    d.add_file("far.txt", outside, "far away");
    album = d.add_folder("Album");
    d.add_file("a.txt", album, "in album");
    d.add_shortcut("tới Ngoài", album, outside);  // followed
    d.add_shortcut("tới Album", album, album);    // back to itself: a cycle
    d.add_shortcut("tới báo cáo", album, pdf);    // a file, under this name
    d.add_shortcut("hỏng", album, "1tvGoneForGood000");
    to_pdf = d.add_shortcut("Báo cáo nhanh", "root", pdf);
    dangling = d.add_shortcut("Đã xoá", "root", "1tvGoneForGood001");
  });
  // The top-level request holds the folder, a root shortcut already resolved by the browser, and a
  // dangling root shortcut sent with the shortcut type and no target.
  nlohmann::json items = nlohmann::json::array(
      {{{"fileId", album},
        {"name", "Album"},
        {"size", 0},
        {"mimeType", "application/vnd.google-apps.folder"},
        {"isFolder", true}},
       // As the Drive browser sends a listed shortcut: its target's kind and id.
       {{"fileId", to_pdf},
        {"name", "Báo cáo nhanh"},
        {"size", 0},
        {"mimeType", "application/pdf"},
        {"isFolder", false},
        {"shortcutTargetId", pdf}},
       // A shortcut's own type, without the target named.
       {{"fileId", dangling},
        {"name", "Đã xoá"},
        {"size", 0},
        {"mimeType", "application/vnd.google-apps.shortcut"},
        {"isFolder", false}}});
  auto answer = h.call("enqueue_downloads", {{"items", items}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto done = h.run(answer.value);
  std::vector<std::string> skipped;
  // Skipped tasks collect their messages; every other task must have completed.
  for (const auto& t : done) {
    if (t.status == TransferStatus::Skipped) {
      skipped.push_back(t.errorMessage.value_or(""));
      continue;
    }
    EXPECT_EQ(t.status, TransferStatus::Completed) << t.fileName << t.errorMessage.value_or("");
  }
  EXPECT_EQ(read_file(h.downloads() / "Album" / "a.txt"), "in album");
  // A followed folder shortcut becomes a subfolder named after the shortcut, not after its target.
  EXPECT_EQ(read_file(h.downloads() / "Album" / "tới Ngoài" / "far.txt"), "far away");
  // A file shortcut saves the target's bytes under the shortcut's name.
  EXPECT_EQ(read_file(h.downloads() / "Album" / "tới báo cáo"), "the report");
  EXPECT_EQ(read_file(h.downloads() / "Báo cáo nhanh"), "the report");
  // The cycle was not entered: no folder for it.
  EXPECT_FALSE(fs::exists(h.downloads() / "Album" / "tới Album"));
  // Exactly the two dangling shortcuts are skipped, one inside Album and one at the root, each
  // message naming its shortcut.
  EXPECT_EQ(skipped.size(), 2u);
  EXPECT_THAT(skipped, ::testing::UnorderedElementsAre(
                           "Lối tắt \"hỏng\" trỏ tới một mục đã bị xoá hoặc không được chia sẻ với "
                           "bạn nên được bỏ qua.",
                           "Lối tắt \"Đã xoá\" trỏ tới một mục đã bị xoá hoặc không được chia sẻ "
                           "với bạn nên được bỏ qua."));
  // The target's bytes were asked for, never the shortcut's.
  EXPECT_TRUE(h.fx.f.server.requests_to("/drive/v3/files/" + to_pdf).empty());
}

// ---- Shared drives ----

TEST(GoogleKindsTest, AnUploadIntoAFolderTheUserMayNotAddToIsRefusedBeforeQueueing) {
  KindsHarness h;
  std::string read_only, writable;
  h.fx.f.server.with_drive([&](DriveState& d) {
    // A shared drive; items in it set drive_id and take the drive's id as parent.
    auto& team = d.add_shared_drive("Nhóm", std::nullopt);
    DriveItem folder;
    folder.name = "Chỉ xem";
    folder.mime_type = std::string(testing::kDriveFolderMime);
    folder.drive_id = team.id;
    folder.parents = {team.id};
    // The folder refuses new children, standing for a view-only or comment-only role.
    folder.capabilities = testing::DriveCapabilities{.can_add_children = false};
    // Added by copy, so the same record is reused for the second folder.
    read_only = d.add(folder).id;
    folder.name = "Cùng làm";
    // The id is cleared so the second add gives a new id instead of reusing the first folder's.
    folder.id.clear();
    // Default capabilities allow adding children.
    folder.capabilities = testing::DriveCapabilities{};
    writable = d.add(folder).id;
  });
  // A 100-byte local file to upload.
  const auto path = h.fx.write_file("local/ảnh.jpg", 100);
  auto refused =
      h.call("enqueue_uploads", {{"paths", {path.string()}}, {"driveParentId", read_only}});
  EXPECT_FALSE(refused.ok);
  // The refusal names the folder and states that nothing was queued, and list_transfers confirms
  // it.
  EXPECT_EQ(refused.value,
            "Dữ liệu đầu vào không hợp lệ: Bạn không có quyền thêm tệp vào thư mục \"Chỉ xem\" "
            "trên Google Drive (quyền của bạn chỉ cho xem hoặc bình luận); không có gì được đưa "
            "vào hàng đợi.");
  EXPECT_TRUE(h.fx.engine->list_transfers().empty());

  auto queued =
      h.call("enqueue_uploads", {{"paths", {path.string()}}, {"driveParentId", writable}});
  ASSERT_TRUE(queued.ok) << queued.value.dump();
  // The upload answer wraps its tasks in a "tasks" member, unlike the download answer.
  const auto done = h.run(queued.value.at("tasks"));
  ASSERT_EQ(done[0].status, TransferStatus::Completed) << done[0].errorMessage.value_or("");
  h.fx.f.server.with_drive([&](DriveState& d) {
    // The uploaded file landed under the writable shared-drive folder only.
    EXPECT_EQ(d.find(*done[0].driveFileId)->parents, std::vector<std::string>{writable});
  });
}

TEST(GoogleKindsTest, ADeleteTheRoleMayNotDoIsOfferedTheTrash) {
  KindsHarness h;
  std::string kept, mine;
  h.fx.f.server.with_drive([&](DriveState& d) {
    auto& team = d.add_shared_drive("Nhóm", std::nullopt);
    DriveItem item;
    item.name = "của nhóm.txt";
    item.content = "x";
    item.drive_id = team.id;
    item.parents = {team.id};
    // The role may not delete this item, which is what makes the permanent delete fail.
    item.capabilities = testing::DriveCapabilities{.can_delete = false};
    kept = d.add(item).id;
    mine = d.add_file("của tôi.txt", "root", "y");
  });
  // A mixed permanent delete: one item may be deleted and one may not.
  auto answer = h.call("delete_drive_files", {{"fileIds", {kept, mine}}, {"permanent", true}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // The call still succeeds, reporting per id which deletes worked and which failed.
  EXPECT_EQ(answer.value["deletedIds"], nlohmann::json::array({mine}));
  ASSERT_EQ(answer.value["failed"].size(), 1u);
  EXPECT_THAT(answer.value["failed"][0].get<std::string>(), HasSubstr(kept));
  // Each id that failed for lack of delete rights is offered for the trash instead.
  EXPECT_EQ(answer.value["trashInstead"], nlohmann::json::array({kept}));

  // The trash takes it.
  answer = h.call("delete_drive_files", {{"fileIds", {kept}}, {"permanent", false}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // When nothing needs the trash, the trashInstead member is absent from the answer entirely.
  EXPECT_EQ(answer.value.dump(), "{\"deletedIds\":[\"" + kept + "\"],\"failed\":[]}");
  h.fx.f.server.with_drive([&](DriveState& d) { EXPECT_TRUE(d.find(kept)->trashed); });
}

TEST(GoogleKindsTest, AFolderInsideOneSharedDriveIsAskedOfThatDriveAlone) {
  KindsHarness h;
  std::string team, other, folder;
  h.fx.f.server.with_drive([&](DriveState& d) {
    // Two shared drives, each with a file whose name contains "quý 1", so the search below shows
    // scoping by drive.
    team = d.add_shared_drive("Nhóm", std::nullopt).id;
    other = d.add_shared_drive("Khác", std::nullopt).id;
    // Adds a folder, or a file holding "z", in the given drive under the given parent, and returns
    // its id.
    auto add = [&](const std::string& name, const std::string& drive, const std::string& parent,
                   bool is_folder) {
      DriveItem item;
      item.name = name;
      if (is_folder)
        item.mime_type = std::string(testing::kDriveFolderMime);
      else
        item.content = "z";
      item.drive_id = drive;
      item.parents = {parent};
      return d.add(item).id;
    };
    folder = add("Kế hoạch", team, team, true);
    add("quý 1.txt", team, folder, false);
    add("quý 1 khác.txt", other, other, false);
  });
  // The shared drives carry their own id as driveId.
  auto drives = h.call("list_drive_files", {{"folderId", "shared-drives"}});
  ASSERT_TRUE(drives.ok) << drives.value.dump();
  // The first listed shared drive is the first one added, and its driveId is its own id.
  EXPECT_EQ(drives.value[0]["driveId"], team);

  // Listing a folder inside a shared drive passes that drive's id along with the folder id.
  auto listed = h.call("list_drive_files", {{"folderId", folder}, {"driveId", team}});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["name"], "quý 1.txt");
  EXPECT_EQ(listed.value[0]["driveId"], team);
  auto found = h.call("list_drive_files",
                      {{"folderId", "root"}, {"searchQuery", "quý 1"}, {"driveId", team}});
  ASSERT_TRUE(found.ok) << found.value.dump();
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0]["name"], "quý 1.txt");
  const auto requests = h.fx.f.server.requests_to("/drive/v3/files");
  ASSERT_GE(requests.size(), 2u);
  // The last two files requests are the folder listing and the search; both must be asked of the
  // team drive alone.
  for (const auto* r : {&requests[requests.size() - 2], &requests.back()}) {
    EXPECT_THAT(r->target, HasSubstr("corpora=drive"));
    EXPECT_THAT(r->target, HasSubstr("driveId=" + team));
    EXPECT_THAT(r->target, HasSubstr("includeItemsFromAllDrives=true"));
    EXPECT_THAT(r->target, HasSubstr("supportsAllDrives=true"));
  }

  // A folder download inside it works as in My Drive.
  nlohmann::json item{{"fileId", folder},
                      {"name", "Kế hoạch"},
                      {"size", 0},
                      {"mimeType", "application/vnd.google-apps.folder"},
                      {"isFolder", true}};
  auto queued = h.call("enqueue_downloads", {{"items", {item}}});
  ASSERT_TRUE(queued.ok) << queued.value.dump();
  const auto done = h.run(queued.value);
  // A folder with one file yields one task.
  ASSERT_EQ(done.size(), 1u);
  ASSERT_EQ(done[0].status, TransferStatus::Completed) << done[0].errorMessage.value_or("");
  EXPECT_EQ(read_file(h.downloads() / "Kế hoạch" / "quý 1.txt"), "z");
}

}  // namespace google_kinds_test
}  // namespace tessavon
