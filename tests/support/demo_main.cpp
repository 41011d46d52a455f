// The test server dressed for a first look at the product: a few folders and
// files on its Drive, ranged downloads and an upload endpoint as Drive
// serves them, and one signed-in account whose tokens are written into the
// given data folder the way the application stores them (the Secret Service
// when one answers, else the private fallback file), with the demo's own
// OAuth client stored as the user's client, so the program starts signed in. Prints the server's
// port on the first line of standard output and serves until SIGINT or SIGTERM.
//
//   tessavon-demo-server --data-dir DIR
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/token_store.hpp"
#include "platform/secret_service_store.hpp"
#include "store/db.hpp"
#include "support/media_routes.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/test_server.hpp"
#include "support/upload_routes.hpp"

namespace {

constexpr const char* kAccount = "demo@tessavon.test";
constexpr const char* kAccess = "demo-access";
constexpr const char* kRefresh = "demo-refresh";
constexpr const char* kClientId = "demo-client.apps.tessavon.test";
constexpr const char* kClientSecret = "demo-secret";

void seed(tessavon::testing::DriveState& d) {
  // Drive names the same account the tokens were stored for: the program
  // shows it and keeps one account, not a second one of the server's own.
  d.account.email_address = kAccount;
  d.account.display_name = "Người dùng demo";
  // No picture to fetch (the test server's address for one leads nowhere):
  // the window shows the name's first letter, as for an account without one.
  d.account.photo_link = std::nullopt;
  const auto photos = d.add_folder("Ảnh gia đình");
  const auto work = d.add_folder("Công việc");
  const auto reports = d.add_folder("Báo cáo 2026", work);
  d.add_folder("Dự án chung");
  d.add_file("Kế hoạch quý 1.txt", work, "Mục tiêu: truyền tải nhanh hơn.\n", "text/plain");
  d.add_file("Bảng số liệu.csv", reports, "tháng,dung lượng\n1,120\n2,240\n", "text/csv");
  d.add_file("biển.jpg", photos, std::string(48 * 1024, '\x7f'), "image/jpeg");
  d.add_file("núi.png", photos, std::string(96 * 1024, '\x3c'), "image/png");
  d.add_file("README.md", "root", "# Thư mục demo\n", "text/markdown");
  d.add_file("video-demo.mp4", "root", std::string(3 * 1024 * 1024, '\x01'), "video/mp4");
}

int sign_in(const std::filesystem::path& data_dir) {
  auto db = tessavon::open_db(data_dir);
  if (!db) {
    std::fprintf(stderr, "demo: cannot open the database in %s\n", data_dir.c_str());
    return 1;
  }
  if (!tessavon::store_oauth_config(*db, tessavon::OAuthConfig{kClientId, kClientSecret})) {
    std::fprintf(stderr, "demo: cannot store the demo's OAuth client\n");
    return 1;
  }
  tessavon::TokenStoreOptions options;
  options.credentials = std::make_shared<tessavon::SecretServiceStore>();
  auto store = tessavon::open_token_store(data_dir, *db, nullptr, options);
  tessavon::StoredTokens tokens{kAccess, kRefresh,
                                static_cast<std::int64_t>(std::time(nullptr)) + 3600, "Bearer"};
  const std::optional<std::string> account = kAccount;
  if (!tessavon::write_stored_tokens(*options.credentials, tessavon::entry_user_name(account),
                                     tessavon::entry_fallback_path(store, account), tokens)) {
    std::fprintf(stderr, "demo: cannot store the tokens\n");
    return 1;
  }
  auto registry = tessavon::load_accounts_registry(*db);
  registry.active_email = account;
  registry.accounts = {tessavon::AccountSummary{kAccount, "Người dùng demo", std::nullopt}};
  if (!tessavon::save_accounts_registry(*db, registry)) {
    std::fprintf(stderr, "demo: cannot save the accounts\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--data-dir") {
    std::fprintf(stderr, "usage: tessavon-demo-server --data-dir DIR\n");
    return 2;
  }
  std::error_code ec;
  const auto data_dir = std::filesystem::absolute(argv[2], ec);
  std::filesystem::create_directories(data_dir, ec);
  std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all, ec);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server's threads start, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tessavon::testing::TestServer server;
  tessavon::testing::UploadRoutes uploads(server);
  tessavon::testing::MediaRoutes media(server);
  tessavon::testing::OAuthEndpoint oauth(server);
  oauth.set_client(kClientId, kClientSecret);
  oauth.accept_access_token(kAccess);
  oauth.accept_refresh_token(kRefresh);
  server.with_drive([](tessavon::testing::DriveState& d) { seed(d); });
  if (int failed = sign_in(data_dir)) return failed;

  std::printf("%d\n", server.port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
