#include "commands/command_table.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(CommandTableTest, CommandsThatNeedNoNetworkRunOnTheLocalLane) {
  ManagedState<AppState> state;  // outlives the dispatcher
  Dispatcher d;
  register_commands(d, state);
  // Settings and queue commands answer from local state: a settings query
  // once waited 159 s behind seventy slow Drive commands.
  for (const char* name :
       {"get_settings", "update_settings", "list_transfers", "pause_transfer", "resume_transfer",
        "cancel_transfer", "remove_transfer", "pause_all", "resume_all", "retry_failed",
        "cancel_all", "clear_finished", "get_drive_limits", "save_oauth_config",
        "import_oauth_json", "cancel_sign_in"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(d.contains(name));
    EXPECT_EQ(d.lane_of(name), Lane::Local);
  }
  for (const char* name : {"get_auth_status", "start_oauth_login", "sign_out",
                           "switch_google_account", "remove_google_account", "reset_oauth_config",
                           "enqueue_uploads", "enqueue_downloads", "enqueue_download_from_links"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(d.contains(name));
    EXPECT_EQ(d.lane_of(name), Lane::Network);
  }
}

}  // namespace
}  // namespace tessavon
