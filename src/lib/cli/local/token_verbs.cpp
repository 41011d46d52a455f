/*
 * Runs the token verbs directly on the data folder's token file. run_token resolves and prepares
 * that folder, opens the file, then hands off by action to create, list or revoke. Each prints
 * JSON with --json and Vietnamese text otherwise.
 */
#include "lib/cli/local/token_verbs.hpp"
#include "lib/cli/cli_output.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/engine_link.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/setup_app.hpp"
#include "lib/web/access_tokens.hpp"

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;

std::string scope_text(AccessScope scope) {
  return scope == AccessScope::Read ? "chỉ xem" : "điều khiển";
}

std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Name, scope word and creation time, in this order, since ordered_json keeps insertion order.
ojson token_json(const AccessToken& t) {
  return ojson{{"name", t.name}, {"scope", access_scope_word(t.scope)}, {"createdAt", t.createdAt}};
}

// An empty --name passes nullopt, leaving the name to the file; --read-only gives a Read token and
// anything else a Control token. A refusal from the file is reported as a usage error.
int create(AccessTokenFile& file, const CliRequest& r) {
  auto issued = file.create(r.name.empty() ? std::nullopt : std::optional(r.name),
                            r.read_only ? AccessScope::Read : AccessScope::Control, now_millis());
  if (!issued) return fail(kExitUsage, issued.error().message());
  if (r.global.json) {
    ojson out = token_json(issued->record);
    // The secret goes only into create's output; token_json, which list also uses, never carries
    // it.
    out["token"] = issued->secret;
    print_line(dump_json(out));
    return kExitOk;
  }
  print_line(fmt::format("Đã tạo mã truy cập \"{}\" (quyền: {}).", issued->record.name,
                         scope_text(issued->record.scope)));
  print_line("Mã chỉ hiện một lần này; hãy lưu lại ngay. Tessavon chỉ giữ mã băm của nó.");
  // Alone on the last line, so `tail -n1` takes it.
  print_line(issued->secret);
  return kExitOk;
}

int list(AccessTokenFile& file, const CliRequest& r) {
  auto tokens = file.list();
  if (!tokens) return fail(kExitError, tokens.error().message());
  if (r.global.json) {
    ojson out = ojson::array();
    for (const auto& t : *tokens) out.push_back(token_json(t));
    print_line(dump_json(out));
    return kExitOk;
  }
  if (tokens->empty()) {
    print_line("Chưa có mã truy cập nào (tạo bằng: tessavon token create).");
    return kExitOk;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : *tokens)
    rows.push_back({t.name, scope_text(t.scope), local_time_text(t.createdAt)});
  std::fputs(aligned_table({"TÊN", "QUYỀN", "TẠO LÚC"}, rows).c_str(), stdout);
  return kExitOk;
}

int revoke(AccessTokenFile& file, const CliRequest& r) {
  const std::string& name = r.items.front();
  auto removed = file.revoke(name);
  if (!removed) return fail(kExitError, removed.error().message());
  // The call can succeed yet remove nothing: false means no token had that name, which exits with
  // kExitNotFound rather than a general error.
  if (!*removed) return fail(kExitNotFound, fmt::format("không có mã truy cập tên \"{}\"", name));
  if (r.global.json)
    print_line(dump_json(ojson{{"revoked", name}}));
  else
    print_line(fmt::format("Đã thu hồi mã truy cập \"{}\".", name));
  return kExitOk;
}

}  // namespace

int run_token(const CliRequest& r) {
  auto data_dir = data_dir_of(r.global);
  if (!data_dir) return fail(kExitError, data_dir.error());
  // The folder is prepared before the token file is opened; a failure in either step exits with
  // kExitError and its message.
  if (auto made = prepare_data_dir(*data_dir); !made) return fail(kExitError, made.error());
  AccessTokenFile file(*data_dir);
  if (r.action == "create") return create(file, r);
  if (r.action == "list") return list(file, r);
  // Any action other than create or list falls through to revoke.
  return revoke(file, r);
}

}  // namespace tessavon::cli
