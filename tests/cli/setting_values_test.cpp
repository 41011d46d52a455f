// `settings set` values read against the settings' table of kinds and bounds.

#include "lib/cli/setting_values.hpp"

#include <gtest/gtest.h>

#include "store/settings.hpp"

namespace tessavon::cli {
namespace {

using ojson = nlohmann::ordered_json;

// Looks a key up in the settings table. A missing key counts as a failed expectation and is
// answered with a fixed Boolean range named "none", so the caller goes on without dereferencing
// null.
const SettingRange& range_of(std::string_view key) {
  const SettingRange* range = find_setting_range(key);
  EXPECT_NE(range, nullptr) << key;
  static const SettingRange none{"none", SettingType::Boolean};
  return range ? *range : none;
}

// ordered_json keeps the fields in the order settings_json writes them. The table's keys must
// match that order, not only the same set.
TEST(SettingValuesTest, TheTableHasEverySettingOfTheRecordInItsOrder) {
  const auto record = ojson::parse(settings_json(default_settings()));
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  std::vector<std::string> table;
  for (const SettingRange& range : setting_ranges()) table.emplace_back(range.key);
  EXPECT_EQ(table, keys);
}

// Each field is pushed past a bound. 200 streams becomes the table's high bound, a 1 MB chunk
// becomes its low bound, 0 and 999 concurrent transfers become 1 and 12, and a negative speed
// becomes 0.
TEST(SettingValuesTest, NormalisingClampsToTheTablesBounds) {
  AppSettings s = default_settings();
  s.downloadStreams = 200;
  s.uploadChunkMb = 1;
  s.maxConcurrentUploads = 0;
  s.maxConcurrentDownloads = 999;
  s.speedLimitMbps = -3;
  const AppSettings n = normalize_settings(s);
  EXPECT_EQ(n.downloadStreams, range_of("downloadStreams").high);
  EXPECT_EQ(n.uploadChunkMb, range_of("uploadChunkMb").low);
  EXPECT_EQ(n.maxConcurrentUploads, 1u);
  EXPECT_EQ(n.maxConcurrentDownloads, 12u);
  EXPECT_EQ(n.speedLimitMbps, 0.0);
}

TEST(SettingValuesTest, ValuesAreReadByTheirKind) {
  struct Case {
    const char* key;
    const char* text;
    ojson sent;  // null: refused
  };
  // Integer kinds are clamped as they are read: a 23-digit number still lands on 16 and -3 on 1.
  // The speed's -1 comes back as -1.0, unclamped. Fractions, words, infinity and anything outside
  // true/false are refused. Surrounding quotes are stripped from text values.
  const Case cases[] = {
      {"maxConcurrentDownloads", "4", 4},
      // Out of bounds is taken, clamped: the answer says what was stored.
      {"maxConcurrentDownloads", "999", 12},
      {"downloadStreams", "99999999999999999999999", 16},
      {"downloadStreams", "-3", 1},
      {"downloadStreams", "1.5", nullptr},
      {"downloadStreams", "many", nullptr},
      {"speedLimitMbps", "2.5", 2.5},
      {"speedLimitMbps", "-1", -1.0},
      {"speedLimitMbps", "inf", nullptr},
      {"enableHttp3", "true", true},
      {"enableHttp3", "false", false},
      {"enableHttp3", "yes", nullptr},
      {"downloadDir", "/home/u/Tải về", "/home/u/Tải về"},
      {"downloadDir", "\"/a b\"", "/a b"},
      // The engine refuses it, with its own reason.
      {"downloadDir", "relative", "relative"},
      {"exportDocument", "odt", "odt"},
      {"exportDocument", "\"pdf\"", "pdf"},
      {"exportDocument", "xlsx", nullptr},
      {"exportDrawing", "", nullptr},
  };
  // A null expected value means the text must be refused. The message must then begin with the
  // key, so the user sees which setting failed.
  for (const auto& c : cases) {
    auto read = read_setting_value(range_of(c.key), c.text);
    if (c.sent.is_null()) {
      EXPECT_FALSE(read) << c.key << "=" << c.text;
      // The guard keeps error() from being read on a result that unexpectedly succeeded.
      if (!read) {
        EXPECT_TRUE(read.error().starts_with(c.key)) << read.error();
      }
    } else {
      ASSERT_TRUE(read) << c.key << "=" << c.text << ": " << read.error();
      EXPECT_EQ(*read, c.sent) << c.key << "=" << c.text;
    }
  }
  // Beyond being refused, a value outside a choice setting's list must get a message naming the
  // allowed values; docx is one of them for exportDocument.
  auto choice = read_setting_value(range_of("exportDocument"), "xlsx");
  ASSERT_FALSE(choice);
  EXPECT_NE(choice.error().find("docx"), std::string::npos) << "names the choices";
}

// A note is produced only when the stored value differs from the text typed. 999 stored as 12
// cites the range 1..12, and -5 stored as 0 cites the open range from 0 up. An equal integer or
// Boolean gives nullopt.
TEST(SettingValuesTest, AValueStoredOtherThanAskedIsSaid) {
  EXPECT_EQ(stored_otherwise_text(range_of("maxConcurrentDownloads"), "999", ojson(12)),
            "maxConcurrentDownloads: đã lưu 12 thay vì 999 (trong khoảng 1..12)");
  EXPECT_EQ(stored_otherwise_text(range_of("speedLimitMbps"), "-5", ojson(0.0)),
            "speedLimitMbps: đã lưu 0 thay vì -5 (từ 0 trở lên)");
  EXPECT_EQ(stored_otherwise_text(range_of("maxConcurrentDownloads"), "12", ojson(12)),
            std::nullopt);
  EXPECT_EQ(stored_otherwise_text(range_of("enableHttp3"), "true", ojson(true)), std::nullopt);
}

TEST(SettingValuesTest, TheHelpListsEveryKeyWithItsKindAndRange) {
  const std::string help = settings_keys_help();
  for (const SettingRange& range : setting_ranges()) {
    const auto at = help.find(std::string(range.key));
    ASSERT_NE(at, std::string::npos) << range.key;
    // The key's line runs from the key to the next newline. If no newline follows, find returns
    // npos and substr takes the rest of the text.
    const std::string line = help.substr(at, help.find('\n', at) - at);
    EXPECT_NE(line.find(std::string(setting_type_text(range.type))), std::string::npos) << line;
    EXPECT_NE(line.find(setting_range_text(range)), std::string::npos) << line;
  }
  EXPECT_NE(help.find("maxConcurrentDownloads"), std::string::npos);
  EXPECT_NE(help.find("1..12"), std::string::npos);
}

}  // namespace
}  // namespace tessavon::cli
