#include "commands/command_table.hpp"

#include "commands/transfer_commands.hpp"
#include "lib/json_record.hpp"

namespace tessavon {

CommandReply json_text_reply(const Result<std::string>& text) {
  if (!text) return CommandReply::failure(text.error());
  auto value = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return CommandReply::failure(nlohmann::ordered_json("invalid answer"));
  return CommandReply::success(std::move(value));
}

std::expected<AppSettings, std::string> read_settings_arg(const nlohmann::json& value) {
  auto settings = json::read_json_value<AppSettings>(value);
  if (!settings) {
    const auto* lib = settings.error().library_error();
    return std::unexpected(lib ? lib->message : settings.error().message());
  }
  return std::move(*settings);
}

namespace {

void register_settings_commands(Dispatcher& d, ManagedState<AppState>& state) {
  add_state_command(d, state, "get_settings",
                    [](AppState& s) { return commands::get_settings(*s.engine); });
  add_state_command(d, state, "update_settings",
                    with_args(args::record<AppSettings>("settings", read_settings_arg)),
                    [](AppState& s, AppSettings settings) {
                      return commands::update_settings(*s.engine, settings);
                    });
}

void register_transfer_commands(Dispatcher& d, ManagedState<AppState>& state) {
  auto queue = [&](std::string name, Result<std::string> (*body)(TransferEngine&)) {
    add_state_command(d, state, std::move(name), [body](AppState& s) { return body(*s.engine); });
  };
  auto per_task = [&](std::string name,
                      Result<std::string> (*body)(TransferEngine&, const std::string&)) {
    add_state_command(d, state, std::move(name), with_args(args::text("taskId")),
                      [body](AppState& s, std::string id) { return body(*s.engine, id); });
  };
  queue("list_transfers", commands::list_transfers);
  // enqueue_uploads, enqueue_downloads and enqueue_download_from_links join
  // here once their bodies exist.
  per_task("pause_transfer", commands::pause_transfer);
  per_task("resume_transfer", commands::resume_transfer);
  per_task("cancel_transfer", commands::cancel_transfer);
  per_task("remove_transfer", commands::remove_transfer);
  queue("pause_all", commands::pause_all);
  queue("resume_all", commands::resume_all);
  queue("retry_failed", commands::retry_failed);
  queue("cancel_all", commands::cancel_all);
  queue("clear_finished", commands::clear_finished);
}

}  // namespace

void register_commands(Dispatcher& dispatcher, ManagedState<AppState>& state) {
  // The account commands (get_auth_status, save_oauth_config,
  // import_oauth_json, reset_oauth_config, start_oauth_login, sign_out,
  // switch_google_account, remove_google_account) join here once their
  // bodies exist.
  register_settings_commands(dispatcher, state);
  register_transfer_commands(dispatcher, state);
}

}  // namespace tessavon
