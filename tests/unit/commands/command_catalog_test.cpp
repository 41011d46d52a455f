#include "commands/command_catalog.hpp"
#include "commands/account_commands.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"

namespace tessavon {
namespace command_catalog_test {

const CommandInfo* find_command(const std::vector<CommandInfo>& catalog, std::string_view name) {
  auto it = std::ranges::find(catalog, name, &CommandInfo::name);
  return it == catalog.end() ? nullptr : &*it;
}

// The list a front end enumerates is the table itself: every registered
// command once, with its lane and the keys it decodes (what the call does
// not carry, the state and the order of receipt, is not an argument).
TEST(CommandCatalogTest, ListsEveryCommandOfTheTableWithItsLaneAndArguments) {
  const auto catalog = command_catalog();
  ManagedState<AppState> state;
  Dispatcher table;
  register_commands(table, state);
  std::vector<std::string> registered = table.names_on(Lane::Local);
  for (auto& name : table.names_on(Lane::Network)) registered.push_back(name);
  std::ranges::sort(registered);
  std::vector<std::string> listed;
  for (const auto& command : catalog) listed.push_back(command.name);
  EXPECT_EQ(listed, registered);
  EXPECT_TRUE(std::ranges::is_sorted(listed));

  struct Case {
    const char* name;
    Lane lane;
    std::vector<ArgumentInfo> arguments;
  };
  const Case cases[] = {
      {"list_drive_files",
       Lane::Network,
       {{"folderId", false}, {"searchQuery", true}, {"listingId", true}}},
      {"get_settings", Lane::Local, {}},
      {"update_settings", Lane::Local, {{"settings", false}}},
      {"cancel_sign_in", Lane::Local, {}},
      {"start_oauth_login", Lane::Network, {{"noBrowser", true}}},
      {"switch_google_account", Lane::Network, {{"email", false}}},
      {"list_local_files",
       Lane::Local,
       {{"path", true}, {"showHidden", true}, {"cursor", true}, {"limit", true}}},
      {"compress_and_enqueue_upload",
       Lane::Network,
       {{"paths", false},
        {"archiveName", false},
        {"compressionLevel", false},
        {"keepLocalCopy", false},
        {"localDir", true},
        {"driveParentId", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandInfo* command = find_command(catalog, c.name);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->lane, c.lane);
    EXPECT_EQ(command->arguments, c.arguments);
  }
}

TEST(CommandCatalogTest, EventNamesAreUniqueInNameOrder) {
  const auto events = event_names();
  EXPECT_TRUE(std::ranges::is_sorted(events));
  EXPECT_EQ(std::ranges::adjacent_find(events), events.end());
  for (std::string_view name :
       {std::string_view("transfer:update"), std::string_view("drive:list_progress"),
        kDragDropEvent, kSignInUrlEvent})
    EXPECT_NE(std::ranges::find(events, name), events.end()) << name;
}

}  // namespace command_catalog_test
}  // namespace tessavon
