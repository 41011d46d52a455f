/*
 * Tests the asset table of Brotli-compressed files: path lookup with the root mapped to the index
 * page, the Content-Security-Policy built for each asset, SHA-256 script hashes, extraction of
 * inline scripts from HTML, MIME types by extension, detection of digest-named files, and ETags.
 * The fixture table pairs three assets with one table-wide script hash. In the test, only the HTML
 * asset, which also carries its own hash, gets a script-src.
 */
#include "lib/app/assets.hpp"

#include <gtest/gtest.h>

#include "lib/app/app_config.hpp"

namespace tessavon {
namespace {

const std::string kJs = brotli_compress("console.log(1)", true);
const std::string kHtml = brotli_compress("<html></html>", true);
const std::string kCss = brotli_compress("body{}", true);
// Each entry's fourth field equals the length of its uncompressed text ("console.log(1)" is 14
// bytes, "<html></html>" 13, "body{}" 6), and the fifth field is the asset's own script hash,
// empty for the script and the stylesheet.
const Asset kAssets[] = {
    {"/app.js", "text/javascript", kJs, 14, ""},
    {"/index.html", "text/html", kHtml, 13, "'sha256-page'"},
    {"/style.css", "text/css", kCss, 6, ""},
};
const std::string_view kHashes[] = {"'sha256-bundle'"};
const AssetTable kTable{kAssets, kHashes};

TEST(AssetTableTest, FindsExactPathsAndTheIndexForTheRoot) {
  EXPECT_EQ(kTable.find("/app.js"), &kAssets[0]);
  EXPECT_EQ(kTable.find("/"), &kAssets[1]);
  EXPECT_EQ(kTable.find(""), &kAssets[1]);
  // Lookup is exact: no case folding, no leading slash added, and no removal of dot segments,
  // doubled slashes or a trailing slash.
  for (auto path : {"/missing.js", "app.js", "/APP.JS", "/../app.js", "//app.js", "/app.js/"})
    EXPECT_EQ(kTable.find(path), nullptr) << path;
}

TEST(AssetTableTest, PagesGetScriptHashesOtherAssetsThePlainPolicy) {
  const std::string base(app_config().content_security_policy);
  const std::string hardened =
      base + "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  // The page gets the base policy, then the four hardening directives, then a script-src of
  // 'self', the table's hashes and finally the page's own hash; assets with an empty own hash get
  // no script-src at all.
  EXPECT_EQ(content_security_policy_for(base, kTable, kAssets[1]),
            hardened + "; script-src 'self' 'sha256-bundle' 'sha256-page'");
  EXPECT_EQ(content_security_policy_for(base, kTable, kAssets[0]), hardened);
  EXPECT_EQ(content_security_policy_for(base, kTable, kAssets[2]), hardened);
  // asset_bytes returns the decompressed text, not the stored Brotli bytes.
  EXPECT_EQ(asset_bytes(kAssets[1]), "<html></html>");
}

TEST(AssetTableTest, BuiltInPolicyHasItsFourDirectivesInOrder) {
  const std::string_view p = app_config().content_security_policy;
  EXPECT_TRUE(
      p.starts_with("default-src 'self'; img-src 'self' data: blob: "
                    "https://*.googleusercontent.com; style-src 'self' 'unsafe-inline'; "
                    "connect-src ipc: http://ipc.localhost https://"));
  EXPECT_EQ(p.find("script-src"), std::string_view::npos);
  // Three semicolons mean exactly four directives, and none of them is script-src, so a served
  // page's only script-src is the one added per page above.
  EXPECT_EQ(std::count(p.begin(), p.end(), ';'), 3);
}

TEST(AssetTableTest, ScriptHashIsBase64OfSha256) {
  // SHA-256 of the empty text and of "abc" (FIPS 180-2 test vector).
  EXPECT_EQ(csp_script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetTableTest, InlineScriptsAreThoseWithoutSource) {
  // Tag names match in any case, and a script with a src attribute is skipped whether the value is
  // quoted or bare and whether it follows a space or a tab. Inner text is kept byte for byte,
  // newlines included.
  const auto scripts = inline_scripts(
      "<head><script>one()</script><SCRIPT type=\"module\" src=\"/a.js\"></SCRIPT>"
      "<script type=\"module\">\n two() \n</script><script\tsrc=/b.js></script></head>");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "one()");
  EXPECT_EQ(scripts[1], "\n two() \n");
}

TEST(AssetTableTest, MimeTypesByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/index-B25UAjvO.js"), "text/javascript");
  // The extension matches regardless of case, so ".CSS" still gives text/css.
  EXPECT_EQ(mime_type_for("/assets/x.CSS"), "text/css");
  EXPECT_EQ(mime_type_for("/logo.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("/fonts/a.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/LICENSE"), "application/octet-stream");
  // A dot in a directory name is no extension, and a name without an extension falls back to
  // octet-stream like an unknown one.
  EXPECT_EQ(mime_type_for("/a.d/file"), "application/octet-stream");
}

TEST(AssetTableTest, OnlyABuildsDigestNamedFilesAreContentNamed) {
  struct Case {
    const char* path;
    bool named;
  };
  // Every true case sits directly in /assets/, with a non-empty stem, a hyphen, eight characters
  // and an extension. The false cases each lack one of these or contain '!'.
  const Case cases[] = {
      {"/assets/index-B2xk_9aQ.js", true},
      {"/assets/index-Dq-3fZ1x.css", true},
      {"/assets/lucide.icons-AbCdEf12.js", true},
      {"/assets/font-Ab12Cd34.woff2", true},
      {"/index.html", false},
      {"/assets/index.js", false},
      {"/assets/index-short.js", false},
      {"/assets/index-B2xk_9aQ", false},
      {"/assets/index-B2xk_9a!.js", false},
      {"/other/index-B2xk_9aQ.js", false},
      {"/assets/sub/index-B2xk_9aQ.js", false},
      {"/assets/-B2xk_9aQ.js", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_content_named(c.path), c.named) << c.path;
}

TEST(AssetTableTest, AnEtagIsAQuotedDigestOfTheBytes) {
  const std::string tag = etag_of("abc");
  // SHA-256("abc") begins ba7816bf8f01cfea414140de5dae2223.
  EXPECT_EQ(tag, R"("ba7816bf8f01cfea414140de5dae2223")");
  // Changing one byte of input gives a different tag, so the tag follows the content rather than
  // the name.
  EXPECT_NE(etag_of("abd"), tag);
}

}  // namespace
}  // namespace tessavon
