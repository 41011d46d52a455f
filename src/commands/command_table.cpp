/*
 * Registers every command the dispatcher answers, each with a name, a lane, an access scope, the
 * argument readers built by with_args and a body. Commands added through add_state_command get the
 * AppState held by the ManagedState as their first parameter, and the rest of their parameters
 * come from the declared arguments in the same order. Commands added through d.add take only their
 * arguments. register_commands first installs one argument check that every call passes, then runs
 * each group's registration against the same dispatcher. Several lambdas keep a reference to the
 * ManagedState, so it must outlive the dispatcher.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "base/json_record.hpp"
#include "base/json_text.hpp"
#include "base/paging.hpp"
#include "commands/account_commands.hpp"
#include "commands/data_folder_sources.hpp"
#include "commands/download_commands.hpp"
#include "commands/export_format_commands.hpp"
#include "commands/limits_commands.hpp"
#include "commands/upload_commands.hpp"
#include "drive_api/metadata.hpp"
#include "engine/download/enqueue_downloads.hpp"
#include "engine/stats.hpp"
#include "files/delete_commands.hpp"
#include "files/drive_changes_command.hpp"
#include "files/drive_item_commands.hpp"
#include "files/preview_commands.hpp"
#include "files/share_link_commands.hpp"
#include "files/thumbnail_cache.hpp"
#include "local/folder_sync.hpp"
#include "local/list_local_files.hpp"
#include "local/local_commands.hpp"
#include "local/sync_pairs.hpp"
#include "local/zip_job.hpp"

namespace tessavon {

// Reads a JSON value as AppSettings for update_settings. On failure it returns the underlying JSON
// library's message when the error carries one, and the error's own message otherwise, so the
// caller gets a single string.
std::expected<AppSettings, std::string> read_settings_arg(const nlohmann::json& value) {
  auto settings = json::read_json_value<AppSettings>(value);
  if (!settings) {
    const auto* lib = settings.error().library_error();
    return std::unexpected(lib ? lib->message : settings.error().message());
  }
  return std::move(*settings);
}

namespace {

// Lanes: a command that only reads or changes local state (the database, the
// queue in memory, the credential store, local files) runs on Lane::Local,
// whose workers are its own, so a settings or queue query answers at once
// even while every network worker waits on a slow Drive. Everything that may
// reach the network runs on Lane::Network.

void register_settings_commands(Dispatcher& d, ManagedState<AppState>& state) {
  // Read scope on the local lane, so a read-only token may ask for the settings and the answer
  // does not wait behind network work.
  add_state_command(d, state, "get_settings", Lane::Local, Scope::Read,
                    [](AppState& s) { return s.engine->get_settings(); });
  // downloadDir is declared as a target path, so the data-folder argument check installed in
  // register_commands also covers the new download folder.
  add_state_command(d, state, "update_settings", Lane::Local, Scope::Control,
                    with_args(args::record<AppSettings>(
                        "settings", read_settings_arg,
                        args::local_path_fields({"downloadDir"}, PathUse::Target))),
                    [](AppState& s, AppSettings settings) {
                      // Answers the normalised settings now in force.
                      return s.engine->update_settings(settings);
                    });
}

// Two small builders keep the many queue commands uniform. Both capture d and state by reference,
// which is only valid because they are called before this function returns.
void register_transfer_commands(Dispatcher& d, ManagedState<AppState>& state) {
  // Registers a Control command on the local lane that takes no arguments and forwards to one call
  // on the engine; the call's own result type becomes the command's answer.
  auto queue = [&](std::string name, auto engine_call) {
    add_state_command(d, state, std::move(name), Lane::Local, Scope::Control,
                      [engine_call](AppState& s) { return engine_call(*s.engine); });
  };
  // Registers a Control command that reads one required text argument, taskId, and calls the given
  // TransferEngine member function with it through a pointer-to-member.
  auto per_task = [&](std::string name, Status (TransferEngine::*engine_call)(const std::string&)) {
    add_state_command(
        d, state, std::move(name), Lane::Local, Scope::Control, with_args(args::text("taskId")),
        [engine_call](AppState& s, std::string id) { return ((*s.engine).*engine_call)(id); });
  };
  // Paged listing: page_limit validates the optional limit before the engine is called, and TV_TRY
  // returns either failure early. The engine's page JSON is wrapped in JsonText and becomes the
  // answer.
  add_state_command(d, state, "list_transfers", Lane::Local, Scope::Read,
                    with_args(args::optional_text("cursor"), args::optional_unsigned("limit")),
                    [](AppState& s, std::optional<std::string> cursor,
                       std::optional<std::uint64_t> limit) -> Result<JsonText> {
                      return JsonText{TV_TRY(
                          s.engine->list_transfers_page_json(cursor, TV_TRY(page_limit(limit))))};
                    });
  // Read-only snapshot of the engine's current counters.
  add_state_command(d, state, "get_transfer_stats", Lane::Local, Scope::Read,
                    [](AppState& s) { return s.engine->current_stats(); });
  // Network lane because queuing an upload may reach Drive. The paths are declared as sources, so
  // the data-folder check sees each of them; driveParentId is optional.
  add_state_command(d, state, "enqueue_uploads", Lane::Network, Scope::Control,
                    with_args(args::local_path_list("paths", PathUse::Source),
                              args::optional_text("driveParentId")),
                    [](AppState& s, std::vector<std::string> paths,
                       std::optional<std::string> parent) -> Result<QueuedUploads> {
                      return commands::enqueue_uploads(s, paths, parent);
                    });
  // The items are parsed by read_download_items as one record; the optional targetDir is a target
  // path and is checked like the other declared paths.
  add_state_command(
      d, state, "enqueue_downloads", Lane::Network, Scope::Control,
      with_args(args::record<std::vector<DownloadItemInput>>("items", read_download_items),
                args::optional_local_path("targetDir", PathUse::Target)),
      [](AppState& s, std::vector<DownloadItemInput> items, std::optional<std::string> target_dir) {
        return commands::enqueue_downloads(s, items, target_dir);
      });
  // rawInput is free text containing Drive links, handed as is to the link parser in
  // commands::enqueue_download_from_links.
  add_state_command(
      d, state, "enqueue_download_from_links", Lane::Network, Scope::Control,
      with_args(args::text("rawInput"), args::optional_local_path("targetDir", PathUse::Target)),
      [](AppState& s, std::string raw_input, std::optional<std::string> target_dir) {
        return commands::enqueue_download_from_links(s, raw_input, target_dir);
      });
  // Four per-task commands share one shape: a taskId in and the engine's Status out.
  per_task("pause_transfer", &TransferEngine::pause_transfer);
  per_task("resume_transfer", &TransferEngine::resume_transfer);
  per_task("cancel_transfer", &TransferEngine::cancel_transfer);
  per_task("remove_transfer", &TransferEngine::remove_transfer);
  // Like cancel_all and clear_finished below, this answers whatever the engine call returns,
  // unlike the counting commands that follow.
  queue("pause_all", [](TransferEngine& e) { return e.pause_all_tasks(); });
  // Both answer how many tasks they set going, so "nothing was paused" is
  // not a bare success.
  queue("resume_all", [](TransferEngine& e) -> Result<JsonText> {
    // requeue_tasks returns how many paused tasks it set going. With 3 paused tasks the doubled
    // braces in the format string give the answer {"resumed":3}.
    const std::size_t resumed = TV_TRY(e.requeue_tasks(TransferStatus::Paused));
    return JsonText{fmt::format(R"({{"resumed":{}}})", resumed)};
  });
  queue("retry_failed", [](TransferEngine& e) -> Result<JsonText> {
    // The same shape for failed tasks. For example, 2 failed tasks give {"retried":2}.
    const std::size_t retried = TV_TRY(e.requeue_tasks(TransferStatus::Failed));
    return JsonText{fmt::format(R"({{"retried":{}}})", retried)};
  });
  // The tasks the engine's last stop paused; what a person paused stays so.
  queue("resume_interrupted", [](TransferEngine& e) -> Result<JsonText> {
    // resume_interrupted counts only what the last engine stop paused; the answer has the same
    // {"resumed":n} shape as resume_all.
    const std::size_t resumed = TV_TRY(e.resume_interrupted());
    return JsonText{fmt::format(R"({{"resumed":{}}})", resumed)};
  });
  queue("cancel_all", [](TransferEngine& e) { return e.cancel_all(); });
  queue("clear_finished", [](TransferEngine& e) { return e.clear_finished(); });
  // Local lane: the limits come from local state and not from a network call.
  add_state_command(d, state, "get_drive_limits", Lane::Local, Scope::Read,
                    [](AppState& s) { return commands::get_drive_limits(s); });
  // The body is a plain function taking AppState, passed directly with no argument list.
  add_state_command(d, state, "get_export_formats", Lane::Network, Scope::Read,
                    commands::get_export_formats);
}

// Builder for account commands whose only argument is an email. The body is a function pointer
// that returns the resulting AuthStatus.
void register_account_commands(Dispatcher& d, ManagedState<AppState>& state) {
  auto by_email = [&](std::string name, Result<AuthStatus> (*body)(AppState&, const std::string&)) {
    add_state_command(d, state, std::move(name), Lane::Network, Scope::Control,
                      with_args(args::text("email")),
                      [body](AppState& s, std::string email) { return body(s, email); });
  };
  // Network lane, because reading the auth status may reach the network.
  add_state_command(d, state, "get_auth_status", Lane::Network, Scope::Read,
                    commands::get_auth_status);
  // Stores the client id and secret in local state only, so it runs on the local lane.
  add_state_command(d, state, "save_oauth_config", Lane::Local, Scope::Control,
                    with_args(args::text("clientId"), args::text("clientSecret")),
                    [](AppState& s, std::string id, std::string secret) {
                      return commands::save_oauth_config(s, id, secret);
                    });
  // jsonContent is the text of an OAuth client file, parsed by import_oauth_json.
  add_state_command(d, state, "import_oauth_json", Lane::Local, Scope::Control,
                    with_args(args::text("jsonContent")), [](AppState& s, std::string content) {
                      return commands::import_oauth_json(s, content);
                    });
  // Runs on the network lane, unlike the other two OAuth configuration commands.
  add_state_command(d, state, "reset_oauth_config", Lane::Network, Scope::Control,
                    commands::reset_oauth_config);
  // Both take their place in the order of receipt: a sign-in whose worker
  // starts after a later cancel was carried out is still cancelled.
  // A caller on another machine (the HTTP listener) never opens a browser on
  // the server, whatever it asks: the consent address reaches it as an event.
  add_state_command(
      d, state, "start_oauth_login", Lane::Network, Scope::Control,
      with_args(args::receipt(), args::forced_for_remote(args::optional_boolean("noBrowser"), true),
                args::optional_unsigned<std::uint16_t>("port")),
      commands::start_oauth_login);
  // Signs in from a grant text supplied by the caller instead of through the browser flow.
  add_state_command(
      d, state, "sign_in_with_grant", Lane::Network, Scope::Control, with_args(args::text("grant")),
      [](AppState& s, std::string grant) { return commands::sign_in_with_grant(s, grant); });
  // Local, like the cancel: start_oauth_login holds a network worker while
  // the address is delivered to its listener.
  add_state_command(d, state, "finish_sign_in_with_address", Lane::Local, Scope::Control,
                    with_args(args::text("address")), commands::finish_sign_in_with_address);
  // Local: it must answer while start_oauth_login holds a network worker.
  add_state_command(d, state, "cancel_sign_in", Lane::Local, Scope::Control,
                    with_args(args::receipt()), commands::cancel_sign_in);
  // Takes no arguments; the body works on the current account.
  add_state_command(d, state, "sign_out", Lane::Network, Scope::Control, commands::sign_out);
  // Goes through the by_email builder, so it reads only email and answers an AuthStatus.
  by_email("switch_google_account", commands::switch_google_account);
  // cancelTasks is optional and counts as false when absent, so the account's queued tasks are
  // left alone unless the caller asks.
  add_state_command(d, state, "remove_google_account", Lane::Network, Scope::Control,
                    with_args(args::text("email"), args::optional_boolean("cancelTasks")),
                    [](AppState& s, std::string email, std::optional<bool> cancel_tasks) {
                      return commands::remove_google_account(s, email,
                                                             cancel_tasks.value_or(false));
                    });
}

// A picture's answer keeps its place among the previews until it is written.
CommandReply held_picture_reply(Result<HeldPicture> picture) {
  // A failed picture turns into a failure reply unchanged. On success the JSON becomes the reply
  // body, and the held place is moved into reply.held, so the slot's lifetime now follows the
  // reply.
  if (!picture) return CommandReply::failure(picture.error());
  CommandReply reply = CommandReply::success_json(std::move(picture->json));
  reply.held = std::move(picture->place);
  return reply;
}

// Local-file commands. Most are added with d.add because they need no AppState; the rest use
// add_state_command when they need the engine or zip jobs.
void register_local_commands(Dispatcher& d, ManagedState<AppState>& state) {
  // The four local-file commands need no application state; the reveal uses
  // the state's opener once there is one.
  auto walks = std::make_shared<LocalWalkCache>();
  // A remote caller walks the upload roots as the folder picker does: this
  // machine's own places (its root, its home) would only be refused.
  d.add("list_local_files", Lane::Local, Access{Scope::Read, Remote::PickerRoots},
        with_args(args::optional_local_path("path", PathUse::Shown),
                  args::optional_boolean("showHidden"), args::optional_text("cursor"),
                  args::optional_unsigned("limit")),
        [walks](std::optional<std::string> path, std::optional<bool> show_hidden,
                std::optional<std::string> cursor,
                std::optional<std::uint64_t> limit) -> Result<LocalListing> {
          // The walk cache is created once per registration and shared through the captured
          // shared_ptr, so successive pages of one listing can reuse an earlier walk. showHidden
          // counts as false when absent, and page_limit validates the limit before any walk.
          return list_local_files(LocalEnv::from_process(), path, show_hidden.value_or(false),
                                  cursor, TV_TRY(page_limit(limit)), walks.get());
        });
  // parentPath is a target path and goes through the data-folder check; name is plain text joined
  // under it by create_local_folder.
  d.add("create_local_folder", Lane::Local, Scope::Control,
        with_args(args::local_path("parentPath", PathUse::Target), args::text("name")),
        [](std::string parent, std::string name) { return create_local_folder(parent, name); });
  // Local previews have places of their own: a slow Drive preview does not
  // hold the local pane's pictures back.
  auto local_previews = std::make_shared<ConcurrencyLimit>(kMaxImagePreviewFetches);
  // Every call shares the local_previews limiter captured above, so at most
  // kMaxImagePreviewFetches local previews hold a place at once, and held_picture_reply keeps the
  // place until the reply is written.
  d.add("get_local_image_preview", Lane::Local, Scope::Read,
        with_args(args::local_path("path", PathUse::Shown)), [local_previews](std::string path) {
          return held_picture_reply(get_local_image_preview(path, local_previews));
        });
  // It opens a file manager on this machine's desktop, which no browser has.
  d.add("reveal_in_folder", Lane::Local, Access{Scope::Control, Remote::Refused},
        with_args(args::local_path("path", PathUse::Shown)), [&state](std::string path) {
          // state.get() may be empty before the application state exists. In that case, or when
          // the state has no opener, a fresh DesktopOpener is made for this call only.
          auto s = state.get();
          std::shared_ptr<Opener> opener =
              s && s->opener ? s->opener : std::make_shared<DesktopOpener>();
          return reveal_in_folder(*opener, path);
        });
  // Network lane: the folder is uploaded to Drive under driveParentId.
  add_state_command(
      d, state, "sync_local_folder_to_drive", Lane::Network, Scope::Control,
      with_args(args::local_path("localDir", PathUse::Source), args::text("driveParentId")),
      [](AppState& s, std::string local_dir, std::string parent) -> Result<SyncResult> {
        // Without an engine the command fails with engine_not_ready instead of dereferencing a
        // null engine.
        if (!s.engine) return fail(engine_not_ready());
        return sync_local_folder_to_drive(*s.engine, local_dir, parent);
      });
  add_state_command(
      d, state, "compress_and_enqueue_upload", Lane::Network, Scope::Control,
      with_args(args::local_path_list("paths", PathUse::Source), args::text("archiveName"),
                args::text("compressionLevel"), args::boolean("keepLocalCopy"),
                args::optional_local_path("localDir", PathUse::Target),
                args::optional_text("driveParentId")),
      [](AppState& s, std::vector<std::string> paths, std::string name, std::string level,
         bool keep, std::optional<std::string> local_dir,
         std::optional<std::string> parent) -> Result<std::string> {
        // Needs both the engine and the zip job registry; if either is missing the command fails
        // as not ready.
        if (!s.engine || !s.zip_jobs) return fail(engine_not_ready());
        // Bundles what the job needs: the engine, the registry, the event sink, the clock, the
        // data folder and the user's Downloads folder.
        ZipJobServices services{s.engine,          s.zip_jobs.get(), s.engine->events(),
                                s.engine->clock(), s.data_dir,       user_dir(UserDir::Downloads)};
        // Answers the new job's id.
        return compress_and_enqueue_upload(
            services, {std::move(paths), std::move(name), std::move(level), keep,
                       std::move(local_dir), std::move(parent)});
      });
  // Answers success even when there is no zip job registry, in which case nothing is cancelled.
  add_state_command(d, state, "cancel_zip_job", Lane::Local, Scope::Control,
                    with_args(args::text("jobId")), [](AppState& s, std::string id) -> Status {
                      if (s.zip_jobs) cancel_zip_job(*s.zip_jobs, id);
                      return {};
                    });
}

// Looks the pair up among the stored pairs by pairId and checks its local folder against the data
// folder, passing a one-element span over that field. An unknown id passes here so the following
// command reports it.
Status refuse_pair_folder(AppState& s, TransferEngine& engine, const std::string& pair_id) {
  auto pairs = TV_TRY(list_sync_pairs(engine));
  auto pair = std::ranges::find(pairs, pair_id, &SyncPair::pairId);
  if (pair == pairs.end()) return {};  // run_sync_pair says it is unknown
  return refuse_data_folder_sources(s.data_dir, std::span(&pair->localDir, 1));
}

// Sync pair commands. Each one first gets the engine through engine_of, and each one that changes
// pairs passes its result through tell_watch.
void register_sync_pair_commands(Dispatcher& d, ManagedState<AppState>& state) {
  // Yields the engine pointer or an engine_not_ready failure, so callers can unwrap it with TV_TRY
  // and return early.
  auto engine_of = [](AppState& s) -> Result<TransferEngine*> {
    if (!s.engine) return fail(engine_not_ready());
    return s.engine.get();
  };
  // The watch sleeps while it has nothing to watch; a changed pair wakes it.
  auto tell_watch = [](AppState& s, auto result) {
    if (s.pair_watchers) s.pair_watchers->pairs_changed();
    return result;
  };
  add_state_command(d, state, "add_sync_pair", Lane::Network, Scope::Control,
                    with_args(args::local_path("localDir", PathUse::Source),
                              args::text("driveParentId"), args::optional_boolean("keepInSync")),
                    [engine_of, tell_watch](AppState& s, std::string local_dir, std::string parent,
                                            std::optional<bool> keep) -> Result<SyncPair> {
                      // keepInSync stays optional here; add_sync_pair decides what its absence
                      // means.
                      TransferEngine& engine = *TV_TRY(engine_of(s));
                      return tell_watch(s, add_sync_pair(engine, local_dir, parent, keep));
                    });
  // Reads both sides and changes neither: what adding the pair and running it
  // would do.
  add_state_command(d, state, "get_sync_pair_preview", Lane::Long, Scope::Read,
                    with_args(args::local_path("localDir", PathUse::Source),
                              args::text("driveParentId"), args::caller_gone()),
                    [engine_of](AppState& s, std::string local_dir, std::string parent,
                                std::stop_token gone) -> Result<SyncPairPreview> {
                      // Runs on the Long lane. The caller_gone stop token is moved into the
                      // preview, so a preview whose caller has left can stop.
                      return preview_sync_pair(*TV_TRY(engine_of(s)), local_dir, parent,
                                               std::move(gone));
                    });
  add_state_command(d, state, "list_sync_pairs", Lane::Local, Scope::Read,
                    [engine_of](AppState& s) -> Result<std::vector<SyncPair>> {
                      // Read-only list of the stored pairs. It fails only when there is no engine
                      // or when the store read fails.
                      return list_sync_pairs(*TV_TRY(engine_of(s)));
                    });
  add_state_command(d, state, "run_sync_pair", Lane::Network, Scope::Control,
                    with_args(args::text("pairId")),
                    [engine_of](AppState& s, std::string id) -> Result<SyncPairRun> {
                      TransferEngine& engine = *TV_TRY(engine_of(s));
                      // A pair stored before this check existed may name the
                      // data folder: it does not run either.
                      TV_CHECK(refuse_pair_folder(s, engine, id));
                      // Runs only after the folder check passed. The shared sync_pair_locks is
                      // passed so that a run and a conflict settlement on the same pair can be
                      // kept apart.
                      return run_sync_pair(engine, *s.sync_pair_locks, id);
                    });
  add_state_command(d, state, "pause_sync_pair", Lane::Local, Scope::Control,
                    with_args(args::text("pairId"), args::optional_boolean("paused")),
                    [engine_of, tell_watch](AppState& s, std::string id,
                                            std::optional<bool> paused) -> Result<SyncPair> {
                      // paused is optional; pause_sync_pair decides what an absent value means.
                      TransferEngine& engine = *TV_TRY(engine_of(s));
                      return tell_watch(s, pause_sync_pair(engine, id, paused));
                    });
  add_state_command(d, state, "remove_sync_pair", Lane::Local, Scope::Control,
                    with_args(args::text("pairId")),
                    [engine_of, tell_watch](AppState& s, std::string id) -> Status {
                      TransferEngine& engine = *TV_TRY(engine_of(s));
                      // A removed pair is also reported to the watchers, so they stop watching its
                      // folder.
                      return tell_watch(s, remove_sync_pair(engine, id));
                    });
  // `file` is the pair's own name for the file, relative to its folder (not a
  // path on this machine): only a file the pair recorded as left alone is
  // settled, so it is matched against the records and never opened as given.
  add_state_command(
      d, state, "settle_sync_conflict", Lane::Network, Scope::Control,
      with_args(args::text("pairId"), args::text("file"), args::text("choice")),
      [engine_of](AppState& s, std::string id, std::string path,
                  std::string choice) -> Result<SyncSettled> {
        // Runs the same data-folder refusal as run_sync_pair before anything is downloaded or
        // trashed.
        TransferEngine& engine = *TV_TRY(engine_of(s));
        TV_CHECK(refuse_pair_folder(s, engine, id));
        // The choice text is matched against the words SyncChoice serialises as, and the position
        // of the matched word becomes the enum value, so the word list and the enum order must
        // agree. An unknown word fails as invalid input and names the accepted words.
        const auto words = json_words(std::type_identity<SyncChoice>{});
        const auto word = std::ranges::find(words, choice);
        if (word == words.end())
          return fail(AppError::invalid_input(
              fmt::format("Lựa chọn không hợp lệ: {} (keepBoth, useDrive hoặc useMine)", choice)));
        const auto chosen = static_cast<SyncChoice>(word - words.begin());
        // Callback for settle_sync_conflict: it copies the Drive file's id, size, type, checksums
        // and modified time into a single download item under the given name and queues it into
        // folder.
        auto download = [&engine](const DriveFile& file, const std::string& name,
                                  const std::filesystem::path& folder) -> Status {
          DownloadItemInput item;
          item.fileId = file.id;
          item.name = name;
          item.size = file.size;
          item.mimeType = file.mimeType;
          item.md5Checksum = file.md5Checksum;
          item.sha256Checksum = file.sha256Checksum;
          item.modifiedTime = file.modifiedTime;
          TV_TRY(enqueue_download_item(engine, {item}, folder.string()));
          return {};
        };
        // Through the batch command, so the Drive lists' caches forget it too.
        auto trash = [&s](const std::string& file_id) -> Status {
          // Moves the file to the trash (permanent is false). If Drive deleted nothing, the
          // failure carries the first failure text, or the file id when no failure was listed.
          const DeleteResult done =
              TV_TRY(delete_drive_files(s.drive, s.thumbs_dir, {file_id}, false));
          if (done.deletedIds.empty())
            return fail(AppError::invalid_input(done.failed.empty() ? file_id : done.failed[0]));
          return {};
        };
        // The settlement gets both callbacks, so it can fetch the Drive copy, trash it, or do
        // both, according to the choice.
        return settle_sync_conflict(engine, *s.sync_pair_locks, id, path, chosen, download, trash);
      });
  add_state_command(d, state, "list_drive_changes", Lane::Network, Scope::Read,
                    with_args(args::optional_text("sinceToken")),
                    [](AppState& s, std::optional<std::string> since) {
                      // sinceToken is optional; list_drive_changes decides where listing starts
                      // without one.
                      return list_drive_changes(s.drive, since);
                    });
}

// Drive file commands. All run on the network lane because each one calls Drive through s.drive.
void register_drive_file_commands(Dispatcher& d, ManagedState<AppState>& state) {
  add_state_command(d, state, "list_drive_files", Lane::Network, Scope::Read,
                    with_args(args::text("folderId"), args::optional_text("searchQuery"),
                              args::optional_text("listingId"), args::optional_text("driveId")),
                    [](AppState& s, std::string folder_id, std::optional<std::string> search,
                       std::optional<std::string> listing_id, std::optional<std::string> drive_id) {
                      // The event sink is null when the engine is not ready; the listing still
                      // runs, only without events.
                      EventSink* events = s.engine ? s.engine->events().get() : nullptr;
                      return list_drive_files(s.drive, folder_id, search, listing_id, events,
                                              drive_id);
                    });
  // One item by its id: what a command line checks before it takes an id
  // for a folder (a listing of a missing folder would only look empty).
  add_state_command(d, state, "get_drive_item", Lane::Network, Scope::Read,
                    with_args(args::text("fileId")), [](AppState& s, std::string file_id) {
                      // The third argument is left empty with std::nullopt.
                      return get_drive_file(s.drive, file_id, std::nullopt);
                    });
  add_state_command(d, state, "create_drive_folder", Lane::Network, Scope::Control,
                    with_args(args::text("name"), args::text("parentId")),
                    [](AppState& s, std::string name, std::string parent_id) {
                      return create_drive_folder(s.drive, name, parent_id);
                    });
  // Builds a fresh argument list on each call, shared by the image preview. The thumbnail command
  // spells out the same four arguments plus two of its own.
  auto picture_args = [] {
    return with_args(args::drive_id("fileId"), args::optional_text("thumbnailLink"),
                     args::text("mimeType"), args::unsigned_integer<std::uint64_t>("size"));
  };
  add_state_command(
      d, state, "get_drive_thumbnail", Lane::Network, Scope::Read,
      with_args(args::drive_id("fileId"), args::optional_text("thumbnailLink"),
                args::text("mimeType"), args::unsigned_integer<std::uint64_t>("size"),
                args::optional_text("modifiedTime"), args::optional_text("md5Checksum")),
      [](AppState& s, std::string id, std::optional<std::string> link, std::string mime,
         std::uint64_t size, std::optional<std::string> modified, std::optional<std::string> md5) {
        // Missing modifiedTime or md5Checksum count as empty strings in the version key, so a file
        // without either still gets a version.
        const std::string version = thumbnail_version(modified.value_or(""), md5.value_or(""));
        return get_drive_thumbnail(s.drive, s.thumbs_dir, id, link, mime, size, version);
      });
  // Uses the shared image_previews limiter and held_picture_reply, so a Drive preview keeps its
  // place until the reply is written, the same way local previews do.
  add_state_command(d, state, "get_drive_image_preview", Lane::Network, Scope::Read, picture_args(),
                    [](AppState& s, std::string id, std::optional<std::string> link,
                       std::string mime, std::uint64_t size) {
                      return held_picture_reply(
                          get_drive_image_preview(s.drive, s.image_previews, id, link, mime, size));
                    });
  add_state_command(d, state, "rename_drive_file", Lane::Network, Scope::Control,
                    with_args(args::drive_id("fileId"), args::text("newName")),
                    [](AppState& s, std::string id, std::string name) {
                      // fileId goes through args::drive_id, unlike folderId and parentId above,
                      // which are plain text.
                      return rename_drive_file(s.drive, id, name);
                    });
  add_state_command(d, state, "move_drive_files", Lane::Network, Scope::Control,
                    with_args(args::drive_id_list("fileIds"), args::text("targetParentId")),
                    [](AppState& s, std::vector<std::string> ids, std::string target) {
                      // Every id in fileIds is moved under the same targetParentId.
                      return move_drive_files(s.drive, ids, target);
                    });
  add_state_command(
      d, state, "restore_drive_files", Lane::Network, Scope::Control,
      with_args(args::drive_id_list("fileIds")),
      [](AppState& s, std::vector<std::string> ids) { return restore_drive_files(s.drive, ids); });
  // Takes no arguments: it empties the whole Drive trash.
  add_state_command(d, state, "empty_drive_trash", Lane::Network, Scope::Control,
                    [](AppState& s) { return empty_drive_trash(s.drive); });
  add_state_command(d, state, "delete_drive_files", Lane::Network, Scope::Control,
                    with_args(args::drive_id_list("fileIds"), args::boolean("permanent")),
                    [](AppState& s, std::vector<std::string> ids, bool permanent) {
                      // permanent is a required boolean, so every caller must say whether the
                      // files are trashed or deleted. thumbs_dir is passed so the cached
                      // thumbnails can be handled as well.
                      return delete_drive_files(s.drive, s.thumbs_dir, ids, permanent);
                    });
  add_state_command(
      d, state, "remove_shared_drive_files", Lane::Network, Scope::Control,
      with_args(args::drive_id_list("fileIds"), args::optional_text("userEmail")),
      [](AppState& s, std::vector<std::string> ids, std::optional<std::string> email) {
        // userEmail is optional; remove_own_permissions gets the thumbnail folder as well as the
        // ids.
        return remove_own_permissions(s.drive, s.thumbs_dir, ids, email);
      });
  add_state_command(d, state, "create_drive_share_links", Lane::Network, Scope::Control,
                    with_args(args::drive_id_list("fileIds"), args::optional_text("role")),
                    [](AppState& s, std::vector<std::string> ids, std::optional<std::string> role) {
                      // role is optional; create_drive_share_links decides the default.
                      return create_drive_share_links(s.drive, ids, role);
                    });
  add_state_command(d, state, "revoke_drive_share_links", Lane::Network, Scope::Control,
                    with_args(args::drive_id_list("fileIds")),
                    [](AppState& s, std::vector<std::string> ids) {
                      // Works on a list of ids, like the other batch commands.
                      return revoke_drive_share_links(s.drive, ids);
                    });
}

}  // namespace

// Entry point that fills a dispatcher with every command. The argument check refers to state by
// reference, so state must outlive dispatcher.
void register_commands(Dispatcher& dispatcher, ManagedState<AppState>& state) {
  // Every door's calls, the window's included, pass the data folder's check
  // of the paths each command declares.
  dispatcher.set_argument_check(
      [&state](const CommandInfo& command, const nlohmann::json& args) -> Status {
        // With no application state yet there is no data folder to protect, so every call passes
        // the check.
        auto s = state.get();
        if (!s) return {};
        // The command's info tells which arguments are declared as local paths, and each of those
        // is checked against the data folder.
        return refuse_data_folder_arguments(s->data_dir, command, args);
      });
  // Each group adds its commands to the same dispatcher, sharing the state and the argument check
  // set above.
  register_account_commands(dispatcher, state);
  register_settings_commands(dispatcher, state);
  register_transfer_commands(dispatcher, state);
  register_local_commands(dispatcher, state);
  register_sync_pair_commands(dispatcher, state);
  register_drive_file_commands(dispatcher, state);
}

}  // namespace tessavon
