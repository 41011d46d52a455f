// The test Drive itself: its query language, its fields masks and its
// answers, which the Drive operation tests rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drive_fields.hpp"
#include "support/drive_query.hpp"
#include "support/drive_state.hpp"

namespace tessavon::testing {
namespace {

TEST(DriveQueryTest, ParsesIntoATree) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"trashed = true", "(= trashed true)"},
      {R"(name = 'It\'s a\\b' and 'root' in parents and trashed = false)",
       R"((and (= name "It's a\b") (in parents "root") (= trashed false)))"},
      {"sharedWithMe = true and trashed = false", "(and (= sharedWithMe true) (= trashed false))"},
      {"not (name contains 'x' or mimeType != 'a/b') AND starred = FALSE",
       R"((and (not (or (contains name "x") (!= mimeType "a/b"))) (= starred false)))"},
  };
  // A failed parse prints its error message next to the query that caused it.
  for (const auto& [q, tree] : cases) {
    auto parsed = parse_drive_query(q);
    ASSERT_TRUE(parsed) << q << ": " << parsed.error();
    EXPECT_EQ(describe_query(*parsed), tree) << q;
  }
}

// Refused queries include empty or unterminated input, an unknown escape, a value of the wrong
// type for a field, an operator the field does not allow, a missing operator and unbalanced
// parentheses.
TEST(DriveQueryTest, RejectsWhatDriveRejects) {
  for (std::string q : {"", "name = 'unterminated", R"(name = 'bad \n escape')", "size = '3'",
                        "name = true", "trashed = 'yes'", "trashed contains true", "'a' in name",
                        "name 'x'", "(trashed = true", "trashed = true and", "name = 'a' 'b'"}) {
    EXPECT_FALSE(parse_drive_query(q)) << q;
  }
}

// Builds a small drive with a folder, a file whose name holds quotes and a backslash, and a second
// file that is trashed.
TEST(DriveQueryTest, EvaluatesAgainstItems) {
  DriveState d;
  std::string folder = d.add_folder("Work");
  std::string a = d.add_file(R"(Report 'Q1'\final.pdf)", folder, "x", "application/pdf");
  d.find(d.add_file("report old.pdf", folder, "y"))->trashed = true;
  auto matching = [&](const std::string& q) {
    auto parsed = parse_drive_query(q);
    EXPECT_TRUE(parsed) << q;
    std::vector<std::string> out;
    // Items are tested one by one, and the names of the matches are kept in the order items()
    // returns them.
    for (const DriveItem* item : d.items())
      if (query_matches(*parsed, *item, d)) out.push_back(item->name);
    return out;
  };
  // contains ignores case, so 'q1' matches "Q1". trashed = false leaves out the trashed report.
  EXPECT_EQ(matching(R"(name contains '\'q1\'\\' and trashed = false)"),
            std::vector<std::string>{R"(Report 'Q1'\final.pdf)"});
  EXPECT_EQ(matching("'" + folder + "' in parents and trashed = true"),
            std::vector<std::string>{"report old.pdf"});
  // 'root' works as an alias for the root folder and matches only its direct children, so just the
  // folder.
  EXPECT_EQ(matching("'root' in parents"), std::vector<std::string>{"Work"});
  EXPECT_EQ(matching("mimeType = 'application/vnd.google-apps.folder'"),
            std::vector<std::string>{"Work"});
  // or joins the matches of both sides: one file by name, the other by type.
  EXPECT_EQ(matching("name = 'report old.pdf' or mimeType = 'application/pdf'").size(), 2u);
}

// Fields masks select by name, both with parentheses and with a slash. The answer keeps only the
// named keys, in their original order.
TEST(DriveFieldsTest, MasksAnswersAndRefusesUnknownFields) {
  nlohmann::ordered_json page = nlohmann::ordered_json::parse(
      R"({"kind":"drive#fileList","nextPageToken":"t","files":[{"kind":"drive#file","id":"1",)"
      R"("name":"a","mimeType":"m","size":"3","parents":["p"]}]})");
  auto mask = parse_fields("nextPageToken,files(id,size)");
  ASSERT_TRUE(mask);
  auto out = apply_fields(page, *mask, file_list_schema());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->dump(), R"({"nextPageToken":"t","files":[{"id":"1","size":"3"}]})");

  auto slash = parse_fields("files/name");
  ASSERT_TRUE(slash);
  EXPECT_EQ(apply_fields(page, *slash, file_list_schema())->dump(), R"({"files":[{"name":"a"}]})");

  // nmae parses as a mask, but the schema check refuses it and reports its full path, files/nmae.
  auto unknown = parse_fields("files(id,nmae)");
  ASSERT_TRUE(unknown);
  auto refused = apply_fields(page, *unknown, file_list_schema());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "files/nmae");
  // An unclosed parenthesis fails already at parse time.
  EXPECT_FALSE(parse_fields("files(id"));
}

// Size and MD5 come from the stored content. The parent given as "root" is stored as the real root
// id, and children("root") resolves the alias the same way.
TEST(DriveStateTest, ContentGivesSizeAndMd5AndRootIsAnAlias) {
  DriveState d;
  std::string id = d.add_file("a", "root", "hello");
  const DriveItem* item = d.find(id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->md5(), "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(item->parents, std::vector<std::string>{d.root_id()});
  EXPECT_EQ(d.children("root").size(), 1u);
  // used_bytes adds up content lengths, here the 5 bytes of "hello".
  EXPECT_EQ(d.used_bytes(), 5u);
  EXPECT_NE(d.new_id(), d.new_id());
}

}  // namespace
}  // namespace tessavon::testing
