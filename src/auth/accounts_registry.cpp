#include "auth/accounts_registry.hpp"

namespace tessavon {

void serialize_accounts_entry(JsonWriter& writer, const std::vector<AccountSummary>& accounts) {
  writer.key("accounts");
  writer.begin_array();
  for (const auto& account : accounts) {
    writer.begin_object();
    writer.field("email", account.email);
    writer.field("name", account.name);
    writer.field("photoUrl", account.photoUrl);
    writer.end_object();
  }
  writer.end_array();
}

std::string accounts_registry_json(const AccountsRegistry& registry) {
  JsonWriter writer;
  writer.begin_object();
  writer.field("active_email", registry.active_email);
  serialize_accounts_entry(writer, registry.accounts);
  writer.end_object();
  return writer.take();
}

AccountsRegistry load_accounts_registry(const Db& db) {
  auto text = kv_get(db, kAccountsRegistryKey);
  if (!text || !*text) return {};
  auto registry = parse_accounts_registry(**text);
  if (!registry) return {};
  return std::move(*registry);
}

Status save_accounts_registry(const Db& db, const AccountsRegistry& registry) {
  return kv_put(db, kAccountsRegistryKey, accounts_registry_json(registry));
}

}  // namespace tessavon
