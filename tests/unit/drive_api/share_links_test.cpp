/*
 * Tests create_share_link against a fake Drive server held by DriveFixture. Each call posts an
 * "anyone" permission to the item's permissions path and then reads the item's metadata. The tests
 * check both requests byte for byte, the permission stored in the fake DriveState, and the
 * ShareLink built from the answer. When the answer has no usable webViewLink, the URL is built
 * from the answered id and from whether the item is a folder. A failure in either step ends the
 * call, and an invalid id sends nothing.
 */
#include "drive_api/share_links.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drive_fixture.hpp"
#include "support/drive_routes.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;
using testing::DriveState;
using testing::Fault;

// Builds the permissions endpoint for an id with no escaping, to compare against the request
// targets.
std::string permissions_path(const std::string& id) {
  return "/drive/v3/files/" + id + "/permissions";
}

TEST(CreateShareLinkTest, RoleMappingAndTheExactPermissionRequest) {
  // Each pair is the role asked for and the role the request must carry: a capital letter, a
  // leading space, another role or an empty text all become reader.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"writer", "writer"}, {"reader", "reader"}, {"Writer", "reader"},
      {"owner", "reader"},  {"", "reader"},       {" writer", "reader"},
  };
  // One fixture and one file serve every case, so permissions pile up on the item and the checks
  // below read only the last one.
  DriveFixture f;
  std::string id =
      f.server.with_drive([](DriveState& d) { return d.add_file("a.txt", "root", "x"); });
  for (const auto& [asked, sent] : cases) {
    // Clearing the log per case makes indices 0 and 1 this call's permission POST and metadata
    // GET.
    f.server.clear_requests();
    auto link = create_share_link(f.drive, id, asked);
    ASSERT_TRUE(link) << asked << ": " << link.error().debug_string();
    auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, permissions_path(id) + "?supportsAllDrives=true");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The body is compared as exact text, so the key order (role, then type) and the lack of
    // spaces are part of what is checked.
    EXPECT_EQ(requests[0].body, R"({"role":")" + sent + R"(","type":"anyone"})") << asked;
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(
        requests[1].target,
        "/drive/v3/files/" + id + "?fields=id,name,mimeType,webViewLink&supportsAllDrives=true");
    // The fake server's state shows the permission was stored with the mapped role, not only sent.
    f.server.with_drive([&](DriveState& d) {
      const auto& perms = d.find(id)->permissions;
      ASSERT_FALSE(perms.empty());
      EXPECT_EQ(perms.back().type, "anyone");
      EXPECT_EQ(perms.back().role, sent);
    });
  }
}

TEST(CreateShareLinkTest, DrivesWebLinkOrTheFallback) {
  DriveFixture f;
  struct Case {
    std::string name;
    bool folder;
    std::optional<std::string> web_link;  // as stored on the server
    std::string expected;                 // {id} replaced by the item id
  };
  // A nullopt web_link keeps the server's default link, which is the drivesdk view link for files
  // and the plain folders link for folders. An empty text removes it and gives the usp=sharing
  // fallback, and so does a blank made of a space, a tab and an ideographic space. A real link
  // comes back untouched, trailing space included.
  const std::vector<Case> cases = {
      {"file with link", false, std::nullopt,
       "https://drive.google.com/file/d/{id}/view?usp=drivesdk"},
      {"folder with link", true, std::nullopt, "https://drive.google.com/drive/folders/{id}"},
      {"file without link", false, "", "https://drive.google.com/file/d/{id}/view?usp=sharing"},
      {"folder without link", true, "", "https://drive.google.com/drive/folders/{id}?usp=sharing"},
      {"blank link", false, " \t\u3000", "https://drive.google.com/file/d/{id}/view?usp=sharing"},
      {"trailing space kept", false, "https://x.example/v ", "https://x.example/v "},
  };
  for (const auto& c : cases) {
    std::string id = f.server.with_drive([&](DriveState& d) {
      std::string new_id = c.folder ? d.add_folder(c.name) : d.add_file(c.name, "root", "");
      if (c.web_link) {
        // An empty text stands for "Drive sends no webViewLink".
        d.find(new_id)->web_view_link = c.web_link->empty() ? std::nullopt : c.web_link;
      }
      return new_id;
    });
    auto link = create_share_link(f.drive, id, "reader");
    ASSERT_TRUE(link) << c.name << ": " << link.error().debug_string();
    std::string expected = c.expected;
    // Only the first "{id}" is replaced, and 4 is its length: with id "abc", ".../folders/{id}"
    // becomes ".../folders/abc".
    if (auto at = expected.find("{id}"); at != std::string::npos) expected.replace(at, 4, id);
    EXPECT_EQ(*link, (ShareLink{id, c.name, expected})) << c.name;
  }
}

TEST(CreateShareLinkTest, FallbackUsesTheIdOfTheAnswer) {
  DriveFixture f;
  std::string id = f.server.with_drive([](DriveState& d) { return d.add_folder("Shared"); });
  // The scripted answer gives another id and a null webViewLink, so the fallback URL takes the
  // answered id while fileId stays the requested one.
  f.server.script(
      "GET", "/drive/v3/files/" + id,
      Fault::respond(200, R"({"id":"other","name":"Shared","mimeType":)"
                          R"("application/vnd.google-apps.folder","webViewLink":null})"));
  auto link = create_share_link(f.drive, id, "writer");
  ASSERT_TRUE(link) << link.error().debug_string();
  EXPECT_EQ(link->fileId, id);
  EXPECT_EQ(link->url, "https://drive.google.com/drive/folders/other?usp=sharing");
  // The JSON form has the keys fileId, name and url, in that order.
  EXPECT_EQ(
      json::write_json(*link),
      R"({"fileId":")" + id +
          R"(","name":"Shared","url":"https://drive.google.com/drive/folders/other?usp=sharing"})");
}

TEST(CreateShareLinkTest, FailuresEndTheCall) {
  DriveFixture f;
  // An unknown item: the permission fails and nothing is read.
  auto missing = create_share_link(f.drive, "nothere", "reader");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::DriveApi);
  EXPECT_EQ(missing.error().status(), 404);
  EXPECT_EQ(missing.error().text(), "File not found: nothere.");
  // Only the POST went out: its 404 ends the call before the metadata read.
  EXPECT_EQ(f.server.requests().size(), 1u);

  // An invalid id: nothing is sent.
  for (std::string bad : std::vector<std::string>{"a.b", "", std::string(129, 'x')}) {
    auto r = create_share_link(f.drive, bad, "reader");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "ID Google Drive không hợp lệ: " + bad);
  }
  // The count is still the one request from the unknown item, so no invalid id reached the server.
  EXPECT_EQ(f.server.requests().size(), 1u);

  // A metadata answer without name: decode error; the permission stays.
  std::string id = f.server.with_drive([](DriveState& d) { return d.add_file("k", "root", ""); });
  // The answer lacks name, so decoding fails after the permission was granted, and the permission
  // is not withdrawn.
  f.server.script("GET", "/drive/v3/files/" + id, Fault::respond(200, R"({"id":"k"})"));
  auto broken = create_share_link(f.drive, id, "reader");
  ASSERT_FALSE(broken);
  ASSERT_TRUE(broken.error().http_error());
  EXPECT_EQ(broken.error().http_error()->kind, HttpErrorKind::Decode);
  f.server.with_drive(
      [&](DriveState& d) { EXPECT_EQ(d.find(id)->permissions.back().type, "anyone"); });
}

TEST(CreateShareLinkTest, RootIdIsSentUnchanged) {
  DriveFixture f;
  // "root" counts as a valid id and goes into the path as is.
  auto link = create_share_link(f.drive, "root", "reader");
  ASSERT_TRUE(link) << link.error().debug_string();
  EXPECT_EQ(link->fileId, "root");
  EXPECT_EQ(f.server.requests().at(0).target, permissions_path("root") + "?supportsAllDrives=true");
}

}  // namespace
}  // namespace tessavon
