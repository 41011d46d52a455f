/*
 * Tests for turning the page's JSON arguments into shell requests and for the command-line parsers
 * of the window and the bridge. Dialog options and window themes parse into optional values, so
 * any argument of the wrong type rejects the whole request. Dropped URIs are filtered down to
 * local paths. Both parsers return a result whose error() holds the message, with an inner value
 * that is empty when --help was asked.
 */
#include "lib/facilities/shell_requests.hpp"

#include <gtest/gtest.h>

#include "lib/command_line.hpp"

namespace tessavon {
namespace {

using nlohmann::json;

// The first block sets every option. The loop shows that missing or null options, null fields and
// an empty defaultPath all fall back to the defaults, and that whole arguments of null are
// accepted as well.
TEST(DialogRequestTest, OptionsAndTheirDefaults) {
  auto full = dialog_request_from_args(json::parse(
      R"({"options": {"directory": true, "multiple": true, "title": "Chọn", "defaultPath": "/srv"}})"));
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->directory);
  EXPECT_TRUE(full->multiple);
  EXPECT_EQ(full->title, "Chọn");
  EXPECT_EQ(full->default_path, "/srv");
  for (auto text : {R"({})", R"({"options": null})", R"({"options": {}})",
                    R"({"options": {"directory": null, "defaultPath": ""}})", R"(null)"}) {
    auto plain = dialog_request_from_args(json::parse(text));
    ASSERT_TRUE(plain) << text;
    EXPECT_FALSE(plain->directory) << text;
    EXPECT_FALSE(plain->multiple) << text;
    EXPECT_EQ(plain->title, "") << text;
    EXPECT_FALSE(plain->default_path) << text;
  }
  // A value of the wrong type fails the whole request instead of being ignored.
  for (auto text : {R"({"options": 3})", R"({"options": {"multiple": "yes"}})",
                    R"({"options": {"title": 1}})", R"({"options": {"defaultPath": []}})"})
    EXPECT_FALSE(dialog_request_from_args(json::parse(text))) << text;
}

// An empty path list answers null like a cancel. In single mode the answer is the first path
// alone, so {"/a", "/b c"} gives "/a", while multiple mode returns the whole list.
TEST(DialogRequestTest, AnswersAreNullOnePathOrAList) {
  DialogRequest single, multiple;
  multiple.multiple = true;
  const std::vector<std::string> two{"/a", "/b c"};
  EXPECT_EQ(dialog_answer_json(single, std::nullopt), nullptr);
  EXPECT_EQ(dialog_answer_json(single, std::vector<std::string>{}), nullptr);
  EXPECT_EQ(dialog_answer_json(single, two), "/a");
  EXPECT_EQ(dialog_answer_json(multiple, two).dump(), R"(["/a","/b c"])");
  EXPECT_EQ(dialog_answer_json(multiple, std::nullopt), nullptr);
}

TEST(DroppedUrisTest, OnlyLocalFilesBecomePaths) {
  // Percent escapes are decoded, so "%20" becomes a space and "%C3%A1" becomes "á". The scheme is
  // matched without regard to case. An empty host or localhost stays; another host, a relative
  // form or another scheme is dropped.
  const std::vector<std::string> uris{"file:///home/u/a%20b.txt",
                                      "file://localhost/tmp/x",
                                      "FILE:///tmp/%C3%A1nh.png",
                                      "https://example.com/f",
                                      "file://server/share/f",
                                      "file:relative",
                                      "mailto:a@b.c"};
  EXPECT_EQ(local_paths_from_uris(uris),
            (std::vector<std::string>{"/home/u/a b.txt", "/tmp/x", "/tmp/ánh.png"}));
}

TEST(WindowThemeTest, LightDarkOrTheSystem) {
  // Only the lowercase words map to a theme. A missing or null value means the system theme, and
  // any other string or type gives no value.
  EXPECT_EQ(window_theme_from_args(json::parse(R"({"value": "light"})")), WindowTheme::Light);
  EXPECT_EQ(window_theme_from_args(json::parse(R"({"value": "dark"})")), WindowTheme::Dark);
  EXPECT_EQ(window_theme_from_args(json::parse(R"({"value": null})")), WindowTheme::System);
  EXPECT_EQ(window_theme_from_args(json::parse(R"({})")), WindowTheme::System);
  EXPECT_FALSE(window_theme_from_args(json::parse(R"({"value": "Dark"})")));
  EXPECT_FALSE(window_theme_from_args(json::parse(R"({"value": 1})")));
}

TEST(CommandLineTest, TestOptionsHelpAndMistakes) {
  // Puts a program name in front as argv[0]. The char pointers point into args, which outlives the
  // call.
  auto parse = [](std::vector<std::string> args) {
    args.insert(args.begin(), "tessavon");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
  };
  auto all = parse({"--data-dir", "rel/data", "--drive-api-base", "http://127.0.0.1:1/drive/v3",
                    "--upload-base", "http://127.0.0.1:1/upload/drive/v3", "--oauth-token-url",
                    "http://127.0.0.1:1/token", "--oauth-auth-url", "http://127.0.0.1:1/auth"});
  ASSERT_TRUE(all && *all);
  const SetupOptions& o = **all;
  // A relative --data-dir is made absolute but still ends with the path as given.
  EXPECT_TRUE(o.data_dir.is_absolute());
  EXPECT_TRUE(o.data_dir.string().ends_with("rel/data"));
  EXPECT_EQ(o.drive_api_base, "http://127.0.0.1:1/drive/v3");
  EXPECT_EQ(o.upload_base, "http://127.0.0.1:1/upload/drive/v3");
  EXPECT_EQ(o.oauth_token_url, "http://127.0.0.1:1/token");
  EXPECT_EQ(o.oauth_auth_url, "http://127.0.0.1:1/auth");
  auto none = parse({});
  ASSERT_TRUE(none && *none);
  // With no options the data folder stays empty, and --help yields a success whose inner value is
  // empty.
  EXPECT_TRUE((*none)->data_dir.empty());
  auto help = parse({"--help"});
  ASSERT_TRUE(help);
  EXPECT_FALSE(*help);
  EXPECT_EQ(parse({"--verbose", "1"}).error(), "unknown option --verbose");
  EXPECT_EQ(parse({"--data-dir"}).error(), "--data-dir needs a value");
  // An empty value counts as missing, just like a flag at the end of the line.
  EXPECT_EQ(parse({"--upload-base", ""}).error(), "--upload-base needs a value");
  EXPECT_NE(usage_text("tessavon").find("--oauth-auth-url URL"), std::string::npos);
}

TEST(CommandLineTest, TheBridgeTakesAnUpdateServerOnlyWithItsKeyAndExecutable) {
  auto parse = [](std::vector<std::string> args) {
    args.insert(args.begin(), "tessavon-bridge");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_bridge_command_line(static_cast<int>(argv.size()), argv.data());
  };
  // The bridge accepts the shared setup options and the update options together.
  auto full = parse({"--data-dir", "d", "--update-endpoint", "https://localhost:1/latest.json",
                     "--update-pubkey", "a2V5", "--update-executable", "/tmp/app",
                     "--update-version", "0.2.1", "--update-ca-file", "/tmp/ca.pem"});
  ASSERT_TRUE(full && *full) << (full ? "" : full.error());
  EXPECT_TRUE((*full)->setup.data_dir.is_absolute());
  const BridgeUpdateOptions& u = (*full)->update;
  EXPECT_EQ(u.endpoint, "https://localhost:1/latest.json");
  EXPECT_EQ(u.pubkey, "a2V5");
  EXPECT_EQ(u.executable, "/tmp/app");
  EXPECT_EQ(u.version, "0.2.1");
  EXPECT_EQ(u.ca_file, "/tmp/ca.pem");

  auto plain = parse({"--upload-base", "http://127.0.0.1:1/u"});
  ASSERT_TRUE(plain && *plain);
  // Without --update-endpoint the update section is left empty, while the setup options still
  // parse.
  EXPECT_TRUE((*plain)->update.endpoint.empty());
  EXPECT_EQ((*plain)->setup.upload_base, "http://127.0.0.1:1/u");

  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--update-endpoint", "https://x/l.json", "--update-pubkey", "a2V5"},
       "--update-endpoint needs --update-pubkey and --update-executable"},
      {{"--update-endpoint", "https://x/l.json", "--update-executable", "/tmp/app"},
       "--update-endpoint needs --update-pubkey and --update-executable"},
      {{"--update-pubkey", "a2V5"}, "the update options need --update-endpoint"},
      {{"--update-ca-file", "/tmp/ca.pem"}, "the update options need --update-endpoint"},
      {{"--update-version"}, "--update-version needs a value"},
  };
  for (const auto& c : refused) {
    auto parsed = parse(c.args);
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
  // The window takes none of them.
  std::vector<std::string> window_args = {"tessavon", "--update-pubkey", "a2V5"};
  std::vector<char*> argv;
  for (auto& a : window_args) argv.push_back(a.data());
  // The window's parser knows none of the update options and rejects the first one it meets.
  EXPECT_EQ(parse_command_line(3, argv.data()).error(), "unknown option --update-pubkey");
  EXPECT_NE(bridge_usage_text().find("--update-endpoint URL"), std::string::npos);
}

}  // namespace
}  // namespace tessavon
