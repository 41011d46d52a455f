// The updater as the page reaches it, one table for the window and the
// headless bridge:
//   "plugin:updater|source"                {origin, canInstall}: where updates
//                                          come from, and whether this build
//                                          can verify (so install) one
//   "plugin:updater|check"                 a found update, handed out under a
//                                          numeric id ("rid"), or null; always
//                                          null when nothing could be
//                                          installed (no public key)
//   "plugin:updater|download_and_install"  installs the update of {rid}; its
//                                          progress goes to the page's
//                                          channel {onEvent} as Started,
//                                          Progress and Finished messages
//   "plugin:resources|close"               forgets the update of {rid}
// The page only ever names an update by its id, so it can install nothing
// but what the update server offered and the updater checked.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "commands/dispatcher.hpp"
#include "lib/facilities/facilities.hpp"
#include "lib/update/updater.hpp"

namespace tessavon {

class UpdateFacilities {
 public:
  // Null while the application has not started (the window builds its
  // updater on the application's HTTP client).
  using UpdaterSource = std::function<std::shared_ptr<Updater>()>;
  // Delivers one message (JSON text) to a channel of the page; any thread.
  using ChannelSender = std::function<void(long long channel, std::string message_json)>;

  // Checks and downloads run on the dispatcher's workers; it must outlive
  // them, and this object must outlive the dispatcher's waiting for them.
  UpdateFacilities(Dispatcher& dispatcher, UpdaterSource updater, ChannelSender send_channel);
  UpdateFacilities(const UpdateFacilities&) = delete;
  UpdateFacilities& operator=(const UpdateFacilities&) = delete;

  void add_to(Facilities& facilities);

 private:
  void source(Responder reply);
  void check(Responder reply);
  void download_and_install(const nlohmann::json& args, Responder reply);
  void close(const nlohmann::json& args, Responder reply);

  Dispatcher& dispatcher_;
  UpdaterSource updater_;
  ChannelSender send_channel_;
  // Updates found by a check, until the page installs or closes them.
  std::mutex mutex_;
  std::map<long long, UpdateInfo> updates_;
  long long next_id_ = 1;
};

}  // namespace tessavon
