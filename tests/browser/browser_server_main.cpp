// The test server of the browser tests: the Drive and OAuth test server plus
// what a person's browser and Google's consent page do during a sign-in.
//
//   GET  /authorize   consents at once for the next queued account: registers
//                     a code for the request's PKCE challenge and redirects to
//                     the loopback redirect URI with that code, the state and
//                     the requested scope.
//   POST /test/accounts  {"email","name","limit","usage"} queues the account
//                     the next consent signs in.
//   GET  /drive/v3/about answers the account whose token asks.
//   POST /test/drive     seeds the Drive every account sees:
//                        {"sharedDrives":[{"ref","name"}],
//                         "items":[{"ref","name","parent","folder","content","size",
//                                   "mimeType","trashed","sharedWithMe","drive",
//                                   "thumbnail","modifiedTime"}]}
//                        "parent" is "root", an earlier item's ref or a shared
//                        drive's ref (default "root"); "drive" puts an item at
//                        the top of a shared drive; "size" makes that many
//                        bytes of content when "content" is absent;
//                        "contentFile" takes the bytes of a local file (a
//                        picture, which JSON text cannot carry). Answers
//                        {"ids":{ref:id}} for items and shared drives alike.
//   POST /test/drive/change  {"id", "name"?, "parent"?, "trashed"?, "remove"?}:
//                        someone renames, moves, trashes or deletes an item on
//                        the web; the change feed tells it. 404 for an unknown id.
//   GET  /test/drive     the Drive as it stands: {"items":[{"id","name","mimeType",
//                        "parents","trashed","sharedWithMe","size","permissions":
//                        [{"id","type","role"}]}],"sharedDrives":[{"id","name"}]}
//   POST /test/limits    Google's limits for the account of "email":
//                        {"email","uploadCapBytes": N or null,"driveFull": bool,
//                         "usage": text} (each member optional; usage changes
//                        what about answers), or {"downloadQuotaFile": id,
//                        "exceeded": bool} for one file's download quota.
//   POST /test/faults    {"method","path","status","times","reason","message","body","query"}:
//                        the next `times` requests to that path (a regular
//                        expression) answer `status` with Drive's error body
//                        (of that reason and message), or with `body` as given;
//                        with "query", only requests whose query contains it.
//   DELETE /test/faults  drops every fault still queued.
//   GET  /test/faults?method=M&path=P  {"pending": n}: faults of that script
//                        not yet taken by a request.
//   POST /test/uploads/hold  {"afterBytes"}: every resumable chunk PUT from
//                        now on keeps that many bytes, stops reading and waits
//                        for the release (an upload cannot finish meanwhile).
//   GET  /test/uploads/held  {"stalled": n}: chunk PUTs waiting now.
//   POST /test/uploads/release  lets every held PUT go and ends the hold.
//   POST /test/listings/hold  every files.list request for a page after the
//                        first waits for the release (a long listing stays
//                        mid-way while the test looks at the page); with a
//                        body {"query"}, every files.list request whose query
//                        contains it waits instead, its first page too (a
//                        folder entered stays loading).
//   GET  /test/listings/held  {"held": n}: page requests waiting now.
//   POST /test/listings/release  lets them go and ends the hold.
//   GET  /test/release-front  starts (once) Caddy with its own test CA in
//                        front of this server and answers {"base","ca"}: the
//                        https address the updater reaches this server at and
//                        the CA's certificate file.
//   POST /test/release   {"manifest": text, "payload": Base64} sets what
//                        GET /releases/latest.json and GET /releases/app serve.
// The Drive routes include the file changes, thumbnails and media downloads.
//
// Prints its port on the first line of standard output and serves until
// SIGINT or SIGTERM. The OAuth client it accepts is fixed below; the tests
// type the same values into the page.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <expected>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "http_client/request.hpp"
#include "support/caddy.hpp"
#include "support/drive_routes.hpp"
#include "support/drive_state.hpp"
#include "support/files_routes.hpp"
#include "support/limit_routes.hpp"
#include "support/media_routes.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/test_server.hpp"
#include "support/upload_routes.hpp"

namespace {

using tessavon::testing::Call;
using tessavon::testing::DriveItem;
using tessavon::testing::DriveState;
using tessavon::testing::Fault;
using tessavon::testing::OAuthEndpoint;
using tessavon::testing::TestServer;

constexpr const char* kClientId = "browser-test-client.apps.googleusercontent.com";
constexpr const char* kClientSecret = "browser-test-secret";

struct Account {
  std::string email;
  std::string name;
  std::string limit;
  std::string usage;
};

// The update server: one manifest and one download, behind Caddy's TLS.
struct Release {
  std::mutex mutex;
  std::unique_ptr<tessavon::testing::CaddyFront> front;
  std::string manifest = "{}";
  std::string payload;
};

struct Accounts {
  std::mutex mutex;
  std::deque<Account> queued;
  Account consenting;  // the account of the last consent
  bool has_consenting = false;
  std::map<std::string, Account> by_token;
  int codes = 0;
};

std::string bearer(const httplib::Request& request) {
  std::string header = request.get_header_value("Authorization");
  return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
}

void bad_request(httplib::Response& res, const std::string& why) {
  res.status = 400;
  res.set_content(why, "text/plain");
}

// Adds what a test describes to the Drive; answers refs to ids, or the
// reason the description is wrong.
std::expected<nlohmann::json, std::string> seed(DriveState& d, const nlohmann::json& body,
                                                const tessavon::testing::TestServer& server) {
  nlohmann::json ids = nlohmann::json::object();
  auto id_of = [&](const std::string& ref) -> std::string {
    if (ref.empty() || ref == "root") return d.root_id();
    return ids.contains(ref) ? ids[ref].get<std::string>() : ref;
  };
  for (const auto& drive : body.value("sharedDrives", nlohmann::json::array())) {
    const std::string ref = drive.value("ref", "");
    auto& made = d.add_shared_drive(drive.value("name", "Shared drive"), std::nullopt);
    if (!ref.empty()) ids[ref] = made.id;
  }
  for (const auto& spec : body.value("items", nlohmann::json::array())) {
    if (!spec.is_object() || !spec.contains("name")) return std::unexpected("an item needs a name");
    DriveItem item;
    item.name = spec["name"].get<std::string>();
    if (spec.value("folder", false)) {
      item.mime_type = std::string(tessavon::testing::kDriveFolderMime);
    } else if (spec.contains("shortcutTo")) {
      // A shortcut to an item seeded before it (or to an id that is not there).
      item.mime_type = std::string(tessavon::testing::kDriveShortcutMime);
      item.shortcut_target_id = id_of(spec["shortcutTo"].get<std::string>());
      const DriveItem* target = d.find(*item.shortcut_target_id);
      item.shortcut_target_mime =
          target ? target->mime_type : std::string("application/octet-stream");
    } else {
      item.mime_type = spec.value("mimeType", "application/octet-stream");
      if (spec.contains("content")) {
        item.content = spec["content"].get<std::string>();
      } else if (spec.contains("contentFile")) {
        std::ifstream file(spec["contentFile"].get<std::string>(), std::ios::binary);
        if (!file) return std::unexpected("contentFile cannot be read");
        item.content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      } else if (spec.contains("size")) {
        const auto size = spec["size"].get<std::size_t>();
        item.content.reserve(size);
        for (std::size_t i = 0; i < size; ++i)
          item.content.push_back(static_cast<char>('a' + i % 26));
      }
    }
    if (spec.contains("drive")) {
      item.drive_id = id_of(spec["drive"].get<std::string>());
      item.parents = {*item.drive_id};
    }
    if (spec.contains("parent")) item.parents = {id_of(spec["parent"].get<std::string>())};
    if (item.parents.empty() && !spec.value("sharedWithMe", false)) item.parents = {d.root_id()};
    item.trashed = spec.value("trashed", false);
    item.shared_with_me = spec.value("sharedWithMe", false);
    if (spec.contains("modifiedTime")) item.modified_time = spec["modifiedTime"].get<std::string>();
    DriveItem& stored = d.add(std::move(item));
    if (spec.value("thumbnail", false))
      stored.thumbnail_link = tessavon::testing::thumbnail_link(server, stored.id);
    const std::string ref = spec.value("ref", "");
    if (!ref.empty()) ids[ref] = stored.id;
  }
  return nlohmann::json{{"ids", ids}};
}

nlohmann::json drive_snapshot(const DriveState& d) {
  nlohmann::json items = nlohmann::json::array();
  for (const DriveItem* item : d.items()) {
    nlohmann::json permissions = nlohmann::json::array();
    for (const auto& p : item->permissions)
      permissions.push_back({{"id", p.id}, {"type", p.type}, {"role", p.role}});
    items.push_back({{"id", item->id},
                     {"name", item->name},
                     {"mimeType", item->mime_type},
                     {"parents", item->parents},
                     {"trashed", item->trashed},
                     {"sharedWithMe", item->shared_with_me},
                     {"size", item->content.size()},
                     {"permissions", permissions}});
  }
  nlohmann::json drives = nlohmann::json::array();
  for (const auto& drive : d.shared_drives())
    drives.push_back({{"id", drive.id}, {"name", drive.name}});
  return {{"items", items}, {"sharedDrives", drives}};
}

// Holds the later pages of listings, or every listing whose query names a
// text, until the test lets go. A held request waits at most a minute, so a
// test that never releases cannot hang the server's shutdown.
class ListingGate {
 public:
  bool pass(const httplib::Request& request) {
    if (request.path != "/drive/v3/files") return true;
    std::unique_lock lock(mutex_);
    if (!holding_) return true;
    if (query_.empty() ? !request.has_param("pageToken")
                       : request.target.find(query_) == std::string::npos)
      return true;
    ++held_;
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !holding_; });
    --held_;
    return true;
  }
  void hold(std::string query) {
    std::lock_guard lock(mutex_);
    holding_ = true;
    query_ = std::move(query);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::string query_;
  int held_ = 0;
};

}  // namespace

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server's threads start, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TestServer server;
  tessavon::testing::UploadRoutes uploads(server);
  tessavon::testing::install_files_routes(server);
  tessavon::testing::MediaRoutes media(server);
  OAuthEndpoint oauth(server, "/token");
  oauth.set_client(kClientId, kClientSecret);
  auto accounts = std::make_shared<Accounts>();

  tessavon::testing::ServerLimits limits(server, [accounts](const std::string& token) {
    std::lock_guard lock(accounts->mutex);
    auto it = accounts->by_token.find(token);
    return it == accounts->by_token.end() ? token : it->second.email;
  });
  limits.follow_sessions(uploads);
  server.route("POST", "/test/limits", [accounts, &limits](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object()) return bad_request(res, "a JSON object is expected");
    if (body.contains("downloadQuotaFile")) {
      limits.set_download_quota(body["downloadQuotaFile"].get<std::string>(),
                                body.value("exceeded", true));
      res.status = 204;
      return;
    }
    if (!body.contains("email")) return bad_request(res, "an email is expected");
    const std::string email = body["email"].get<std::string>();
    if (body.contains("uploadCapBytes")) {
      const auto& cap = body["uploadCapBytes"];
      limits.set_upload_cap(email,
                            cap.is_null() ? std::nullopt : std::optional(cap.get<std::uint64_t>()));
    }
    if (body.contains("driveFull")) limits.set_drive_full(email, body["driveFull"].get<bool>());
    if (body.contains("usage")) {
      std::lock_guard lock(accounts->mutex);
      for (auto& [token, account] : accounts->by_token)
        if (account.email == email) account.usage = body["usage"].get<std::string>();
    }
    res.status = 204;
  });

  server.route("POST", "/test/accounts", [accounts](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.contains("email")) {
      res.status = 400;
      return;
    }
    Account a{body.value("email", ""), body.value("name", ""), body.value("limit", ""),
              body.value("usage", "")};
    std::lock_guard lock(accounts->mutex);
    accounts->queued.push_back(std::move(a));
    res.status = 204;
  });

  server.route("GET", "/authorize", [accounts, &oauth](Call& call, httplib::Response& res) {
    const auto& q = call.request;
    std::string redirect = q.get_param_value("redirect_uri");
    std::string code;
    {
      std::lock_guard lock(accounts->mutex);
      if (accounts->queued.empty() || redirect.rfind("http://127.0.0.1:", 0) != 0) {
        res.status = 400;
        res.set_content("no account queued for consent", "text/plain");
        return;
      }
      accounts->consenting = accounts->queued.front();
      accounts->queued.pop_front();
      accounts->has_consenting = true;
      code = "code-" + std::to_string(++accounts->codes);
    }
    oauth.accept_code_for_challenge(code, q.get_param_value("code_challenge"), redirect);
    std::string target = redirect + "?code=" + code +
                         "&state=" + tessavon::http::form_urlencode(q.get_param_value("state")) +
                         "&scope=" + tessavon::http::form_urlencode(q.get_param_value("scope"));
    res.set_redirect(target, 302);
  });

  server.route("GET", "/drive/v3/about", [accounts](Call& call, httplib::Response& res) {
    std::string token = bearer(call.request);
    Account a;
    {
      std::lock_guard lock(accounts->mutex);
      auto it = accounts->by_token.find(token);
      if (it == accounts->by_token.end()) {
        // A token first seen here is the one the last consent led to.
        if (!accounts->has_consenting) {
          res.status = 404;
          return;
        }
        it = accounts->by_token.emplace(token, accounts->consenting).first;
      }
      a = it->second;
    }
    nlohmann::json j;
    j["kind"] = "drive#about";
    j["user"] = {{"kind", "drive#user"}, {"displayName", a.name}, {"emailAddress", a.email}};
    if (!a.limit.empty()) j["storageQuota"] = {{"limit", a.limit}, {"usage", a.usage}};
    res.status = 200;
    res.set_content(j.dump(), "application/json");
  });

  server.route("POST", "/test/drive", [](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object()) return bad_request(res, "the body must be a JSON object");
    std::expected<nlohmann::json, std::string> made;
    try {
      made = call.server.with_drive([&](DriveState& d) { return seed(d, body, call.server); });
    } catch (const nlohmann::json::exception& e) {
      return bad_request(res, e.what());
    }
    if (!made) return bad_request(res, made.error());
    res.status = 200;
    res.set_content(made->dump(), "application/json");
  });

  // An edit made on Drive by someone else (on the web): new bytes, a new
  // revision, and an entry in the change feed. Body {id, content}.
  server.route("POST", "/test/drive/edit", [](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.contains("id") || !body.contains("content") ||
        !body["id"].is_string() || !body["content"].is_string())
      return bad_request(res, "the body must be {id, content}");
    const bool found = call.server.with_drive([&](DriveState& d) {
      DriveItem* item = d.change_item(body["id"].get<std::string>());
      if (!item) return false;
      item->content = body["content"].get<std::string>();
      ++item->revisions;
      return true;
    });
    res.status = found ? 204 : 404;
  });

  server.route("POST", "/test/drive/change", [](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
      return bad_request(res, "the body must be {id, name?, parent?, trashed?, remove?}");
    const auto text = [&](const char* key) -> std::optional<std::string> {
      if (!body.contains(key) || !body[key].is_string()) return std::nullopt;
      return body[key].get<std::string>();
    };
    const std::string id = body["id"].get<std::string>();
    const bool found = call.server.with_drive([&](DriveState& d) {
      if (body.value("remove", false)) return d.remove(id) > 0;
      DriveItem* item = d.change_item(id);
      if (!item) return false;
      if (auto name = text("name")) item->name = *name;
      if (auto parent = text("parent")) item->parents = {*parent == "root" ? d.root_id() : *parent};
      if (body.contains("trashed") && body["trashed"].is_boolean())
        item->trashed = body["trashed"].get<bool>();
      item->modified_time = d.next_time();
      return true;
    });
    res.status = found ? 204 : 404;
  });

  server.route("GET", "/test/drive", [](Call& call, httplib::Response& res) {
    const auto snapshot = call.server.with_drive([](DriveState& d) { return drive_snapshot(d); });
    res.status = 200;
    res.set_content(snapshot.dump(), "application/json");
  });

  server.route("POST", "/test/faults", [](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.contains("path")) return bad_request(res, "path is required");
    const int status = body.value("status", 500);
    const int times = body.value("times", 1);
    const std::string text = body.contains("body") && body["body"].is_string()
                                 ? body["body"].get<std::string>()
                                 : tessavon::testing::drive_error_body(
                                       status, body.value("message", "Injected by the test"),
                                       body.value("reason", "backendError"));
    // With "stallAfter", the answer sends that many bytes of its body and then
    // sends nothing more until the server stops: a download a test can look
    // at and pause however fast the machine is.
    const Fault fault = body.contains("stallAfter") && body["stallAfter"].is_number_unsigned()
                            ? Fault::stall_after(body["stallAfter"].get<std::size_t>())
                            : Fault::respond(status, text, {{"Content-Type", "application/json"}});
    std::vector<Fault> faults(static_cast<std::size_t>(std::max(times, 1)), fault);
    call.server.script(body.value("method", "GET"), body["path"].get<std::string>(), faults,
                       body.value("query", std::string()));
    res.status = 204;
  });

  server.route("GET", "/test/faults", [](Call& call, httplib::Response& res) {
    const auto& params = call.request.params;
    const auto method = params.find("method");
    const auto path = params.find("path");
    if (method == params.end() || path == params.end())
      return bad_request(res, "method and path are required");
    const nlohmann::json pending{
        {"pending", call.server.pending_faults(method->second, path->second)}};
    res.status = 200;
    res.set_content(pending.dump(), "application/json");
  });

  server.route("DELETE", "/test/faults", [](Call& call, httplib::Response& res) {
    call.server.clear_faults();
    res.status = 204;
  });

  // Holds uploads mid-way: every chunk PUT keeps `afterBytes` and then waits
  // until the test lets go, so a test can look at, pause or cancel a running
  // upload however fast the machine is.
  server.route("POST", "/test/uploads/hold", [uploads](Call& call, httplib::Response& res) mutable {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body["afterBytes"].is_number_unsigned())
      return bad_request(res, "afterBytes must be a count of bytes");
    uploads.hold_chunks_after(body["afterBytes"].get<std::uint64_t>());
    res.status = 204;
  });
  server.route("GET", "/test/uploads/held", [uploads](Call&, httplib::Response& res) {
    res.status = 200;
    res.set_content(nlohmann::json{{"stalled", uploads.stalled_count()}}.dump(),
                    "application/json");
  });
  server.route("POST", "/test/uploads/release", [uploads](Call&, httplib::Response& res) mutable {
    uploads.release();
    res.status = 204;
  });

  auto listings = std::make_shared<ListingGate>();
  server.add_guard(
      [listings](Call& call, httplib::Response&) { return listings->pass(call.request); });
  server.route("POST", "/test/listings/hold", [listings](Call& call, httplib::Response& res) {
    const auto body = nlohmann::json::parse(call.body.empty() ? "{}" : call.body, nullptr, false);
    if (!body.is_object()) {
      res.status = 400;
      return;
    }
    listings->hold(body.value("query", std::string()));
    res.status = 204;
  });
  server.route("GET", "/test/listings/held", [listings](Call&, httplib::Response& res) {
    res.status = 200;
    res.set_content(nlohmann::json{{"held", listings->held()}}.dump(), "application/json");
  });
  server.route("POST", "/test/listings/release", [listings](Call&, httplib::Response& res) {
    listings->release();
    res.status = 204;
  });

  auto release = std::make_shared<Release>();
  server.route("GET", "/test/release-front", [release](Call& call, httplib::Response& res) {
    std::lock_guard lock(release->mutex);
    try {
      if (!release->front)
        release->front =
            std::make_unique<tessavon::testing::CaddyFront>(call.server.port(), /*http3=*/false);
    } catch (const std::exception& e) {
      res.status = 503;
      res.set_content(e.what(), "text/plain");
      return;
    }
    nlohmann::json j = {{"base", release->front->base_url()},
                        {"ca", release->front->root_ca().string()}};
    res.status = 200;
    res.set_content(j.dump(), "application/json");
  });
  server.route("POST", "/test/release", [release](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body["manifest"].is_string() || !body["payload"].is_string())
      return bad_request(res, "manifest and payload must be texts");
    auto payload = tessavon::base64_decode(body["payload"].get<std::string>());
    if (!payload) return bad_request(res, "payload must be Base64");
    std::lock_guard lock(release->mutex);
    release->manifest = body["manifest"].get<std::string>();
    release->payload = std::move(*payload);
    res.status = 204;
  });
  server.route("GET", "/releases/latest\\.json", [release](Call&, httplib::Response& res) {
    std::lock_guard lock(release->mutex);
    res.status = 200;
    res.set_content(release->manifest, "application/json");
  });
  server.route("GET", "/releases/app", [release](Call&, httplib::Response& res) {
    std::lock_guard lock(release->mutex);
    res.status = 200;
    res.set_content(release->payload, "application/octet-stream");
  });

  std::printf("%d\n", server.port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
