/*
 * Hands out Drive ids made in advance, one at a time, keeping unused ones in a pool per account.
 * take_generated_id first asks the pool for the signed-in account. Only when that entry is empty
 * does it fetch a batch from files.generateIds, drop the ids that fail the id check or name a
 * special folder, return the first and pool the rest. The pool's mutex guards only the map, not
 * the request, so two callers meeting an empty pool may each fetch a batch.
 */
#include "drive_api/generated_ids.hpp"

#include <fmt/format.h>

#include "auth/token_store.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"

namespace tessavon {

namespace {

struct GeneratedIdsWire {
  std::vector<std::string> ids;
  std::optional<std::string> kind;
  std::optional<std::string> space;
};

// Found by argument-dependent lookup, so it lives beside the record.
const json::Record<GeneratedIdsWire>& json_record(std::type_identity<GeneratedIdsWire>) {
  static const auto record = json::Record<GeneratedIdsWire>("GeneratedIdsWire")
                                 .required("ids", &GeneratedIdsWire::ids)
                                 .optional("kind", &GeneratedIdsWire::kind)
                                 .optional("space", &GeneratedIdsWire::space);
  return record;
}

std::expected<GeneratedIdsWire, std::string> read_generated_ids(std::string_view body) {
  return read_wire_record<GeneratedIdsWire>(body);
}

// With no token store, or no account recorded in it, the empty string is the key, so all such
// clients draw from one pool entry.
std::string account_of(const DriveClient& client) {
  if (!client.tokens) return {};
  auto owned = load_owned_tokens(*client.tokens);
  return owned && owned->account ? *owned->account : std::string();
}

}  // namespace

std::optional<std::string> GeneratedIdPool::take(const std::string& account) {
  std::lock_guard lock(mutex_);
  auto it = ids_.find(account);
  if (it == ids_.end() || it->second.empty()) return std::nullopt;
  // Taking from the back of the vector removes an id without shifting the others.
  std::string id = std::move(it->second.back());
  it->second.pop_back();
  return id;
}

void GeneratedIdPool::add(const std::string& account, std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  auto& pool = ids_[account];
  // Given out from the back: keep Drive's order for the next takes.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) pool.push_back(std::move(*it));
}

std::size_t GeneratedIdPool::size(const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = ids_.find(account);
  // find rather than operator[], so asking about an unknown account answers 0 without creating an
  // entry.
  return it == ids_.end() ? 0 : it->second.size();
}

Result<std::string> take_generated_id(const DriveClient& client, std::stop_token stop) {
  const std::string account = account_of(client);
  if (auto id = client.generated_ids->take(account)) return std::move(*id);
  DriveRequest request;
  request.url = client.api_base + "/files/generateIds";
  request.query = {
      {"count", std::to_string(kGeneratedIdBatch)}, {"space", "drive"}, {"type", "files"}};
  GeneratedIdsWire wire = TV_TRY(send_with_retry<GeneratedIdsWire>(
      client, request, read_json_body(read_generated_ids), std::move(stop)));
  std::vector<std::string> usable;
  for (auto& id : wire.ids)
    if (validate_drive_id(id) && !is_special_folder_id(id)) usable.push_back(std::move(id));
  // A batch with no usable id fails with a 500-status Drive error instead of returning an empty
  // id.
  if (usable.empty())
    return fail(AppError::drive_api(500, "Google Drive không cấp ID cho tệp mới."));
  // The first id goes to this caller; the rest, still in Drive's order, go to the pool.
  std::string first = std::move(usable.front());
  usable.erase(usable.begin());
  client.generated_ids->add(account, std::move(usable));
  return first;
}

}  // namespace tessavon
