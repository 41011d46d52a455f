#include "lib/cli/sync_verbs.hpp"
#include "lib/cli/cli_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>

#include "lib/cli/cli_format.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

ojson list_of(const ojson& record, const char* key) {
  return record.is_object() && record.contains(key) && record[key].is_array() ? record[key]
                                                                              : ojson::array();
}

std::string text_of(const ojson& record, const char* key) {
  return record.is_object() && record.contains(key) && record[key].is_string()
             ? record[key].get<std::string>()
             : std::string();
}

// Files left alone, each with why: the same words for a one-shot sync and
// for a pair's run.
void print_refused(const ojson& refused) {
  static const std::map<std::string, std::string, std::less<>> kRefusals = {
      {"severalOnDrive", "không tải lên (Drive có nhiều tệp cùng tên)"},
      {"googleFile", "không tải lên (trên Drive là tệp Google Docs/Sheets/Slides cùng tên)"},
      {"shortcut", "không tải lên (trên Drive là lối tắt cùng tên)"},
  };
  for (const auto& item : refused) {
    if (!item.is_object()) continue;
    const auto why = kRefusals.find(text_of(item, "reason"));
    print_line(fmt::format("  {}: {}", why == kRefusals.end() ? "không tải lên" : why->second,
                           text_of(item, "path")));
  }
}

void print_paths(const ojson& paths, std::string_view what) {
  for (const auto& path : paths)
    if (path.is_string()) print_line(fmt::format("  {}: {}", what, path.get<std::string>()));
}

int run_one_shot(EngineSession& session, const CliRequest& r) {
  auto reply =
      session.call("sync_local_folder_to_drive",
                   {{"localDir", absolute_text(r.items.front())}, {"driveParentId", r.to}});
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto result = ojson::parse(reply.json, nullptr, false);
  print_line(fmt::format("Đã xếp hàng {} tệp; {} tệp không đổi được bỏ qua.",
                         result.value("queuedCount", 0ULL), result.value("skippedCount", 0ULL)));
  print_refused(list_of(result, "refusedFiles"));
  print_paths(list_of(result, "foldersNotEntered"), "thư mục quá sâu, không đồng bộ");
  print_paths(list_of(result, "invalidNames"), "tên không phải UTF-8 hợp lệ, bỏ qua");
  return kExitOk;
}

std::string pair_state(const ojson& pair) {
  if (pair.value("paused", false)) return "tạm dừng";
  return pair.value("keepInSync", false) ? "luôn đồng bộ" : "chạy khi gọi";
}

std::string run_summary(const ojson& run) {
  if (!run.is_object()) return "chưa chạy";
  std::string text = fmt::format("{}: {} tải lên, {} không đổi",
                                 local_time_text(run.value("finishedAtMs", std::int64_t{0})),
                                 list_of(run, "queued").size(), run.value("skippedCount", 0ULL));
  if (const auto flagged = list_of(run, "flagged").size(); flagged > 0)
    text += fmt::format(", {} cần xem", flagged);
  if (const auto waiting = list_of(run, "waiting").size(); waiting > 0)
    text += fmt::format(", {} đang chờ", waiting);
  return text;
}

void print_pairs(const ojson& pairs) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& p : pairs)
    rows.push_back({text_of(p, "pairId"), text_of(p, "localDir"), text_of(p, "driveParentId"),
                    text_of(p, "account"), pair_state(p),
                    run_summary(p.contains("lastRun") ? p["lastRun"] : ojson())});
  print(aligned_table(
      {"ID", "THƯ MỤC TRÊN MÁY", "THƯ MỤC DRIVE", "TÀI KHOẢN", "TRẠNG THÁI", "LẦN CHẠY CUỐI"},
      rows));
}

int print_pair_reply(const CommandReply& reply, const CliRequest& r, std::string_view done) {
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto pair = ojson::parse(reply.json, nullptr, false);
  print_line(fmt::format("{} cặp đồng bộ {}.", done, text_of(pair, "pairId")));
  print_pairs(ojson::array({pair}));
  return kExitOk;
}

int run_add(EngineSession& session, const CliRequest& r) {
  nlohmann::json args = {{"localDir", absolute_text(r.items.front())}, {"driveParentId", r.to}};
  if (r.keep_in_sync) args["keepInSync"] = true;
  return print_pair_reply(session.call("add_sync_pair", std::move(args)), r, "Đã thêm");
}

int run_list(EngineSession& session, const CliRequest& r) {
  auto reply = session.call("list_sync_pairs");
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto pairs = ojson::parse(reply.json, nullptr, false);
  if (!pairs.is_array()) return fail(kExitError, "câu trả lời không phải danh sách");
  if (r.global.ndjson) {
    for (const auto& p : pairs) print_line(p.dump());
    return kExitOk;
  }
  if (pairs.empty()) {
    print_line("Chưa có cặp đồng bộ nào (thêm bằng: tessavon sync add THƯ_MỤC --to ID_THƯ_MỤC).");
    return kExitOk;
  }
  print_pairs(pairs);
  return kExitOk;
}

int run_pair(EngineSession& session, const CliRequest& r) {
  auto reply = session.call("run_sync_pair", {{"pairId", r.items.front()}});
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto run = ojson::parse(reply.json, nullptr, false);
  print_line(fmt::format("Đã xếp hàng {} tệp; {} tệp không đổi được bỏ qua ({}).",
                         list_of(run, "queued").size(), run.value("skippedCount", 0ULL),
                         run.value("fromChangeFeed", false)
                             ? "đọc thay đổi từ Drive"
                             : "đã liệt kê toàn bộ thư mục trên Drive"));
  print_paths(list_of(run, "queued"), "tải lên");
  for (const auto& f : list_of(run, "flagged")) {
    if (!f.is_object()) continue;
    if (text_of(f, "reason") == "conflict")
      print_line(fmt::format("  xung đột, bản trên máy tải lên thành \"{}\": {}",
                             text_of(f, "conflictCopy"), text_of(f, "path")));
    else
      print_line(fmt::format("  đã đổi trên Drive, để nguyên: {}", text_of(f, "path")));
  }
  print_paths(list_of(run, "waiting"), "chờ Drive hiện bản đã tải lên");
  print_refused(list_of(run, "refused"));
  print_paths(list_of(run, "foldersNotEntered"), "thư mục quá sâu, không đồng bộ");
  print_paths(list_of(run, "invalidNames"), "tên không phải UTF-8 hợp lệ, bỏ qua");
  return kExitOk;
}

int run_pause(EngineSession& session, const CliRequest& r) {
  return print_pair_reply(
      session.call("pause_sync_pair", {{"pairId", r.items.front()}, {"paused", !r.resume}}), r,
      r.resume ? "Đã tiếp tục" : "Đã tạm dừng");
}

int run_remove(EngineSession& session, const CliRequest& r) {
  auto reply = session.call("remove_sync_pair", {{"pairId", r.items.front()}});
  if (!reply.ok) return report_failure(reply);
  if (r.global.json)
    print_line(reply.json);
  else
    print_line(fmt::format("Đã xóa cặp đồng bộ {}; không tệp nào trên máy hay trên Drive bị xóa.",
                           r.items.front()));
  return kExitOk;
}

std::string change_word(const ojson& change) {
  if (change.value("removed", false)) return "đã xóa hẳn";
  const ojson file = change.contains("file") ? change["file"] : ojson();
  if (file.is_object() && file.value("trashed", false)) return "vào thùng rác";
  return "thay đổi";
}

}  // namespace

int run_sync_verb(EngineSession& session, const CliRequest& r) {
  if (r.action.empty()) return run_one_shot(session, r);
  if (r.action == "add") return run_add(session, r);
  if (r.action == "list") return run_list(session, r);
  if (r.action == "run") return run_pair(session, r);
  if (r.action == "pause") return run_pause(session, r);
  return run_remove(session, r);
}

int run_changes(EngineSession& session, const CliRequest& r) {
  nlohmann::json args = nlohmann::json::object();
  if (!r.since.empty()) args["sinceToken"] = r.since;
  auto reply = session.call("list_drive_changes", std::move(args));
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto answer = ojson::parse(reply.json, nullptr, false);
  const std::string next = text_of(answer, "nextToken");
  const ojson changes = list_of(answer, "changes");
  if (r.global.ndjson) {
    for (const auto& c : changes) print_line(c.dump());
    print_line(ojson{{"nextToken", next}}.dump());
    return kExitOk;
  }
  if (r.since.empty()) {
    print_line("Bắt đầu theo dõi từ bây giờ; lần sau: tessavon changes --since MÃ.");
  } else if (changes.empty()) {
    print_line("Không có thay đổi nào trên Drive.");
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : changes) {
      const ojson file = c.contains("file") ? c["file"] : ojson();
      std::string time = text_of(c, "time").substr(0, 16);
      std::replace(time.begin(), time.end(), 'T', ' ');
      rows.push_back({time, change_word(c), text_of(file, "name"), text_of(c, "fileId")});
    }
    print(aligned_table({"LÚC (UTC)", "THAY ĐỔI", "TÊN", "ID"}, rows));
  }
  // Alone on the last line, so `tail -n1` takes it.
  print_line("Mã cho lần sau:");
  print_line(next);
  return kExitOk;
}

}  // namespace tessavon::cli
