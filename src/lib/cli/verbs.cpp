#include "lib/cli/verbs.hpp"

#include <fmt/format.h>

#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/queue_verbs.hpp"
#include "lib/cli/systemd_unit.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {

int run_verb(const CliRequest& r, const std::function<int(const CliRequest&)>& in_process) {
  const Verb* verb = find_verb(r.verb, r.action);
  if (!verb) return fail(kExitUsage, "không có lệnh " + r.verb + " " + r.action);
  if (r.verb == "watch" && r.global.json)
    return fail(kExitUsage, "watch không kết thúc: dùng --ndjson");
  if (const auto* own = std::get_if<OwnVerb>(&verb->run)) return (*own)(r);
  if (std::holds_alternative<InProcessVerb>(verb->run)) return in_process(r);
  const auto* with_session = std::get_if<SessionVerb>(&verb->run);
  if (!with_session) return fail(kExitUsage, "lệnh " + r.verb + " cần một lệnh con");
  if (int bad = check_local_paths(*verb, r); bad != kExitOk) return bad;
  auto session = EngineSession::open(r.global, *verb);
  if (!session) {
    std::string text = session.error().text;
    // `wait` and `watch` follow the engine that holds the tasks; one they
    // started would be another (a unit's engine may be on its way back), so
    // they say how to start one and end.
    if (verb->start == StartPolicy::Never && session.error().exit_code == kExitNoEngine)
      text += fmt::format(
          "\n{} không tự khởi động dịch vụ; khởi động bằng `systemctl --user start {}` hoặc "
          "`tessavon daemon`.",
          verb->name, kUserUnitName);
    return fail(session.error().exit_code, text);
  }
  return (*with_session)(**session, r);
}

}  // namespace tessavon::cli
