/*
 * Tests the root-certificate helpers: split_pem_certificates cutting text into BEGIN/END blocks,
 * load_extra_root_certificates choosing a bundle from SSL_CERT_FILE or CURL_CA_BUNDLE through an
 * injected lookup, UTF-8 validation, and write_trusted_roots joining the system bundle with extra
 * roots in a private file. Blocks that only look like certificates serve the splitting and
 * selection checks; checks that need decodable certificates take real ones from the system bundle
 * and skip without it. The pool tests show a bad extra block or an unwritable data_dir failing
 * build_http_clients with a Builder error.
 */
#include "http_client/root_certificates.hpp"

#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "http_client/pool.hpp"
#include "support/temp_dir.hpp"

namespace tessavon::http {
namespace {

using testing::TempDir;

// Not decodable certificates, only PEM-shaped blocks with LF line endings, which is the form the
// splitter returns.
const std::string kBlockA =
    "-----BEGIN CERTIFICATE-----\nAAAA\nBBBB\n-----END CERTIFICATE-----\n";
const std::string kBlockB = "-----BEGIN CERTIFICATE-----\nCCCC\n-----END CERTIFICATE-----\n";

// Tests never read the process environment: a name missing from the map answers nullopt, i.e.
// unset.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Real certificates, for the checks that decode them.
std::vector<std::string> system_certificates(std::size_t n) {
  std::ifstream in("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto all = split_pem_certificates(text);
  // At most the first n blocks; fewer if the bundle is short, none if it is missing, since an
  // unopened stream reads as empty text.
  if (all.size() > n) all.resize(n);
  return all;
}

TEST(SplitPemTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // The expected blocks show CRLF turned into LF, text outside BEGIN..END dropped, an unterminated
  // block dropped, and an open block discarded when a second BEGIN arrives.
  const std::vector<Case> cases = {
      {"two blocks with CRLF and text between",
       "intro\r\n-----BEGIN CERTIFICATE-----\r\nAAAA\r\nBBBB\r\n-----END CERTIFICATE-----\r\n"
       "between the blocks\r\n-----BEGIN CERTIFICATE-----\r\nCCCC\r\n"
       "-----END CERTIFICATE-----\r\ntrailer",
       {kBlockA, kBlockB}},
      {"last line without newline", kBlockA + "-----BEGIN CERTIFICATE-----\nCCCC\n-----END CERTIFICATE-----",
       {kBlockA, kBlockB}},
      {"BEGIN without END is dropped, earlier blocks stay",
       kBlockA + "-----BEGIN CERTIFICATE-----\nDDDD\n", {kBlockA}},
      {"END without BEGIN is skipped", "-----END CERTIFICATE-----\n" + kBlockB, {kBlockB}},
      {"BEGIN inside an open block starts it again",
       "-----BEGIN CERTIFICATE-----\nXXXX\n" + kBlockB, {kBlockB}},
      {"markers anywhere in a line count, the whole line is kept",
       "# -----BEGIN CERTIFICATE----- x\nAAAA\ny -----END CERTIFICATE-----\n",
       {"# -----BEGIN CERTIFICATE----- x\nAAAA\ny -----END CERTIFICATE-----\n"}},
      {"a lone CR not before LF stays in the line",
       "-----BEGIN CERTIFICATE-----\nAA\rAA\n-----END CERTIFICATE-----\n",
       {"-----BEGIN CERTIFICATE-----\nAA\rAA\n-----END CERTIFICATE-----\n"}},
      {"no blocks", "nothing here\n", {}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_pem_certificates(c.text), c.expected) << c.name;
  }
}

TEST(ExtraRootsTest, ChoiceOfVariable) {
  TempDir dir;
  const auto bundle = dir / "bundle.pem";
  write_file(bundle, kBlockA + "text\r\n" + kBlockB);
  const auto other = dir / "other.pem";
  write_file(other, kBlockB);
  // A path that is not valid UTF-8 makes the lookup move on to CURL_CA_BUNDLE, whereas a missing
  // or empty SSL_CERT_FILE stops the search with no roots.
  const std::string not_utf8 = std::string("/tmp/\xff\xfe");

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"neither set", {}, {}},
      {"SSL_CERT_FILE wins", {{"SSL_CERT_FILE", other}, {"CURL_CA_BUNDLE", bundle}}, {kBlockB}},
      {"CURL_CA_BUNDLE when SSL_CERT_FILE is unset", {{"CURL_CA_BUNDLE", bundle}},
       {kBlockA, kBlockB}},
      {"CURL_CA_BUNDLE when SSL_CERT_FILE is not UTF-8",
       {{"SSL_CERT_FILE", not_utf8}, {"CURL_CA_BUNDLE", other}}, {kBlockB}},
      {"missing SSL_CERT_FILE does not fall through",
       {{"SSL_CERT_FILE", (dir / "missing.pem").string()}, {"CURL_CA_BUNDLE", bundle}}, {}},
      {"empty SSL_CERT_FILE does not fall through",
       {{"SSL_CERT_FILE", ""}, {"CURL_CA_BUNDLE", bundle}}, {}},
      {"a folder is not readable", {{"SSL_CERT_FILE", dir.path().string()}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_extra_root_certificates(env_of(c.env)), c.expected) << c.name;
  }
}

TEST(ExtraRootsTest, FileThatIsNotUtf8GivesNothing) {
  TempDir dir;
  const auto bundle = dir / "latin1.pem";
  // The whole file is rejected although a well-formed block comes before the bad byte.
  write_file(bundle, kBlockA + "caf\xe9\n");
  EXPECT_TRUE(load_extra_root_certificates(env_of({{"SSL_CERT_FILE", bundle}})).empty());
}

TEST(Utf8Test, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("Tiếng Việt \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));          // cut short
}

// kBlockA is PEM-shaped but not decodable and second in the list, so the first cause names
// "certificate 2", counting from 1, and no trusted-roots file is left behind.
TEST(ExtraRootsTest, BadBlockFailsThePoolBuild) {
  auto good = system_certificates(1);
  if (good.empty()) GTEST_SKIP() << "no system CA bundle";
  TempDir dir;
  PoolOptions options;
  options.data_dir = dir.path();

  auto pool = build_http_clients({good[0], kBlockA}, options);
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error().kind, HttpErrorKind::Builder);
  ASSERT_FALSE(pool.error().causes.empty());
  EXPECT_NE(pool.error().causes[0].find("certificate 2"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "trusted-roots.pem"));
}

TEST(ExtraRootsTest, TrustedRootsFileIsPrivateAndHoldsSystemAndExtraRoots) {
  auto extra = system_certificates(2);
  if (extra.size() < 2) GTEST_SKIP() << "no system CA bundle";
  TempDir dir;
  const auto system_bundle = dir / "system.pem";
  // No final newline, so the expected text shows one added between the system bundle and the first
  // extra root.
  write_file(system_bundle, "system roots");  // no final newline

  auto path = write_trusted_roots(dir.path(), system_bundle, extra);
  ASSERT_TRUE(path.has_value()) << path.error().message;
  EXPECT_EQ(*path, dir / "trusted-roots.pem");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(*path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "system roots\n" + extra[0] + extra[1]);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(ExtraRootsTest, UnwritableFolderFailsThePoolBuild) {
  auto extra = system_certificates(1);
  if (extra.empty()) GTEST_SKIP() << "no system CA bundle";
  TempDir dir;
  PoolOptions options;
  // The folder does not exist; with a non-empty extra list the pool has to write trusted-roots.pem
  // there, so the build fails with a Builder error.
  options.data_dir = dir / "missing";
  auto pool = build_http_clients(extra, options);
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error().kind, HttpErrorKind::Builder);
}

}  // namespace
}  // namespace tessavon::http
