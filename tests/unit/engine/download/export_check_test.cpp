// What a finished export must be: not empty, and a readable archive for the
// formats that are ZIP archives inside.
#include "engine/download/export_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "local/zip_writer.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace export_check_test {

// Looks up a format by kind name and key; every pair used below names an existing format.
const ExportChoice& choice(std::string_view kind, std::string_view key) {
  return *find_export_choice(*export_kind_for_key(kind), key);
}

// Writes a two-entry ZIP to path, with entries stored or deflated, and returns its bytes. The
// inner scope ends the writer and its descriptor before the file is read back.
std::string zip_bytes(const std::filesystem::path& path, bool deflate) {
  {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    auto writer = ZipWriter::create(std::move(fd), 64 * 1024).value();
    EXPECT_TRUE(writer->start_file("content.xml", ZipFileOptions{.deflate = deflate}));
    const std::string body(100'000, 'w');
    EXPECT_TRUE(writer->write(body.data(), body.size()));
    EXPECT_TRUE(writer->start_file("styles.xml", ZipFileOptions{.deflate = deflate}));
    EXPECT_TRUE(writer->write("<s/>", 4));
    // The archive is finished before the file is closed.
    EXPECT_TRUE(writer->finish());
    EXPECT_TRUE(writer->close_file());
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExportCheckTest, EmptyAndUnreadableArchivesAreRefused) {
  testing::TempDir dir;
  const std::string stored = zip_bytes(dir.path() / "stored.zip", false);
  const std::string deflated = zip_bytes(dir.path() / "deflated.zip", true);
  std::string flipped = stored;
  flipped[200] ^= 0x20;  // inside the first entry's data: its CRC no longer matches
  struct Case {
    const char* name;
    std::string bytes;
    const ExportChoice& format;
    const char* error;  // nullptr: accepted
  };
  // docx, ods and epub must be readable ZIP archives, while txt only has to be non-empty. pdf
  // fails here for being empty and xlsx for not being a ZIP.
  const Case cases[] = {
      {"docx stored", stored, choice("document", "docx"), nullptr},
      {"ods deflated", deflated, choice("spreadsheet", "ods"), nullptr},
      {"plain text", "words", choice("document", "txt"), nullptr},
      {"empty pdf", "", choice("presentation", "pdf"),
       "Tệp xuất (pdf) không dùng được: Google gửi về một tệp rỗng."},
      {"xlsx of text", "a,b\n", choice("spreadsheet", "xlsx"),
       "Tệp xuất (xlsx) không dùng được: không phải một kho nén ZIP đọc được."},
      {"epub with a bad entry", flipped, choice("document", "epub"),
       "Tệp xuất (epub) không dùng được: một mục trong kho nén bị hỏng."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "export";
    // Each case overwrites the same file before it is opened for reading.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // The size is passed beside the descriptor rather than read from it.
    auto checked = check_export_file(fd.get(), c.bytes.size(), c.format);
    if (!c.error) {
      EXPECT_TRUE(checked) << checked.error().message();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.error);
      // Every refusal is reported as a Checksum error.
      EXPECT_TRUE(checked.error().is(AppError::Kind::Checksum)) << checked.error().message();
    }
  }
}

}  // namespace export_check_test
}  // namespace tessavon
