#include "lib/cli/cli_options.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <sstream>

#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

namespace {

constexpr const char* kTaskVerbs[][2] = {
    {"pause", "Tạm dừng tác vụ"},
    {"resume", "Tiếp tục tác vụ đã tạm dừng"},
    {"cancel", "Hủy tác vụ"},
    {"retry", "Thử lại tác vụ lỗi"},
    {"remove", "Xóa tác vụ khỏi hàng đợi"},
};

// The usage line of the deepest verb that was given.
std::string usage_line(CLI::App& app) {
  CLI::App* deepest = &app;
  std::string name = "tessavon";
  for (;;) {
    auto chosen = deepest->get_subcommands();
    if (chosen.empty()) break;
    deepest = chosen.front();
    name += " " + deepest->get_name();
  }
  auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(deepest->get_formatter());
  if (!formatter) return "Usage: " + name + "\n";
  std::string usage = formatter->make_usage(deepest, name);
  // The formatter starts it on a line of its own.
  while (!usage.empty() && usage.front() == '\n') usage.erase(usage.begin());
  return usage;
}

}  // namespace

std::vector<std::string> engine_arguments(const GlobalOptions& o) {
  std::vector<std::string> out;
  auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    out.emplace_back(name);
    out.push_back(value);
  };
  add("--data-dir", o.data_dir.string());
  add("--drive-api-base", o.drive_api_base);
  add("--upload-base", o.upload_base);
  add("--oauth-token-url", o.oauth_token_url);
  add("--oauth-auth-url", o.oauth_auth_url);
  return out;
}

ParseResult parse_cli(int argc, const char* const* argv) {
  CLI::App app(
      "Tessavon: truyền tải tệp giữa máy tính và Google Drive.\n"
      "Không có lệnh con: mở cửa sổ.",
      "tessavon");
  app.footer(std::string(kExitCodesHelp));
  // An option of the whole program may also follow the verb.
  app.fallthrough();
  app.require_subcommand(0, 1);

  CliRequest r;
  std::string data_dir;
  app.add_option("--data-dir", data_dir, "Thư mục dữ liệu (mặc định của người dùng)");
  app.add_flag("--json", r.global.json, "In bản ghi JSON đúng như dịch vụ trả về");
  app.add_flag("--ndjson", r.global.ndjson, "Mỗi bản ghi một dòng JSON (list, watch, wait)");
  app.add_flag("--no-start", r.global.no_start,
               "Không tự khởi động dịch vụ chạy nền; thoát với mã 6");
  bool version = false;
  app.add_flag("--version", version, "In phiên bản");
  const char* test_group = "Tùy chọn kiểm thử";
  app.add_option("--drive-api-base", r.global.drive_api_base)->group(test_group);
  app.add_option("--upload-base", r.global.upload_base)->group(test_group);
  app.add_option("--oauth-token-url", r.global.oauth_token_url)->group(test_group);
  app.add_option("--oauth-auth-url", r.global.oauth_auth_url)->group(test_group);

  app.add_subcommand("status", "Trạng thái của dịch vụ, tài khoản và hàng đợi");

  auto* upload = app.add_subcommand("upload", "Đưa tệp hoặc thư mục vào hàng đợi tải lên");
  upload->add_option("PATH", r.items, "Tệp hoặc thư mục")->required();
  upload->add_option("--to", r.to, "ID thư mục Drive đích (mặc định: My Drive)");
  upload->add_option("--account", r.account, "Tải lên bằng tài khoản này (chuyển sang nó)");

  auto* download = app.add_subcommand("download", "Tải về từ ID hoặc liên kết Drive");
  download->add_option("ID_OR_LINK", r.items, "ID hoặc liên kết Drive")->required();
  download->add_option("--to", r.to, "Thư mục đích trên máy (mặc định: Tải về)");

  auto* list = app.add_subcommand("list", "Liệt kê các tác vụ");
  list->add_option("--status", r.status,
                   "Chỉ tác vụ có trạng thái này (queued, running, paused, completed, "
                   "failed, cancelled, skipped, hashing)");

  auto* show = app.add_subcommand("show", "Chi tiết một tác vụ");
  show->add_option("TASK_ID", r.items)->required()->expected(1);

  for (const auto& [name, text] : kTaskVerbs) {
    auto* verb = app.add_subcommand(name, text);
    auto* ids = verb->add_option("TASK_ID", r.items, "ID tác vụ");
    auto* all = verb->add_flag("--all", r.all, "Mọi tác vụ");
    ids->excludes(all);
  }

  auto* wait = app.add_subcommand("wait", "Chờ các tác vụ kết thúc");
  wait->add_option("TASK_ID", r.items, "ID tác vụ")->required();
  wait->add_option("--timeout", r.timeout_seconds, "Số giây chờ tối đa")
      ->check(CLI::PositiveNumber);

  auto* watch = app.add_subcommand("watch", "Theo dõi tiến độ (mọi tác vụ hoặc các ID đã cho)");
  watch->add_option("TASK_ID", r.items, "ID tác vụ");

  auto* ls = app.add_subcommand("ls", "Liệt kê một thư mục trên Drive");
  ls->add_option("FOLDER_ID", r.items, "ID thư mục (mặc định: My Drive)")->expected(0, 1);

  auto* sync = app.add_subcommand(
      "sync", "Đồng bộ một thư mục trên máy lên Drive (một lần), hoặc quản lý các cặp đồng bộ");
  sync->require_subcommand(0, 1);
  sync->add_option("LOCAL_DIR", r.items, "Thư mục trên máy (đồng bộ một lần)")->expected(0, 1);
  sync->add_option("--to", r.to, "ID thư mục Drive đích");
  auto* sync_add = sync->add_subcommand("add", "Thêm một cặp đồng bộ được ghi nhớ");
  sync_add->add_option("LOCAL_DIR", r.items, "Thư mục trên máy")->required()->expected(1);
  sync_add->add_option("--to", r.to, "ID thư mục Drive đích")->required();
  sync_add->add_flag("--keep-in-sync", r.keep_in_sync,
                     "Theo dõi thư mục và thay đổi trên Drive khi dịch vụ chạy");
  sync->add_subcommand("list", "Liệt kê các cặp đồng bộ và lần chạy cuối");
  auto* sync_run = sync->add_subcommand("run", "Chạy một cặp đồng bộ ngay");
  sync_run->add_option("PAIR_ID", r.items, "ID cặp đồng bộ")->required()->expected(1);
  auto* sync_pause = sync->add_subcommand("pause", "Tạm dừng một cặp đồng bộ");
  sync_pause->add_option("PAIR_ID", r.items, "ID cặp đồng bộ")->required()->expected(1);
  sync_pause->add_flag("--resume", r.resume, "Cho cặp chạy lại");
  auto* sync_remove = sync->add_subcommand("remove", "Quên một cặp đồng bộ (không xóa tệp nào)");
  sync_remove->add_option("PAIR_ID", r.items, "ID cặp đồng bộ")->required()->expected(1);

  auto* changes = app.add_subcommand("changes", "Những gì đã đổi trên Drive từ một mã");
  changes->add_option("--since", r.since, "Mã lần trước đưa ra (không có: bắt đầu từ bây giờ)");

  auto* settings = app.add_subcommand("settings", "Xem hoặc đổi cài đặt");
  settings->require_subcommand(0, 1);
  settings->add_subcommand("get", "In các cài đặt");
  auto* set = settings->add_subcommand("set", "Đổi cài đặt");
  set->add_option("KEY=VALUE", r.items)->required();

  auto* accounts = app.add_subcommand("accounts", "Tài khoản Google");
  accounts->require_subcommand(0, 1);
  accounts->add_subcommand("list", "Liệt kê tài khoản");
  auto* to_account = accounts->add_subcommand("switch", "Chuyển sang tài khoản khác");
  to_account->add_option("EMAIL", r.items)->required()->expected(1);
  auto* sign_in = accounts->add_subcommand("sign-in", "Đăng nhập một tài khoản Google");
  sign_in->add_flag("--no-browser", r.no_browser,
                    "Không mở trình duyệt: in địa chỉ đăng nhập và chờ trả lời");
  auto* sign_out = accounts->add_subcommand("sign-out",
                                            "Đăng xuất (tài khoản đang dùng nếu "
                                            "không nêu)");
  sign_out->add_option("EMAIL", r.items)->expected(0, 1);

  auto* token = app.add_subcommand("token", "Mã truy cập giao diện web qua HTTP");
  token->require_subcommand(1, 1);
  auto* create = token->add_subcommand("create", "Tạo một mã mới và in nó (một lần duy nhất)");
  create->add_option("--name", r.name, "Tên của mã (mặc định: token-N)");
  create->add_flag("--read-only", r.read_only, "Chỉ xem: danh sách, trạng thái và sự kiện");
  token->add_subcommand("list", "Liệt kê các mã (không in mã)");
  auto* revoke = token->add_subcommand("revoke", "Thu hồi một mã theo tên");
  revoke->add_option("NAME", r.items)->required()->expected(1);

  app.add_subcommand("stop", "Dừng dịch vụ chạy nền");
  auto* daemon = app.add_subcommand("daemon", "Chạy bộ máy truyền tải không có cửa sổ");
  // Everything after `daemon` is the engine's own to read (--listen and the
  // other listener options among it), in the order given: passed up to the
  // global options, an option only the engine knows was refused.
  daemon->allow_extras();
  daemon->fallthrough(false);

  ParseResult result;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.exit_code = kExitOk;
    result.out = app.help();
    return result;
  } catch (const CLI::CallForAllHelp&) {
    result.exit_code = kExitOk;
    result.out = app.help("", CLI::AppFormatMode::All);
    return result;
  } catch (const CLI::ParseError& e) {
    result.exit_code = kExitUsage;
    result.err = "tessavon: " + std::string(e.what()) + "\n" + usage_line(app);
    return result;
  }
  if (version) {
    result.exit_code = kExitOk;
    result.out = "--version";
    return result;
  }
  if (!data_dir.empty()) {
    std::error_code ec;
    r.global.data_dir = std::filesystem::absolute(data_dir, ec);
    if (ec) {
      result.exit_code = kExitUsage;
      result.err = "tessavon: --data-dir: " + ec.message() + "\n" + usage_line(app);
      return result;
    }
  }
  if (r.global.json && r.global.ndjson) {
    result.exit_code = kExitUsage;
    result.err = "tessavon: --json và --ndjson không dùng cùng nhau\n" + usage_line(app);
    return result;
  }
  auto chosen = app.get_subcommands();
  if (!chosen.empty()) {
    CLI::App* verb = chosen.front();
    r.verb = verb->get_name();
    auto inner = verb->get_subcommands();
    if (!inner.empty()) r.action = inner.front()->get_name();
    if (r.verb == "settings" && r.action.empty()) r.action = "get";
    if (r.verb == "accounts" && r.action.empty()) r.action = "list";
    if (r.verb == "daemon") r.daemon_args = verb->remaining();
    const bool per_task = r.verb == "pause" || r.verb == "resume" || r.verb == "cancel" ||
                          r.verb == "retry" || r.verb == "remove";
    if (per_task && r.items.empty() && !r.all) {
      result.exit_code = kExitUsage;
      result.err = "tessavon: " + r.verb + " cần TASK_ID hoặc --all\n" + usage_line(app);
      return result;
    }
    if (r.verb == "sync" && r.action.empty() && (r.items.empty() || r.to.empty())) {
      result.exit_code = kExitUsage;
      result.err =
          "tessavon: sync cần LOCAL_DIR và --to, hoặc một lệnh con (add, list, run, "
          "pause, remove)\n" +
          usage_line(app);
      return result;
    }
    const bool ndjson_verb = r.verb == "list" || r.verb == "watch" || r.verb == "wait" ||
                             r.verb == "changes" || (r.verb == "sync" && r.action == "list");
    if (r.global.ndjson && !ndjson_verb) {
      result.exit_code = kExitUsage;
      result.err = "tessavon: --ndjson chỉ dùng với list, watch, wait, sync list và changes\n" +
                   usage_line(app);
      return result;
    }
  }
  result.request = std::move(r);
  return result;
}

}  // namespace tessavon::cli
