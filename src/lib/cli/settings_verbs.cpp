#include "lib/cli/settings_verbs.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/setting_values.hpp"

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;

// How the engine's input errors begin (AppError's InvalidInput).
constexpr std::string_view kInvalidInputPrefix = "Dữ liệu đầu vào không hợp lệ";

// The settings' keys are the record's own, in its order, so they are shown
// from the answer as it came.
void print_settings(const std::string& json_text, bool as_json) {
  if (as_json) {
    print_line(json_text);
    return;
  }
  auto settings = ojson::parse(json_text, nullptr, false);
  std::vector<std::vector<std::string>> rows;
  for (auto it = settings.begin(); settings.is_object() && it != settings.end(); ++it)
    rows.push_back(
        {it.key(), it.value().is_string() ? it.value().get<std::string>() : it.value().dump()});
  print(aligned_table({"KHÓA", "GIÁ TRỊ"}, rows));
}

}  // namespace

int run_settings_get(EngineSession& session, const CliRequest& r) {
  auto current = session.call(cmd::get_settings);
  if (!current.ok) return report_failure(current);
  print_settings(current.json, r.global.json);
  return kExitOk;
}

int run_settings_set(EngineSession& session, const CliRequest& r) {
  // Every pair is read before the engine is asked anything of them, so a
  // wrong one changes nothing.
  std::vector<std::pair<const SettingRange*, std::string>> asked;
  ojson changes = ojson::object();
  for (const auto& pair : r.items) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
      return fail(kExitUsage, fmt::format("cần KEY=VALUE: {}", pair));
    const std::string key = pair.substr(0, eq);
    const std::string text = pair.substr(eq + 1);
    const SettingRange* range = find_setting_range(key);
    if (!range)
      return fail(kExitUsage,
                  fmt::format("không có cài đặt {} (xem tessavon settings set --help)", key));
    auto value = read_setting_value(*range, text);
    if (!value) return fail(kExitUsage, value.error());
    changes[key] = std::move(*value);
    asked.emplace_back(range, text);
  }
  auto current = session.call(cmd::get_settings);
  if (!current.ok) return report_failure(current);
  auto settings = ojson::parse(current.json, nullptr, false);
  if (!settings.is_object()) return fail(kExitError, "cài đặt không đọc được");
  for (auto it = changes.begin(); it != changes.end(); ++it) settings[it.key()] = it.value();
  auto updated =
      session.call(cmd::update_settings,
                   {{cmd::update_settings.settings, nlohmann::json::parse(settings.dump())}});
  if (!updated.ok) {
    // What update_settings refuses as input is a value given here.
    const int code = report_failure(updated);
    return reply_error_text(updated).starts_with(kInvalidInputPrefix) ? kExitUsage : code;
  }
  const auto stored = ojson::parse(updated.json, nullptr, false);
  for (const auto& [range, text] : asked) {
    if (!stored.is_object() || !stored.contains(range->key)) continue;
    if (auto note = stored_otherwise_text(*range, text, stored[std::string(range->key)]))
      std::fprintf(stderr, "tessavon: %s\n", note->c_str());
    // A download folder that is not there yet is stored as given: the first
    // download makes it. Said, so a typing error is seen now.
    if (range->type == SettingType::Folder && !std::filesystem::exists(text))
      std::fprintf(stderr, "tessavon: %s: thư mục %s chưa có; lần tải về đầu tiên sẽ tạo nó.\n",
                   std::string(range->key).c_str(), text.c_str());
  }
  print_settings(updated.json, r.global.json);
  return kExitOk;
}

}  // namespace tessavon::cli
