/*
 * Registers the updater's facilities, which share a table of found updates keyed by id and guarded
 * by mutex_. check runs on a dispatcher worker and stores each found update under the next id
 * before answering with it. download_and_install looks the id up on the caller's thread, then
 * installs on a worker and forwards progress to the page's channel; close drops an id. Each call
 * asks updater_ afresh, so a call made before the application starts gets the not-started error.
 */
#include "lib/facilities/update_facilities.hpp"

#include <optional>

#include "base/json_write.hpp"
#include "base/logging.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kUpdateLog = "tessavon_lib::update";

using nlohmann::ordered_json;

// An absent date or body becomes JSON null rather than being left out, so the page always sees all
// five keys.
ordered_json update_json(long long rid, const UpdateInfo& u) {
  ordered_json j;
  j["rid"] = rid;
  j["currentVersion"] = u.current_version;
  j["version"] = u.version;
  j["date"] = u.date ? ordered_json(*u.date) : ordered_json(nullptr);
  j["body"] = u.body ? ordered_json(*u.body) : ordered_json(nullptr);
  return j;
}

// Null data is left out, so the finish message is just {"event":"Finished"}.
std::string channel_message(std::string_view event, ordered_json data) {
  ordered_json m;
  m["event"] = event;
  if (!data.is_null()) m["data"] = std::move(data);
  return dump_json(m);
}

constexpr std::string_view kNotStarted = "the application is not started yet";

// "https://host[:port]" of a URL: what the page names as the update server.
std::string url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto path = url.find('/', scheme_end + 3);
  return std::string(url.substr(0, path));
}

}  // namespace

UpdateFacilities::UpdateFacilities(Dispatcher& dispatcher, UpdaterSource updater,
                                   ChannelSender send_channel)
    : dispatcher_(dispatcher),
      updater_(std::move(updater)),
      send_channel_(std::move(send_channel)) {}

// Each handler captures this, so this object must outlive every call made through f.
void UpdateFacilities::add_to(Facilities& f) {
  f.add("plugin:updater|source",
        [this](const nlohmann::json&, Responder reply) { source(std::move(reply)); });
  f.add("plugin:updater|check",
        [this](const nlohmann::json&, Responder reply) { check(std::move(reply)); });
  f.add("plugin:updater|download_and_install", [this](const nlohmann::json& args, Responder reply) {
    download_and_install(args, std::move(reply));
  });
  f.add("plugin:resources|close",
        [this](const nlohmann::json& args, Responder reply) { close(args, std::move(reply)); });
}

void UpdateFacilities::source(Responder reply) {
  auto updater = updater_();
  // Answered on the caller's thread. origin is null when there are no endpoints, and canInstall is
  // simply whether a public key is configured.
  if (!updater) return reply(facility_error(kNotStarted));
  const auto& config = updater->config();
  ordered_json j;
  j["origin"] = config.endpoints.empty() ? ordered_json(nullptr)
                                         : ordered_json(url_origin(config.endpoints.front()));
  j["canInstall"] = !config.pubkey.empty();
  reply(CommandReply::success(std::move(j)));
}

void UpdateFacilities::check(Responder reply) {
  // The reply moves into the worker, and every path through the task answers it exactly once.
  dispatcher_.spawn([this, reply = std::move(reply)]() mutable {
    auto updater = updater_();
    if (!updater) return reply(facility_error(kNotStarted));
    // Without a key every update would be refused at install: offering one
    // would only announce, at each start, what can never be installed.
    if (updater->config().pubkey.empty()) return reply(CommandReply::success(nullptr));
    auto found = updater->check();
    if (!found) return reply(facility_error(found.error()));
    if (!*found) return reply(CommandReply::success(nullptr));
    // Ids start at 1 and only grow, so two checks that find the same version hand out two ids.
    long long id = 0;
    {
      std::lock_guard lock(mutex_);
      id = next_id_++;
      updates_[id] = **found;
    }
    reply(CommandReply::success(update_json(id, **found)));
  });
}

void UpdateFacilities::download_and_install(const nlohmann::json& args, Responder reply) {
  const auto id = integer_argument(args, "rid");
  const auto channel = integer_argument(args, "onEvent");
  std::optional<UpdateInfo> update;
  {
    std::lock_guard lock(mutex_);
    if (id)
      if (auto it = updates_.find(*id); it != updates_.end()) update = it->second;
  }
  if (!update) return reply(facility_error("no update with this id was found"));
  dispatcher_.spawn(
      [this, update = std::move(*update), channel, reply = std::move(reply)]() mutable {
        auto updater = updater_();
        if (!updater) return reply(facility_error(kNotStarted));
        // send does nothing when onEvent was not an integer. The progress callbacks capture send
        // and each other by reference, so they must not be called after
        // updater->download_and_install returns.
        auto send = [this, channel](std::string_view event, ordered_json data) {
          if (channel) send_channel_(*channel, channel_message(event, std::move(data)));
        };
        DownloadProgress progress;
        progress.started = [&](std::optional<std::uint64_t> length) {
          ordered_json data;
          // contentLength is null when the download's length is unknown.
          data["contentLength"] = length ? ordered_json(*length) : ordered_json(nullptr);
          send("Started", std::move(data));
        };
        progress.chunk = [&](std::uint64_t n) {
          ordered_json data;
          data["chunkLength"] = n;
          send("Progress", std::move(data));
        };
        progress.finished = [&] { send("Finished", nullptr); };
        auto installed = updater->download_and_install(update, progress);
        if (!installed) return reply(facility_error(installed.error()));
        log_info(kUpdateLog, "installed version {}; a restart starts it", update.version);
        // The installed update stays in updates_ until the page closes its id.
        reply(CommandReply::success(nullptr));
      });
}

void UpdateFacilities::close(const nlohmann::json& args, Responder reply) {
  // close always succeeds, even for an unknown or missing rid.
  if (auto id = integer_argument(args, "rid")) {
    std::lock_guard lock(mutex_);
    updates_.erase(*id);
  }
  reply(CommandReply::success(nullptr));
}

}  // namespace tessavon
