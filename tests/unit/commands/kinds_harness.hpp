// Google's own kinds through the command table: an application state whose
// engine has the real upload and download workers against the local test
// server (Drive's metadata, upload and media routes; scheduler not started:
// tests run passes), with a download folder of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "engine/download/downloader.hpp"
#include "support/command_answer.hpp"
#include "support/media_routes.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon::testing {

struct KindsHarness {
  explicit KindsHarness(AppSettings settings = default_settings()) {
    fx.download_worker = std::make_shared<DownloadWorker>();
    settings.downloadDir = downloads().string();
    fx.make_engine(std::move(settings));
    auto s = std::make_shared<AppState>();
    s->tokens = fx.f.tokens;
    s->drive = fx.drive;
    s->thumbs_dir = fx.files.path() / "data" / "thumbs";
    s->engine = fx.engine;
    s->clock = fx.f.clock;
    s->data_dir = fx.files.path() / "data";
    state = s;
    register_commands(dispatcher, slot);
    slot.manage(s);
  }

  CommandAnswer call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    dispatcher.invoke(name, CommandPayload{std::move(args)},
                      [promise](CommandReply r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from " << name;
      return {false, "no answer"};
    }
    return read_answer(future.get());
  }

  // Runs scheduler passes until every task of `tasks` (a command's answer)
  // has ended (a pass starts only as many as the limits allow); answers
  // their final records in the same order.
  std::vector<TransferTask> run(const nlohmann::ordered_json& tasks) {
    std::vector<TransferTask> out;
    for (const auto& t : tasks) {
      const std::string id = t["id"].get<std::string>();
      const bool ended = eventually(
          [&] {
            fx.engine->scheduler_pass();
            if (fx.engine->has_job(id)) return false;
            const auto status = fx.task(id).status;
            return status != TransferStatus::Queued && status != TransferStatus::Hashing &&
                   status != TransferStatus::Running;
          },
          std::chrono::seconds(120));
      if (!ended) ADD_FAILURE() << "task " << id << " did not end";
      out.push_back(fx.task(id));
    }
    return out;
  }

  std::filesystem::path downloads() const { return fx.files.path() / "downloads"; }

  UploadFixture fx;
  MediaRoutes media{fx.f.server};
  std::shared_ptr<AppState> state;
  ManagedState<AppState> slot;
  Dispatcher dispatcher;
};

}  // namespace tessavon::testing
