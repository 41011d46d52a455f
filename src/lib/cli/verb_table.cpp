#include "lib/cli/verb_table.hpp"

#include <algorithm>

#include "lib/cli/account_verbs.hpp"
#include "lib/cli/drive_verbs.hpp"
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

std::optional<std::string> ids_or_all(const CliRequest& r) {
  if (r.items.empty() && !r.all) return r.verb + " cần TASK_ID hoặc --all";
  return std::nullopt;
}

std::optional<std::string> one_shot_sync(const CliRequest& r) {
  if (r.action.empty() && (r.items.empty() || r.to.empty()))
    return "sync cần LOCAL_DIR và --to, hoặc một lệnh con (add, list, run, pause, remove)";
  return std::nullopt;
}

std::optional<std::string> valid_port(const CliRequest& r) {
  if (r.port.empty()) return std::nullopt;
  if (!parse_port(r.port)) return "--port cần một số từ 1 đến 65535";
  return std::nullopt;
}

std::optional<std::string> sign_in_arguments(const CliRequest& r) {
  if (r.cancel && (r.paste || r.no_browser || !r.port.empty()))
    return "--cancel không đi cùng --paste, --no-browser hay --port";
  return valid_port(r);
}

std::optional<std::string> client_given(const CliRequest& r) {
  if (!r.client_id.empty() != !r.client_secret.empty()) return "--id và --secret đi cùng nhau";
  return std::nullopt;
}

std::optional<std::string> authorize_arguments(const CliRequest& r) {
  if (auto wrong = client_given(r)) return wrong;
  return valid_port(r);
}

std::optional<std::string> client_arguments(const CliRequest& r) {
  const bool given = !r.client_file.empty() || !r.client_id.empty() || !r.client_secret.empty();
  if (r.items.empty()) {
    if (given) return "--file, --id và --secret đi với `accounts client set`";
    return std::nullopt;
  }
  if (r.items.front() != "set") return "accounts client chỉ có lệnh con set";
  if (!given) return "accounts client set cần --file hoặc --id và --secret";
  return client_given(r);
}

VerbArgument task_ids() {
  return {"TASK_ID", "ID tác vụ", &R::items, false, 0, -1, "--all"};
}
VerbArgument all_tasks() {
  return {"--all", "Mọi tác vụ", &R::all};
}
VerbArgument pair_id() {
  return {"PAIR_ID", "ID cặp đồng bộ", &R::items, true, 1, 1};
}

// A Google sign-in client, from its file or as an id and a secret.
VerbArgument client_file_argument() {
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
  return {"--id", "Client ID", &R::client_id, false, 0, -1, "--file"};
}
VerbArgument client_secret_argument() {
  return {"--secret", "Client Secret (\"-\": đọc từ stdin)", &R::client_secret, false, 0, -1,
          "--file"};
}

// The order here is the order of `--help`, the man page and the completion.
const std::vector<Verb>& table() {
  static const std::vector<Verb> verbs = {
      {"status",
       "Trạng thái của dịch vụ, tài khoản và hàng đợi",
       {},
       {"engine_info", "get_transfer_stats", "get_auth_status"},
       OwnVerb{run_status}},
      {"upload",
       "Đưa tệp hoặc thư mục vào hàng đợi tải lên",
       {{"PATH", "Tệp hoặc thư mục", &R::items, true, 1, -1, {}, Completes::Files},
        {"--to", "ID thư mục Drive đích (mặc định: My Drive)", &R::to},
        {"--account", "Tải lên bằng tài khoản này (chuyển sang nó)", &R::account}},
       {"get_auth_status", "switch_google_account", "get_drive_item", "enqueue_uploads"},
       SessionVerb{run_upload}},
      {"download",
       "Tải về từ ID hoặc liên kết Drive",
       {{"ID_OR_LINK", "ID hoặc liên kết Drive", &R::items, true, 1},
        {"--to",
         "Thư mục đích trên máy (mặc định: Tải về)",
         &R::to,
         false,
         0,
         -1,
         {},
         Completes::Folders}},
       {"enqueue_download_from_links"},
       SessionVerb{run_download}},
      {"list",
       "Liệt kê các tác vụ",
       {{"--status",
         "Chỉ tác vụ có trạng thái này (queued, running, paused, completed, failed, cancelled, "
         "skipped, hashing)",
         &R::status}},
       {"list_transfers"},
       SessionVerb{run_list},
       {},
       true},
      {"show",
       "Chi tiết một tác vụ",
       {{"TASK_ID", "ID tác vụ", &R::items, true, 1, 1}},
       {"list_transfers"},
       SessionVerb{run_show}},
      {"pause",
       "Tạm dừng tác vụ",
       {task_ids(), all_tasks()},
       {"pause_transfer", "pause_all"},
       SessionVerb{run_task_verb},
       {},
       false,
       ids_or_all},
      {"resume",
       "Tiếp tục tác vụ đã tạm dừng",
       {task_ids(), all_tasks()},
       {"resume_transfer", "resume_all"},
       SessionVerb{run_task_verb},
       {},
       false,
       ids_or_all},
      {"cancel",
       "Hủy tác vụ",
       {task_ids(), all_tasks()},
       {"cancel_transfer", "cancel_all"},
       SessionVerb{run_task_verb},
       {},
       false,
       ids_or_all},
      {"retry",
       "Thử lại tác vụ lỗi",
       {task_ids(), all_tasks()},
       {"resume_transfer", "retry_failed"},
       SessionVerb{run_task_verb},
       {},
       false,
       ids_or_all},
      {"remove",
       "Xóa tác vụ khỏi hàng đợi",
       {task_ids(), all_tasks()},
       {"remove_transfer"},
       SessionVerb{run_task_verb},
       {},
       false,
       ids_or_all},
      {"wait",
       "Chờ các tác vụ kết thúc",
       {{"TASK_ID", "ID tác vụ", &R::items, true, 1},
        {"--timeout", "Số giây chờ tối đa", &R::timeout_seconds}},
       {"subscribe", "list_transfers"},
       SessionVerb{run_wait},
       {},
       true},
      {"watch",
       "Theo dõi tiến độ (mọi tác vụ hoặc các ID đã cho)",
       {{"TASK_ID", "ID tác vụ", &R::items}},
       {"subscribe", "list_transfers"},
       SessionVerb{run_watch},
       {},
       true},
      {"ls",
       "Liệt kê một thư mục trên Drive",
       {{"FOLDER_ID", "ID thư mục (mặc định: My Drive)", &R::items, false, 0, 1}},
       {"get_drive_item", "list_drive_files"},
       SessionVerb{run_ls}},
      {"sync",
       "Đồng bộ một thư mục trên máy lên Drive (một lần), hoặc quản lý các cặp đồng bộ",
       {{"LOCAL_DIR",
         "Thư mục trên máy (đồng bộ một lần)",
         &R::items,
         false,
         0,
         1,
         {},
         Completes::Folders},
        {"--to", "ID thư mục Drive đích", &R::to}},
       {"sync_local_folder_to_drive"},
       SessionVerb{run_sync_once},
       {},
       false,
       one_shot_sync},
      {"sync add",
       "Thêm một cặp đồng bộ được ghi nhớ",
       {{"LOCAL_DIR", "Thư mục trên máy", &R::items, true, 1, 1, {}, Completes::Folders},
        {"--to", "ID thư mục Drive đích", &R::to, true},
        {"--keep-in-sync", "Theo dõi thư mục và thay đổi trên Drive khi dịch vụ chạy",
         &R::keep_in_sync}},
       {"add_sync_pair"},
       SessionVerb{run_sync_add}},
      {"sync list",
       "Liệt kê các cặp đồng bộ và lần chạy cuối",
       {},
       {"list_sync_pairs"},
       SessionVerb{run_sync_list},
       {},
       true},
      {"sync run",
       "Chạy một cặp đồng bộ ngay",
       {pair_id()},
       {"run_sync_pair"},
       SessionVerb{run_sync_run}},
      {"sync pause",
       "Tạm dừng một cặp đồng bộ",
       {pair_id(), {"--resume", "Cho cặp chạy lại", &R::resume}},
       {"pause_sync_pair"},
       SessionVerb{run_sync_pause}},
      {"sync remove",
       "Quên một cặp đồng bộ (không xóa tệp nào)",
       {pair_id()},
       {"remove_sync_pair"},
       SessionVerb{run_sync_remove}},
      {"changes",
       "Những gì đã đổi trên Drive từ một mã",
       {{"--since", "Mã lần trước đưa ra (không có: bắt đầu từ bây giờ)", &R::since}},
       {"list_drive_changes"},
       SessionVerb{run_changes},
       {},
       true},
      {"settings", "Xem hoặc đổi cài đặt", {}, {}, {}, "get"},
      {"settings get", "In các cài đặt", {}, {"get_settings"}, SessionVerb{run_settings_get}},
      {"settings set",
       "Đổi cài đặt",
       {{"KEY=VALUE", "Khóa và giá trị mới", &R::items, true, 1}},
       {"get_settings", "update_settings"},
       SessionVerb{run_settings_set},
       {},
       false,
       nullptr,
       false,
       settings_keys_help},
      {"accounts", "Tài khoản Google", {}, {}, {}, "list"},
      {"accounts list",
       "Liệt kê tài khoản",
       {},
       {"get_auth_status"},
       SessionVerb{run_accounts_list}},
      {"accounts switch",
       "Chuyển sang tài khoản khác",
       {{"EMAIL", "Địa chỉ của tài khoản", &R::items, true, 1, 1}},
       {"switch_google_account"},
       SessionVerb{run_accounts_switch}},
      {"accounts sign-in",
       "Đăng nhập một tài khoản Google",
       {{"--no-browser", "Không mở trình duyệt: in địa chỉ đăng nhập và chờ trả lời",
         &R::no_browser},
        {"--port", "Cổng 127.0.0.1 chờ trả lời của Google (để chuyển tiếp bằng ssh -L trước)",
         &R::port},
        {"--paste",
         "Dán dòng mà `accounts authorize` in ra trên máy có trình duyệt (không cần trình duyệt "
         "ở đây)",
         &R::paste, false, 0, -1, "--port"},
        {"--cancel",
         "Huỷ phiên đăng nhập Google đang chờ, dù nó bắt đầu từ trang web, cửa sổ hay dòng lệnh",
         &R::cancel}},
       {"get_auth_status", "subscribe", "start_oauth_login", "cancel_sign_in",
        "sign_in_with_grant"},
       SessionVerb{run_accounts_sign_in},
       {},
       false,
       sign_in_arguments},
      {"accounts authorize",
       "Đăng nhập trên máy có trình duyệt và in một dòng để dán vào `accounts sign-in --paste` "
       "trên máy chủ",
       {client_file_argument(),
        client_id_argument(),
        client_secret_argument(),
        {"--port", "Cổng 127.0.0.1 chờ trả lời của Google", &R::port},
        {"--no-browser", "Không mở trình duyệt: chỉ in địa chỉ đăng nhập", &R::no_browser}},
       {},
       InProcessVerb{},
       {},
       false,
       authorize_arguments},
      {"accounts client",
       "Xem Google sign-in client đang dùng, hoặc lưu client mới (set)",
       {{"ACTION", "set: lưu client từ --file hoặc --id và --secret", &R::items, false, 0, 1},
        client_file_argument(),
        client_id_argument(),
        client_secret_argument()},
       {"get_auth_status", "import_oauth_json", "save_oauth_config"},
       SessionVerb{run_accounts_client},
       {},
       false,
       client_arguments},
      {"accounts sign-out",
       "Đăng xuất (tài khoản đang dùng nếu không nêu)",
       {{"EMAIL", "Địa chỉ của tài khoản", &R::items, false, 0, 1}},
       {"sign_out", "remove_google_account"},
       SessionVerb{run_accounts_sign_out}},
      {"token", "Mã truy cập giao diện web qua HTTP", {}, {}, {}},
      {"token create",
       "Tạo một mã mới và in nó (một lần duy nhất)",
       {{"--name", "Tên của mã (mặc định: token-N)", &R::name},
        {"--read-only", "Chỉ xem: danh sách, trạng thái và sự kiện", &R::read_only}},
       {},
       InProcessVerb{}},
      {"token list", "Liệt kê các mã (không in mã)", {}, {}, InProcessVerb{}},
      {"token revoke",
       "Thu hồi một mã theo tên",
       {{"NAME", "Tên của mã", &R::items, true, 1, 1}},
       {},
       InProcessVerb{}},
      {"stop", "Dừng dịch vụ chạy nền", {}, {"stop_engine"}, OwnVerb{run_stop}},
      // Its own options are the engine's to read (see tessavon daemon --help).
      {"daemon", "Chạy bộ máy truyền tải không có cửa sổ", {}, {}, {}, {}, false, nullptr, true},
  };
  return verbs;
}

}  // namespace

std::span<const Verb> verb_table() {
  return table();
}

std::string_view verb_head(std::string_view name) {
  return name.substr(0, name.find(' '));
}

std::string_view verb_action(std::string_view name) {
  const auto space = name.find(' ');
  return space == std::string_view::npos ? std::string_view() : name.substr(space + 1);
}

const Verb* find_verb(std::string_view verb, std::string_view action) {
  const auto& verbs = table();
  auto found = std::ranges::find_if(verbs, [&](const Verb& v) {
    return verb_head(v.name) == verb && verb_action(v.name) == action;
  });
  return found == verbs.end() ? nullptr : &*found;
}

}  // namespace tessavon::cli
