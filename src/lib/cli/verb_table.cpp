/*
 * Declares every command-line verb once, in a static table built on first use, together with the
 * rule checks a verb's arguments cannot state alone. Each check returns usage-error text or
 * nullopt. Lookups split a verb name at its first space into head and action and match both
 * against the table entries. VerbCommands flattens a verb's command roles into one ordered list,
 * which both the membership test and the man page read.
 */
#include "lib/cli/verb_table.hpp"

#include <algorithm>

#include "lib/cli/account_verbs.hpp"
#include "lib/cli/drive_verbs.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_verbs.hpp"
#include "lib/cli/queue_verbs.hpp"
#include "lib/cli/setting_values.hpp"
#include "lib/cli/settings_verbs.hpp"
#include "lib/cli/sync_verbs.hpp"
#include "lib/cli/task_progress.hpp"

namespace tessavon::cli {

namespace {

using Completes = VerbArgument::Completes;
using R = CliRequest;

// The check passes once at least one TASK_ID or --all is given. For a bare "pause" it returns text
// that begins with the verb's name.
std::optional<std::string> ids_or_all(const CliRequest& r) {
  if (r.items.empty() && !r.all) return r.verb + " cần TASK_ID hoặc --all";
  return std::nullopt;
}

std::optional<std::string> ids_all_or_interrupted(const CliRequest& r) {
  // Without --interrupted, the ordinary ids-or-all rule applies. With it, ids are refused here,
  // while the clash with --all is left to the argument's excludes entry in the table.
  if (!r.interrupted) return ids_or_all(r);
  if (!r.items.empty()) return "--interrupted không đi cùng TASK_ID";
  return std::nullopt;
}

std::optional<std::string> one_shot_sync(const CliRequest& r) {
  // Only the one-shot form, with no action, needs both LOCAL_DIR and --to. Any sub-verb such as
  // "sync add" passes this check.
  if (r.action.empty() && (r.items.empty() || r.to.empty()))
    return "sync cần LOCAL_DIR và --to, hoặc một lệnh con (add, list, run, pause, remove)";
  return std::nullopt;
}

std::optional<std::string> valid_port(const CliRequest& r) {
  // An empty port means --port was not given. Any non-empty value must be accepted by parse_port.
  if (r.port.empty()) return std::nullopt;
  if (!parse_port(r.port)) return "--port cần một số từ 1 đến 65535";
  return std::nullopt;
}

std::optional<std::string> sign_in_arguments(const CliRequest& r) {
  // --cancel may not be combined with any of the three sign-in modes. Only when that rule holds is
  // the port validated.
  if (r.cancel && (r.paste || r.no_browser || !r.port.empty()))
    return "--cancel không đi cùng --paste, --no-browser hay --port";
  return valid_port(r);
}

std::optional<std::string> client_given(const CliRequest& r) {
  // The negations compared with != make this an exclusive or: giving exactly one of --id and
  // --secret is an error, while giving both or neither passes.
  if (!r.client_id.empty() != !r.client_secret.empty()) return "--id và --secret đi cùng nhau";
  return std::nullopt;
}

std::optional<std::string> authorize_arguments(const CliRequest& r) {
  if (auto wrong = client_given(r)) return wrong;
  return valid_port(r);
}

std::optional<std::string> client_arguments(const CliRequest& r) {
  // The client counts as given when any one of the three sources is non-empty.
  const bool given = !r.client_file.empty() || !r.client_id.empty() || !r.client_secret.empty();
  if (r.items.empty()) {
    if (given) return "--file, --id và --secret đi với `accounts client set`";
    return std::nullopt;
  }
  // Only the first item is checked. ACTION accepts at most one value, so nothing follows it.
  if (r.items.front() != "set") return "accounts client chỉ có lệnh con set";
  if (!given) return "accounts client set cần --file hoặc --id và --secret";
  // With "set", --file alone passes. An --id without a --secret, or the reverse, fails through
  // client_given.
  return client_given(r);
}

VerbArgument task_ids() {
  // The positional fields are name, help, field, required, min_count, max_count and excludes.
  // TASK_ID is optional, takes any number of values and may not be used together with --all.
  return {"TASK_ID", "ID tác vụ", &R::items, false, 0, -1, "--all"};
}
VerbArgument all_tasks() {
  return {"--all", "Mọi tác vụ", &R::all};
}
VerbArgument pair_id() {
  // A pair id is required, with exactly one value (min 1, max 1).
  return {"PAIR_ID", "ID cặp đồng bộ", &R::items, true, 1, 1};
}

// A Google sign-in client, from its file or as an id and a secret.
VerbArgument client_file_argument() {
  // Only --file completes from the file system: it is the eighth field, with excludes left empty.
  return {"--file",
          "Tệp client của Google (client_secret.json)",
          &R::client_file,
          false,
          0,
          -1,
          {},
          Completes::Files};
}
VerbArgument client_id_argument() {
  // --id and --secret each exclude --file, so a client comes from one source only.
  return {"--id", "Client ID", &R::client_id, false, 0, -1, "--file"};
}
VerbArgument client_secret_argument() {
  return {"--secret", "Client Secret (\"-\": đọc từ stdin)", &R::client_secret, false, 0, -1,
          "--file"};
}

// The order here is the order of `--help`, the man page and the completion.
const std::vector<Verb>& table() {
  // The table is built once, on first call. Its designated initializers must follow the field
  // order of Verb. A group such as "settings" has no run function and falls back to its
  // default_action, and "token" has neither. retry by id reuses resume_transfer, and its bulk form
  // is retry_failed. Names must be unique, since find_verb returns the first match.
  static const std::vector<Verb> verbs = {
      {.name = "status",
       .help = "Trạng thái của dịch vụ, tài khoản và hàng đợi",
       .commands = {.listing = cmd::list_transfers,
                    .others = {cmd::engine_info, cmd::get_transfer_stats, cmd::get_auth_status}},
       .run = OwnVerb{run_status},
       .exits = {kExitNoEngine},
       .start = StartPolicy::Never},
      {.name = "upload",
       .help = "Đưa tệp hoặc thư mục vào hàng đợi tải lên",
       .arguments = {{"PATH", "Tệp hoặc thư mục", &R::items, true, 1, -1, {}, Completes::Files},
                     {"--to", "ID thư mục Drive đích (mặc định: My Drive)", &R::to},
                     {"--account", "Tải lên bằng tài khoản này (chuyển sang nó)", &R::account}},
       .commands = {.others = {cmd::get_auth_status, cmd::switch_google_account,
                               cmd::get_drive_item, cmd::enqueue_uploads}},
       .run = SessionVerb{run_upload},
       .exits = {kExitNotFound, kExitSignIn, kExitTemporary, kExitNoEngine},
       .paths = PathCheck::Existing},
      {.name = "download",
       .help = "Tải về từ ID hoặc liên kết Drive",
       .arguments = {{"ID_OR_LINK", "ID hoặc liên kết Drive", &R::items, true, 1},
                     {"--to",
                      "Thư mục đích trên máy (mặc định: Tải về)",
                      &R::to,
                      false,
                      0,
                      -1,
                      {},
                      Completes::Folders}},
       .commands = {.others = {cmd::enqueue_download_from_links}},
       .run = SessionVerb{run_download},
       .exits = {kExitNotFound, kExitSignIn, kExitTemporary, kExitNoEngine}},
      {.name = "list",
       .help = "Liệt kê các tác vụ",
       .arguments = {{"--status",
                      "Chỉ tác vụ có trạng thái này (queued, running, paused, completed, failed, "
                      "cancelled, skipped, hashing)",
                      &R::status}},
       .commands = {.listing = cmd::list_transfers},
       .run = SessionVerb{run_list},
       .exits = {kExitNoEngine},
       .ndjson = true},
      {.name = "show",
       .help = "Chi tiết một tác vụ",
       .arguments = {{"TASK_ID", "ID tác vụ", &R::items, true, 1, 1}},
       .commands = {.listing = cmd::list_transfers},
       .run = SessionVerb{run_show},
       .exits = {kExitNotFound, kExitNoEngine}},
      {.name = "pause",
       .help = "Tạm dừng tác vụ",
       .arguments = {task_ids(), all_tasks()},
       .commands = {.single = cmd::pause_transfer, .bulk = cmd::pause_all},
       .run = SessionVerb{run_task_verb},
       .exits = {kExitNotFound, kExitNoEngine},
       .done = "Đã tạm dừng",
       .check = ids_or_all},
      {.name = "resume",
       .help = "Tiếp tục tác vụ đã tạm dừng",
       .arguments = {task_ids(),
                     all_tasks(),
                     {"--interrupted",
                      "Chỉ các tác vụ mà lần khởi động với --paused đã giữ lại (không đụng tới "
                      "tác vụ do người dùng tạm dừng)",
                      &R::interrupted, false, 0, -1, "--all"}},
       .commands = {.single = cmd::resume_transfer,
                    .bulk = cmd::resume_all,
                    .others = {cmd::resume_interrupted}},
       .run = SessionVerb{run_task_verb},
       .exits = {kExitNotFound, kExitNoEngine},
       .done = "Đã tiếp tục",
       .check = ids_all_or_interrupted},
      {.name = "cancel",
       .help = "Hủy tác vụ",
       .arguments = {task_ids(), all_tasks()},
       .commands = {.single = cmd::cancel_transfer, .bulk = cmd::cancel_all},
       .run = SessionVerb{run_task_verb},
       .exits = {kExitNotFound, kExitNoEngine},
       .done = "Đã hủy",
       .check = ids_or_all},
      {.name = "retry",
       .help = "Thử lại tác vụ lỗi",
       .arguments = {task_ids(), all_tasks()},
       .commands = {.single = cmd::resume_transfer, .bulk = cmd::retry_failed},
       .run = SessionVerb{run_task_verb},
       .exits = {kExitNotFound, kExitNoEngine},
       .done = "Đã thử lại",
       .check = ids_or_all},
      // No command removes every task: --all removes each task of the queue.
      {.name = "remove",
       .help = "Xóa tác vụ khỏi hàng đợi",
       .arguments = {task_ids(), all_tasks()},
       .commands = {.single = cmd::remove_transfer, .listing = cmd::list_transfers},
       .run = SessionVerb{run_task_verb},
       .exits = {kExitNotFound, kExitNoEngine},
       .done = "Đã xóa",
       .check = ids_or_all},
      {.name = "wait",
       .help = "Chờ các tác vụ kết thúc",
       .arguments = {{"TASK_ID", "ID tác vụ", &R::items, true, 1},
                     {"--timeout", "Số giây chờ tối đa (lớn hơn 0)", &R::timeout_seconds}},
       .commands = {.listing = cmd::list_transfers, .others = {cmd::subscribe}},
       .run = SessionVerb{run_wait},
       .exits = {kExitNotFound, kExitNoEngine, kExitTaskFailed, kExitTimedOut},
       .start = StartPolicy::Never,
       .ndjson = true},
      {.name = "watch",
       .help = "Theo dõi tiến độ (mọi tác vụ hoặc các ID đã cho)",
       .arguments = {{"TASK_ID", "ID tác vụ", &R::items}},
       .commands = {.listing = cmd::list_transfers, .others = {cmd::subscribe}},
       .run = SessionVerb{run_watch},
       .exits = {kExitNotFound, kExitNoEngine},
       .start = StartPolicy::Never,
       .ndjson = true},
      {.name = "ls",
       .help = "Liệt kê một thư mục trên Drive",
       .arguments = {{"FOLDER_ID", "ID thư mục (mặc định: My Drive)", &R::items, false, 0, 1}},
       .commands = {.others = {cmd::get_drive_item, cmd::list_drive_files}},
       .run = SessionVerb{run_ls},
       .exits = {kExitNotFound, kExitSignIn, kExitTemporary, kExitNoEngine}},
      {.name = "sync",
       .help = "Đồng bộ một thư mục trên máy lên Drive (một lần), hoặc quản lý các cặp đồng bộ",
       .arguments = {{"LOCAL_DIR",
                      "Thư mục trên máy (đồng bộ một lần)",
                      &R::items,
                      false,
                      0,
                      1,
                      {},
                      Completes::Folders},
                     {"--to", "ID thư mục Drive đích", &R::to}},
       .commands = {.others = {cmd::sync_local_folder_to_drive}},
       .run = SessionVerb{run_sync_once},
       .exits = {kExitNotFound, kExitSignIn, kExitTemporary, kExitNoEngine},
       .paths = PathCheck::Folder,
       .check = one_shot_sync},
      {.name = "sync add",
       .help = "Thêm một cặp đồng bộ được ghi nhớ",
       .arguments =
           {{"LOCAL_DIR", "Thư mục trên máy", &R::items, true, 1, 1, {}, Completes::Folders},
            {"--to", "ID thư mục Drive đích", &R::to, true},
            {"--keep-in-sync", "Theo dõi thư mục và thay đổi trên Drive khi dịch vụ chạy",
             &R::keep_in_sync}},
       .commands = {.others = {cmd::add_sync_pair}},
       .run = SessionVerb{run_sync_add},
       .exits = {kExitNotFound, kExitSignIn, kExitTemporary, kExitNoEngine},
       .paths = PathCheck::Folder},
      {.name = "sync list",
       .help = "Liệt kê các cặp đồng bộ và lần chạy cuối",
       .commands = {.listing = cmd::list_sync_pairs},
       .run = SessionVerb{run_sync_list},
       .exits = {kExitNoEngine},
       .ndjson = true},
      {.name = "sync run",
       .help = "Chạy một cặp đồng bộ ngay",
       .arguments = {pair_id()},
       .commands = {.single = cmd::run_sync_pair},
       .run = SessionVerb{run_sync_run},
       .exits = {kExitNotFound, kExitSignIn, kExitTemporary, kExitNoEngine}},
      {.name = "sync pause",
       .help = "Tạm dừng một cặp đồng bộ",
       .arguments = {pair_id(), {"--resume", "Cho cặp chạy lại", &R::resume}},
       .commands = {.single = cmd::pause_sync_pair},
       .run = SessionVerb{run_sync_pause},
       .exits = {kExitNotFound, kExitNoEngine}},
      {.name = "sync remove",
       .help = "Quên một cặp đồng bộ (không xóa tệp nào)",
       .arguments = {pair_id()},
       .commands = {.single = cmd::remove_sync_pair},
       .run = SessionVerb{run_sync_remove},
       .exits = {kExitNotFound, kExitNoEngine}},
      {.name = "changes",
       .help = "Những gì đã đổi trên Drive từ một mã",
       .arguments = {{"--since", "Mã lần trước đưa ra (không có: bắt đầu từ bây giờ)", &R::since}},
       .commands = {.listing = cmd::list_drive_changes},
       .run = SessionVerb{run_changes},
       .exits = {kExitSignIn, kExitTemporary, kExitNoEngine},
       .ndjson = true},
      {.name = "settings", .help = "Xem hoặc đổi cài đặt", .default_action = "get"},
      {.name = "settings get",
       .help = "In các cài đặt",
       .commands = {.others = {cmd::get_settings}},
       .run = SessionVerb{run_settings_get},
       .exits = {kExitNoEngine}},
      {.name = "settings set",
       .help = "Đổi cài đặt",
       .arguments = {{"KEY=VALUE", "Khóa và giá trị mới", &R::items, true, 1}},
       .commands = {.others = {cmd::get_settings, cmd::update_settings}},
       .run = SessionVerb{run_settings_set},
       .exits = {kExitNoEngine},
       .help_footer = settings_keys_help},
      {.name = "accounts", .help = "Tài khoản Google", .default_action = "list"},
      {.name = "accounts list",
       .help = "Liệt kê tài khoản",
       .commands = {.listing = cmd::get_auth_status},
       .run = SessionVerb{run_accounts_list},
       .exits = {kExitNoEngine}},
      {.name = "accounts switch",
       .help = "Chuyển sang tài khoản khác",
       .arguments = {{"EMAIL", "Địa chỉ của tài khoản", &R::items, true, 1, 1}},
       .commands = {.single = cmd::switch_google_account},
       .run = SessionVerb{run_accounts_switch},
       .exits = {kExitNotFound, kExitNoEngine}},
      {.name = "accounts sign-in",
       .help = "Đăng nhập một tài khoản Google",
       .arguments = {{"--no-browser", "Không mở trình duyệt: in địa chỉ đăng nhập và chờ trả lời",
                      &R::no_browser},
                     {"--port",
                      "Cổng 127.0.0.1 chờ trả lời của Google (để chuyển tiếp bằng ssh -L trước)",
                      &R::port},
                     {"--paste",
                      "Dán dòng mà `accounts authorize` in ra trên máy có trình duyệt (không cần "
                      "trình duyệt ở đây)",
                      &R::paste, false, 0, -1, "--port"},
                     {"--cancel",
                      "Huỷ phiên đăng nhập Google đang chờ, dù nó bắt đầu từ trang web, cửa sổ "
                      "hay dòng lệnh",
                      &R::cancel}},
       .commands = {.others = {cmd::get_auth_status, cmd::subscribe, cmd::start_oauth_login,
                               cmd::cancel_sign_in, cmd::sign_in_with_grant}},
       .run = SessionVerb{run_accounts_sign_in},
       .exits = {kExitSignIn, kExitTemporary, kExitNoEngine},
       .check = sign_in_arguments},
      {.name = "accounts authorize",
       .help = "Đăng nhập trên máy có trình duyệt và in một dòng để dán vào `accounts sign-in "
               "--paste` trên máy chủ",
       .arguments = {client_file_argument(),
                     client_id_argument(),
                     client_secret_argument(),
                     {"--port", "Cổng 127.0.0.1 chờ trả lời của Google", &R::port},
                     {"--no-browser", "Không mở trình duyệt: chỉ in địa chỉ đăng nhập",
                      &R::no_browser}},
       .run = InProcessVerb{},
       .exits = {kExitSignIn, kExitTemporary},
       .check = authorize_arguments},
      {.name = "accounts client",
       .help = "Xem Google sign-in client đang dùng, hoặc lưu client mới (set)",
       .arguments = {{"ACTION", "set: lưu client từ --file hoặc --id và --secret", &R::items, false,
                      0, 1},
                     client_file_argument(),
                     client_id_argument(),
                     client_secret_argument()},
       .commands = {.others = {cmd::get_auth_status, cmd::import_oauth_json,
                               cmd::save_oauth_config}},
       .run = SessionVerb{run_accounts_client},
       .exits = {kExitNotFound, kExitNoEngine},
       .check = client_arguments},
      {.name = "accounts sign-out",
       .help = "Đăng xuất (tài khoản đang dùng nếu không nêu)",
       .arguments = {{"EMAIL", "Địa chỉ của tài khoản", &R::items, false, 0, 1}},
       .commands = {.single = cmd::remove_google_account, .others = {cmd::sign_out}},
       .run = SessionVerb{run_accounts_sign_out},
       .exits = {kExitNotFound, kExitNoEngine}},
      {.name = "token", .help = "Mã truy cập giao diện web qua HTTP"},
      {.name = "token create",
       .help = "Tạo một mã mới và in nó (một lần duy nhất)",
       .arguments = {{"--name", "Tên của mã (mặc định: token-N)", &R::name},
                     {"--read-only", "Chỉ xem: danh sách, trạng thái và sự kiện", &R::read_only}},
       .run = InProcessVerb{}},
      {.name = "token list", .help = "Liệt kê các mã (không in mã)", .run = InProcessVerb{}},
      {.name = "token revoke",
       .help = "Thu hồi một mã theo tên",
       .arguments = {{"NAME", "Tên của mã", &R::items, true, 1, 1}},
       .run = InProcessVerb{},
       .exits = {kExitNotFound}},
      {.name = "stop",
       .help = "Dừng dịch vụ chạy nền",
       .commands = {.others = {cmd::stop_engine}},
       .run = OwnVerb{run_stop},
       .exits = {kExitNoEngine},
       .start = StartPolicy::Never},
      // Its own options are the engine's to read (see tessavon daemon --help).
      {.name = "daemon", .help = "Chạy bộ máy truyền tải không có cửa sổ", .takes_rest = true},
  };
  // This is a reference to the function-local static, so spans and Verb pointers handed out from
  // it stay valid for the rest of the program.
  return verbs;
}

}  // namespace

std::vector<EngineCommand> VerbCommands::all() const {
  std::vector<EngineCommand> out;
  // The roles are taken in a fixed order: single, bulk, then listing, skipping any that are unset.
  // For remove this gives remove_transfer, then list_transfers.
  for (const auto& role : {single, bulk, listing})
    if (role) out.push_back(*role);
  // The others follow the roles, in their declared order.
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

bool VerbCommands::declares(EngineCommand command) const {
  // The full list is rebuilt on each call and searched linearly.
  const std::vector<EngineCommand> every = all();
  return std::ranges::find(every, command) != every.end();
}

std::span<const Verb> verb_table() {
  // The span views the static vector directly.
  return table();
}

std::string_view verb_head(std::string_view name) {
  // "sync add" gives "sync". With no space, find returns npos and substr keeps the whole name, so
  // "status" gives "status".
  return name.substr(0, name.find(' '));
}

std::string_view verb_action(std::string_view name) {
  const auto space = name.find(' ');
  // Only the first space splits, so "sync add" gives "add", and a top verb gives an empty view.
  return space == std::string_view::npos ? std::string_view() : name.substr(space + 1);
}

const Verb* find_verb(std::string_view verb, std::string_view action) {
  const auto& verbs = table();
  auto found = std::ranges::find_if(verbs, [&](const Verb& v) {
    // Both parts must match. An empty action therefore finds only top verbs or groups:
    // ("settings", "") returns the group entry, not "settings get".
    return verb_head(v.name) == verb && verb_action(v.name) == action;
  });
  // An unknown verb or action gives nullptr.
  return found == verbs.end() ? nullptr : &*found;
}

}  // namespace tessavon::cli
