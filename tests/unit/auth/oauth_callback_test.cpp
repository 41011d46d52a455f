/*
 * Tests the pure pieces of the OAuth sign-in: the shortened client-id preview, random tokens and
 * the PKCE challenge, and the authorization URL. It also follows the path a callback request
 * takes, from raw text to target, to decoded query, to a verdict. judge_callback_request combines
 * these and chooses whether to reply and keep waiting, close and keep waiting, accept a code, or
 * fail the sign-in. The reply pages are checked byte for byte, Content-Length included.
 */
#include "auth/oauth_callback.hpp"

#include <gtest/gtest.h>

#include "auth/auth_status.hpp"
#include "auth/oauth_login.hpp"
#include "auth/oauth_pages.hpp"
#include "auth/pkce.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace oauth_callback_test {

// 32 characters, the length that make_random_token(24) yields.
constexpr std::string_view kState = "S7ateValue_0123456789abcdefghijk";

// A minimal HTTP/1.1 GET head for the given target.
std::string request_for(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\n";
}

// Ids of 18 bytes or fewer come back whole. From 19 bytes on, the first 10 and the last 8 are kept
// around "...", so for 1234567890X12345678 only the X is dropped.
TEST(ClientIdPreviewTest, CutsFromNineteenBytes) {
  EXPECT_EQ(client_id_preview(""), "");
  EXPECT_EQ(client_id_preview("123456789012345678"), "123456789012345678");      // 18 bytes
  EXPECT_EQ(client_id_preview("1234567890X12345678"), "1234567890...12345678");  // 19 bytes
  EXPECT_EQ(client_id_preview("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent"
                              ".com"),
            "1234567890...tent.com");
}

TEST(ClientIdPreviewTest, NeverCutsInsideACharacter) {
  // "é" is two bytes; byte 10 and the start of the last 8 fall inside one.
  const std::string id = "123456789é-middle-part-1234567é";
  const std::string preview = client_id_preview(id);
  // The first 10 bytes would end on the first byte of é, so the head keeps 9 bytes; the tail
  // 234567é is exactly 8 bytes.
  EXPECT_EQ(preview, "123456789...234567é");
}

// 64 and 32 are four thirds of 48 and 24, the length of unpadded URL-safe base64 over that many
// bytes, and each character is checked against that alphabet.
TEST(PkceTest, TokensAreUrlSafeAndOfTheDocumentedLengths) {
  auto verifier = make_random_token(48);
  auto state = make_random_token(24);
  ASSERT_TRUE(verifier && state);
  EXPECT_EQ(verifier->size(), 64u);
  EXPECT_EQ(state->size(), 32u);
  for (char c : *verifier + *state)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  // A second verifier differs, which shows the bytes are not fixed.
  EXPECT_NE(*verifier, *make_random_token(48));
}

TEST(PkceTest, ChallengeIsTheS256Transform) {
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // A generated pair must satisfy the same transform; 43 characters is unpadded base64 of a
  // 32-byte SHA-256 digest.
  auto values = make_pkce_values();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->challenge.size(), 43u);
  EXPECT_EQ(values->challenge, pkce_challenge(values->verifier));
}

// Pairs come in a fixed order: client_id, redirect_uri, response_type, scope, access_type, prompt,
// code_challenge, code_challenge_method, state. Colons and slashes are percent-encoded and the
// spaces between the three scopes become +, while - _ . stay as they are.
TEST(AuthorizationUrlTest, PairsInOrderFormEncoded) {
  auto url = authorization_url("https://accounts.google.com/o/oauth2/v2/auth",
                               {"123-abc.apps.googleusercontent.com",
                                "http://127.0.0.1:49152/callback", "E9Melhoa2Ow-cM_x", "st_a-te"});
  ASSERT_TRUE(url) << url.error().debug_string();
  EXPECT_EQ(*url,
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=123-abc.apps.googleusercontent."
            "com&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152%2Fcallback&response_type=code&scope="
            "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive+https%3A%2F%2Fwww.googleapis.com%2F"
            "auth%2Fuserinfo.email+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.profile&"
            "access_type=offline&prompt=consent&code_challenge=E9Melhoa2Ow-cM_x&"
            "code_challenge_method=S256&state=st_a-te");
}

// A base URL that already has a query gets the pairs after &, not after a second ?.
TEST(AuthorizationUrlTest, KeepsAnExistingQueryAndRefusesNonWebAddresses) {
  auto url = authorization_url("https://auth.example.test/authorize?hd=example.com",
                               {"id", "r", "c", "s"});
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("https://auth.example.test/authorize?hd=example.com&client_id=id&", 0), 0u)
      << *url;

  // Text that is not a URL, a file: URL and the empty string are all refused with an Auth error
  // whose text starts with a fixed prefix.
  for (std::string_view bad : {"not a url", "file:///etc/passwd", ""}) {
    auto refused = authorization_url(bad, {"id", "r", "c", "s"});
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().is(AppError::Kind::Auth));
    EXPECT_EQ(refused.error().text().rfind("URL OAuth không hợp lệ: ", 0), 0u)
        << refused.error().text();
  }
}

// The target is the second item of the first line, and tabs, U+3000 and U+00A0 all separate items.
// An empty first line, no line at all, or a line with one item gives /, and a first line with no
// CRLF is still read.
TEST(CallbackTargetTest, SecondItemOfTheFirstLine) {
  EXPECT_EQ(callback_request_target("GET /callback?x=1 HTTP/1.1\r\nHost: a\r\n\r\n"),
            "/callback?x=1");
  EXPECT_EQ(callback_request_target("GET\t\t/a  HTTP/1.1"), "/a");
  EXPECT_EQ(callback_request_target("GET\xE3\x80\x80/ideographic\xC2\xA0rest"), "/ideographic");
  EXPECT_EQ(callback_request_target(""), "/");
  EXPECT_EQ(callback_request_target("\r\nGET /x HTTP/1.1\r\n"), "/");
  EXPECT_EQ(callback_request_target("GET"), "/");
  EXPECT_EQ(callback_request_target("GET /incomplete-line-without-end"),
            "/incomplete-line-without-end");
  // Invalid UTF-8 is replaced, not refused.
  EXPECT_EQ(callback_request_target("GET /\xFF HTTP/1.1"), "/\xEF\xBF\xBD");
}

// Empty pairs are skipped and the later state wins. %2F and %2b decode, + becomes a space, and a
// key without = gives an empty value. A bad escape such as %ZZ stays literal while the valid
// escapes before it decode.
TEST(CallbackQueryTest, FormDecodingLastValueWins) {
  CallbackParams p =
      read_callback_query("state=a&&state=b&code=4%2F0A%2b+x&error&scope=%E1%BA%A0%ZZ&other=1");
  EXPECT_EQ(p.state, "b");
  EXPECT_EQ(p.code, "4/0A+ x");
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.scope, "\xE1\xBA\xA0%ZZ");
  EXPECT_EQ(read_callback_query("cod%65=x").code, "x");  // keys are decoded too
  // Key matching is case-sensitive, so Code is not code.
  EXPECT_EQ(read_callback_query("Code=x").code, std::nullopt);
  // Bytes that are not valid UTF-8 after decoding are replaced with U+FFFD.
  EXPECT_EQ(read_callback_query("error=%FF").error, "\xEF\xBF\xBD");
}

// One row: the request text and the expected verdict kind, reply bytes, accepted code and error
// text.
struct JudgeCase {
  std::string name;
  std::string request;
  CallbackVerdict::Kind kind;
  std::string reply;
  std::string code;
  std::string error;
};

// The state is checked first: without the run's state every request, error or not, is a stray with
// a 404. With it, an error fails the sign-in even when empty, and a code is accepted on any path
// unless a scope is given without a drive scope; drive.file counts as one. With the right state
// and nothing else, the connection is closed without a reply. When state appears twice, only the
// last one counts.
TEST(JudgeCallbackTest, Decisions) {
  const std::string s(kState);
  const std::vector<JudgeCase> cases = {
      {"favicon", request_for("/favicon.ico"), CallbackVerdict::Kind::ReplyAndWait,
       not_found_reply(), "", ""},
      {"favicon with a query is a stray too", request_for("/favicon.ico?x=1"),
       CallbackVerdict::Kind::ReplyAndWait, not_found_reply(), "", ""},
      {"the root is a stray", request_for("/"), CallbackVerdict::Kind::ReplyAndWait,
       not_found_reply(), "", ""},
      {"robots.txt is a stray", request_for("/robots.txt"), CallbackVerdict::Kind::ReplyAndWait,
       not_found_reply(), "", ""},
      {"code with the drive scope",
       request_for("/callback?state=" + s +
                   "&code=C1&scope=https%3A"
                   "%2F%2Fwww.googleapis.com%2Fauth%2Fdrive"),
       CallbackVerdict::Kind::Accept, "", "C1", ""},
      {"code without a scope, any path", request_for("/?code=C2&state=" + s),
       CallbackVerdict::Kind::Accept, "", "C2", ""},
      {"per-file drive scope counts",
       request_for("/x?code=C3&state=" + s + "&scope=https://www.googleapis.com/auth/drive.file"),
       CallbackVerdict::Kind::Accept, "", "C3", ""},
      {"state twice, the last compared", request_for("/callback?state=" + s + "&state=x&code=C"),
       CallbackVerdict::Kind::ReplyAndWait, not_found_reply(), "", ""},
      {"state twice, the last right", request_for("/callback?state=x&state=" + s + "&code=C4"),
       CallbackVerdict::Kind::Accept, "", "C4", ""},
      {"scope without drive",
       request_for("/callback?state=" + s +
                   "&code=C&scope=email+profile+"
                   "https://www.googleapis.com/auth/userinfo.email"),
       CallbackVerdict::Kind::Fail, missing_permission_reply(), "",
       std::string(kMissingDrivePermissionText)},
      {"error with the state", request_for("/callback?error=access_denied&state=" + s),
       CallbackVerdict::Kind::Fail, refusal_reply("access_denied"), "",
       "Google OAuth trả về lỗi: access_denied"},
      {"error without the state is a stray", request_for("/callback?error=access_denied"),
       CallbackVerdict::Kind::ReplyAndWait, not_found_reply(), "", ""},
      {"error with a wrong state is a stray",
       request_for("/callback?error=access_denied&state=wrong"),
       CallbackVerdict::Kind::ReplyAndWait, not_found_reply(), "", ""},
      {"empty error", request_for("/callback?error=&state=" + s), CallbackVerdict::Kind::Fail,
       refusal_reply(""), "", "Google OAuth trả về lỗi: "},
      {"missing state", request_for("/callback?code=C"), CallbackVerdict::Kind::ReplyAndWait,
       not_found_reply(), "", ""},
      {"wrong state", request_for("/callback?state=wrong&code=C"),
       CallbackVerdict::Kind::ReplyAndWait, not_found_reply(), "", ""},
      {"request line holding only a method", "GET\r\n\r\n", CallbackVerdict::Kind::ReplyAndWait,
       not_found_reply(), "", ""},
      {"right state, nothing else", request_for("/callback?state=" + s),
       CallbackVerdict::Kind::CloseAndWait, "", "", ""},
      {"target that is no URL", request_for(":99999/x"), CallbackVerdict::Kind::ReplyAndWait,
       not_found_reply(), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // kState is passed as the expected state for every row.
    CallbackVerdict v = judge_callback_request(c.request, kState);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.reply, c.reply);
    EXPECT_EQ(v.code, c.code);
    // Only Fail carries an error, always of kind Auth; the other kinds must leave it empty.
    if (c.kind == CallbackVerdict::Kind::Fail) {
      ASSERT_TRUE(v.error);
      EXPECT_TRUE(v.error->is(AppError::Kind::Auth));
      EXPECT_EQ(v.error->text(), c.error);
    } else {
      EXPECT_FALSE(v.error);
    }
  }
}

// The 404 has an empty body and no Content-Type. The HTML pages declare utf-8, and Content-Length
// counts bytes, so each non-ASCII character adds more than one. Every reply sends Connection:
// close.
TEST(OAuthPagesTest, RepliesByteForByte) {
  EXPECT_EQ(not_found_reply(),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

  const std::string success =
      "<!doctype html><meta charset='utf-8'><title>Tessavon — Đăng nhập thành công</title>"
      "<body style='font-family:system-ui;background:#0f172a;color:#f8fafc;display:grid;"
      "place-items:center;height:100vh;margin:0'><div style='background:#1e293b;padding:32px "
      "40px;border-radius:18px;border:1px solid #334155;max-width:460px;text-align:center'>"
      "<h2 style='color:#38bdf8;margin-top:0'>Đăng nhập thành công!</h2><p style='color:#cbd5e1;"
      "line-height:1.5'>Tài khoản Google Drive đã được kết nối với <strong>Tessavon</strong>. "
      "Bạn có thể đóng tab trình duyệt này và quay lại ứng dụng.</p></div></body>";
  EXPECT_EQ(success_reply(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(success.size()) + "\r\nConnection: close\r\n\r\n" + success);

  const std::string missing =
      "<!doctype html><meta charset='utf-8'><title>Tessavon — Thiếu quyền Google Drive</title>"
      "<body style='font-family:system-ui;background:#0f172a;color:#f8fafc;display:grid;"
      "place-items:center;height:100vh;margin:0'><div style='background:#1e293b;padding:32px "
      "40px;border-radius:18px;border:1px solid #ef4444;max-width:480px;text-align:center'>"
      "<h2 style='color:#f87171;margin-top:0'>Thiếu quyền Google Drive</h2><p style='color:"
      "#cbd5e1;line-height:1.5'>Bạn chưa tích chọn ô cấp quyền truy cập Google Drive trên màn "
      "hình xác nhận của Google. Vui lòng quay lại <strong>Tessavon</strong>, bấm <strong>Đăng "
      "nhập với Google</strong> lại và tích chọn ô quyền Google Drive.</p></div></body>";
  EXPECT_EQ(missing_permission_reply(),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(missing.size()) + "\r\nConnection: close\r\n\r\n" + missing);
}

TEST(OAuthPagesTest, RefusalShowsTheErrorAsText) {
  const std::string page =
      "<!doctype html><meta charset='utf-8'><title>Tessavon OAuth</title><body style='font-"
      "family:system-ui;background:#0f172a;color:#f8fafc;display:grid;place-items:center;"
      "height:100vh;margin:0'><div style='background:#1e293b;padding:32px;border-radius:16px;"
      "max-width:460px;text-align:center'><h2>Đăng nhập bị từ chối</h2><p>&lt;script&gt;"
      "alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;</p></div></body>";
  // The error text goes into the page escaped: < > & ' and " become &lt; &gt; &amp; &#39; and
  // &quot;, so it shows as text.
  EXPECT_EQ(refusal_reply("<script>alert('x')</script> & \"q\""),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
}

}  // namespace oauth_callback_test
}  // namespace tessavon
