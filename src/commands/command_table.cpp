#include "commands/command_table.hpp"

#include "base/json_record.hpp"
#include "commands/account_commands.hpp"
#include "commands/download_commands.hpp"
#include "commands/transfer_commands.hpp"
#include "commands/upload_commands.hpp"

namespace tessavon {

CommandReply json_text_reply(Result<std::string> text) {
  if (!text) return CommandReply::failure(text.error());
  return CommandReply::success_json(std::move(*text));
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
  add_state_command(
      d, state, "enqueue_uploads",
      with_args(args::text_list("paths"), args::optional_text("driveParentId")),
      [](AppState& s, std::vector<std::string> paths, std::optional<std::string> parent) {
        return commands::enqueue_uploads(s, paths, parent);
      });
  add_state_command(
      d, state, "enqueue_downloads",
      with_args(args::record<std::vector<DownloadItemInput>>("items", read_download_items),
                args::optional_text("targetDir")),
      [](AppState& s, std::vector<DownloadItemInput> items, std::optional<std::string> target_dir) {
        return commands::enqueue_downloads(s, items, target_dir);
      });
  add_state_command(d, state, "enqueue_download_from_links",
                    with_args(args::text("rawInput"), args::optional_text("targetDir")),
                    [](AppState& s, std::string raw_input, std::optional<std::string> target_dir) {
                      return commands::enqueue_download_from_links(s, raw_input, target_dir);
                    });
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

void register_account_commands(Dispatcher& d, ManagedState<AppState>& state) {
  auto plain = [&](std::string name, Result<std::string> (*body)(AppState&)) {
    add_state_command(d, state, std::move(name), body);
  };
  auto by_email = [&](std::string name,
                      Result<std::string> (*body)(AppState&, const std::string&)) {
    add_state_command(d, state, std::move(name), with_args(args::text("email")),
                      [body](AppState& s, std::string email) { return body(s, email); });
  };
  plain("get_auth_status", commands::get_auth_status);
  add_state_command(d, state, "save_oauth_config",
                    with_args(args::text("clientId"), args::text("clientSecret")),
                    [](AppState& s, std::string id, std::string secret) {
                      return commands::save_oauth_config(s, id, secret);
                    });
  add_state_command(
      d, state, "import_oauth_json", with_args(args::text("jsonContent")),
      [](AppState& s, std::string content) { return commands::import_oauth_json(s, content); });
  plain("reset_oauth_config", commands::reset_oauth_config);
  plain("start_oauth_login", commands::start_oauth_login);
  plain("sign_out", commands::sign_out);
  by_email("switch_google_account", commands::switch_google_account);
  by_email("remove_google_account", commands::remove_google_account);
}

}  // namespace

// Commands that only read or change local state (the database, the queue in
// memory, the credential store, local files). They run on workers of their
// own, so a settings or queue query answers at once even while every
// network worker waits on a slow Drive.
constexpr std::string_view kLocalCommands[] = {
    "get_settings",
    "update_settings",
    "list_transfers",
    "pause_transfer",
    "resume_transfer",
    "cancel_transfer",
    "remove_transfer",
    "pause_all",
    "resume_all",
    "retry_failed",
    "cancel_all",
    "clear_finished",
    "save_oauth_config",
    "import_oauth_json",
    "list_local_files",
    "create_local_folder",
    "get_local_image_preview",
    "reveal_in_folder",
    "cancel_zip_job",
};

void register_commands(Dispatcher& dispatcher, ManagedState<AppState>& state) {
  for (std::string_view name : kLocalCommands) dispatcher.set_lane(name, Lane::Local);
  register_account_commands(dispatcher, state);
  register_settings_commands(dispatcher, state);
  register_transfer_commands(dispatcher, state);
}

}  // namespace tessavon
