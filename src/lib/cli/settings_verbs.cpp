#include "lib/cli/settings_verbs.hpp"

#include <fmt/format.h>

#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;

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
  auto current = session.call("get_settings");
  if (!current.ok) return report_failure(current);
  print_settings(current.json, r.global.json);
  return kExitOk;
}

int run_settings_set(EngineSession& session, const CliRequest& r) {
  auto current = session.call("get_settings");
  if (!current.ok) return report_failure(current);
  auto settings = ojson::parse(current.json, nullptr, false);
  if (!settings.is_object()) return fail(kExitError, "cài đặt không đọc được");
  for (const auto& pair : r.items) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
      return fail(kExitUsage, fmt::format("cần KEY=VALUE: {}", pair));
    const std::string key = pair.substr(0, eq);
    const std::string text = pair.substr(eq + 1);
    if (!settings.contains(key)) return fail(kExitUsage, fmt::format("không có cài đặt {}", key));
    // A value that reads as JSON (a number, true, null, "quoted") is taken
    // as that; anything else is a text.
    auto value = ojson::parse(text, nullptr, false);
    settings[key] = value.is_discarded() ? ojson(text) : value;
  }
  auto updated =
      session.call("update_settings", {{"settings", nlohmann::json::parse(settings.dump())}});
  if (!updated.ok) return report_failure(updated);
  print_settings(updated.json, r.global.json);
  return kExitOk;
}

}  // namespace tessavon::cli
