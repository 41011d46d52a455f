/*
 * Follows list_transfers' cursor from page to page, appending each page's tasks in order to one
 * array, and can then read that array as TransferTask records. Any failure is printed to stderr
 * here and returned as an exit code.
 */
#include "lib/cli/task_listing.hpp"

#include <cstdio>
#include <string>

#include "base/json_record.hpp"
#include "base/paging.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;

// This local helper always answers kExitError.
int fail(const std::string& text) {
  std::fprintf(stderr, "tessavon: %s\n", text.c_str());
  return kExitError;
}

}  // namespace

std::expected<ojson, int> read_every_task(EngineSession& session) {
  ojson tasks = ojson::array();
  // The largest pages the engine gives: a long queue in as few round trips
  // as its byte budget allows.
  nlohmann::json args = {{cmd::list_transfers.limit, kMaxPageLimit}};
  for (;;) {
    auto reply = session.call(cmd::list_transfers, args);
    if (!reply.ok) return std::unexpected(report_failure(reply));
    auto page = ojson::parse(reply.json, nullptr, false);
    // A reply without a "tasks" array is treated as a malformed page.
    if (!page.is_object() || !page.contains("tasks") || !page["tasks"].is_array())
      return std::unexpected(fail("dịch vụ trả lời danh sách tác vụ không đúng dạng"));
    for (auto& task : page["tasks"]) tasks.push_back(std::move(task));
    const auto next = page.find("nextCursor");
    // A missing or null nextCursor marks the last page.
    if (next == page.end() || next->is_null()) break;
    // A cursor that does not move on would page forever.
    if (!next->is_string() || page["tasks"].empty() ||
        (args.contains(cmd::list_transfers.cursor) && args[cmd::list_transfers.cursor] == *next))
      return std::unexpected(fail("dịch vụ trả lời trang tác vụ không tiến lên"));
    // The cursor just checked is what the next request carries, so the repeat test above compares
    // each cursor with the one before it.
    args[cmd::list_transfers.cursor] = next->get<std::string>();
  }
  return tasks;
}

std::expected<std::vector<TransferTask>, int> read_every_task_record(EngineSession& session) {
  auto records = read_every_task(session);
  if (!records) return std::unexpected(records.error());
  auto tasks = json::read_json_value<std::vector<TransferTask>>(*records);
  if (!tasks) return std::unexpected(fail(tasks.error().message()));
  return std::move(*tasks);
}

}  // namespace tessavon::cli
