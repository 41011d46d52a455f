#include "commands/command_catalog.hpp"
#include "commands/account_commands.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/engine_methods.hpp"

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
  for (auto& name : table.names_on(Lane::Long)) registered.push_back(name);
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
       {{"folderId", false}, {"searchQuery", true}, {"listingId", true}, {"driveId", true}}},
      {"get_settings", Lane::Local, {}},
      {"update_settings",
       Lane::Local,
       {{"settings", false, LocalPath::None, {"downloadDir"}, std::nullopt, PathUse::Target}}},
      {"cancel_sign_in", Lane::Local, {}},
      {"start_oauth_login",
       Lane::Network,
       {{"noBrowser", true, LocalPath::None, {}, nlohmann::json(true)}, {"port", true}}},
      {"sign_in_with_grant", Lane::Network, {{"grant", false}}},
      {"finish_sign_in_with_address", Lane::Local, {{"address", false}}},
      {"switch_google_account", Lane::Network, {{"email", false}}},
      {"list_local_files",
       Lane::Local,
       {{"path", true, LocalPath::One, {}, std::nullopt, PathUse::Shown},
        {"showHidden", true},
        {"cursor", true},
        {"limit", true}}},
      {"compress_and_enqueue_upload",
       Lane::Network,
       {{"paths", false, LocalPath::List, {}, std::nullopt, PathUse::Source},
        {"archiveName", false},
        {"compressionLevel", false},
        {"keepLocalCopy", false},
        {"localDir", true, LocalPath::One, {}, std::nullopt, PathUse::Target},
        {"driveParentId", true}}},
      // Hashes whole folders: never on the network lane's workers.
      {"get_sync_pair_preview",
       Lane::Long,
       {{"localDir", false, LocalPath::One, {}, std::nullopt, PathUse::Source},
        {"driveParentId", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandInfo* command = find_command(catalog, c.name);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->lane, c.lane);
    EXPECT_EQ(command->arguments, c.arguments);
  }
}

// Whether a key reads like a path on this machine: "path", "paths" and
// anything ending in Path, Paths, Dir or Dirs ("localDir", "targetDir").
bool looks_like_a_path(std::string_view key) {
  if (key == "path" || key == "paths") return true;
  for (std::string_view end : {"Path", "Paths", "Dir", "Dirs"})
    if (key.ends_with(end)) return true;
  return false;
}

// The listener's path gate and the data folder's check walk exactly what
// the registrations declare, so an argument that names a path but is
// declared as plain text would let a browser name any folder of the server
// (add_sync_pair's localDir once did), and one declared without saying
// whether it is read or written would let a download write into the data
// folder. Every command must also say who may call it.
TEST(CommandCatalogTest, EveryCommandDeclaresItsScopeAndEveryPathArgumentAsALocalPath) {
  const auto catalog = command_catalog();
  for (const CommandInfo& command : catalog) {
    SCOPED_TRACE(command.name);
    EXPECT_TRUE(command.scope.has_value()) << "registered without a scope";
    for (const ArgumentInfo& arg : command.arguments) {
      if (looks_like_a_path(arg.key))
        EXPECT_NE(arg.local_path, LocalPath::None) << arg.key << " is not declared a local path";
      else
        EXPECT_EQ(arg.local_path, LocalPath::None) << arg.key;
      const bool names_paths = arg.local_path != LocalPath::None || !arg.local_path_fields.empty();
      EXPECT_EQ(arg.path_use.has_value(), names_paths)
          << arg.key
          << (names_paths ? " names local paths without saying whether a source or a"
                            " target"
                          : " is declared a source or target but names no path");
    }
  }
  const CommandInfo* settings = find_command(catalog, "update_settings");
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->arguments.size(), 1u);
  EXPECT_EQ(settings->arguments[0].local_path_fields, std::vector<std::string>{"downloadDir"});

  struct Case {
    const char* name;
    const char* key;
    LocalPath kind;
  };
  const Case cases[] = {
      {"add_sync_pair", "localDir", LocalPath::One},
      {"enqueue_uploads", "paths", LocalPath::List},
      {"compress_and_enqueue_upload", "paths", LocalPath::List},
      {"compress_and_enqueue_upload", "localDir", LocalPath::One},
      {"list_local_files", "path", LocalPath::One},
      {"enqueue_downloads", "targetDir", LocalPath::One},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.key);
    const CommandInfo* command = find_command(catalog, c.name);
    ASSERT_NE(command, nullptr);
    auto arg = std::ranges::find(command->arguments, std::string(c.key), &ArgumentInfo::key);
    ASSERT_NE(arg, command->arguments.end());
    EXPECT_EQ(arg->local_path, c.kind);
  }
}

// A read-only token may look and never change: the table's readers are
// exactly its get_... and list_... commands (list_sync_pairs,
// get_export_formats and list_drive_changes among them, which a hand-kept
// list once left out), and whatever else it holds needs control.
// Every path argument of the table and what it is: a new one, or one whose
// use changes, is a decision about the data folder that this list records.
TEST(CommandCatalogTest, EveryPathArgumentIsASourceOrATarget) {
  struct Declared {
    std::string command;
    std::string key;
    PathUse use;
    bool operator==(const Declared&) const = default;
  };
  std::vector<Declared> declared;
  for (const CommandInfo& command : command_catalog())
    for (const ArgumentInfo& arg : command.arguments)
      if (arg.path_use) declared.push_back({command.name, arg.key, *arg.path_use});
  const std::vector<Declared> want = {
      {"add_sync_pair", "localDir", PathUse::Source},
      {"compress_and_enqueue_upload", "paths", PathUse::Source},
      {"compress_and_enqueue_upload", "localDir", PathUse::Target},
      {"create_local_folder", "parentPath", PathUse::Target},
      {"enqueue_download_from_links", "targetDir", PathUse::Target},
      {"enqueue_downloads", "targetDir", PathUse::Target},
      {"enqueue_uploads", "paths", PathUse::Source},
      {"get_local_image_preview", "path", PathUse::Shown},
      {"get_sync_pair_preview", "localDir", PathUse::Source},
      {"list_local_files", "path", PathUse::Shown},
      {"reveal_in_folder", "path", PathUse::Shown},
      {"sync_local_folder_to_drive", "localDir", PathUse::Source},
      {"update_settings", "settings", PathUse::Target},
  };
  EXPECT_EQ(declared, want);
}

// What a remote caller gets besides its scope is declared with the command:
// the file manager on the server's desktop is refused, the local listing
// walks the picker's roots, everything else is served as to the owner.
TEST(CommandCatalogTest, OnlyTheRevealIsRefusedRemotelyAndOnlyTheListingWalksTheRoots) {
  for (const CommandInfo& command : command_catalog()) {
    SCOPED_TRACE(command.name);
    const Remote want = command.name == "reveal_in_folder"   ? Remote::Refused
                        : command.name == "list_local_files" ? Remote::PickerRoots
                                                             : Remote::Served;
    EXPECT_EQ(command.remote, want);
  }
}

TEST(CommandCatalogTest, ACommandIsReadScopeExactlyWhenItOnlyLooks) {
  const auto catalog = command_catalog();
  for (const CommandInfo& command : catalog) {
    SCOPED_TRACE(command.name);
    const bool looks = command.name.starts_with("get_") || command.name.starts_with("list_");
    EXPECT_EQ(command.scope, looks ? Scope::Read : Scope::Control);
  }
  for (const char* name : {"list_sync_pairs", "get_export_formats", "list_drive_changes"}) {
    const CommandInfo* command = find_command(catalog, name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->scope, Scope::Read) << name;
  }
}

// The engine's own methods are declared once with their scope, and what a
// door asks (required_scope) comes from them or from the registration.
TEST(CommandCatalogTest, TheScopeADoorAsksComesFromTheDeclarations) {
  ManagedState<AppState> state;
  Dispatcher table(1, 1);
  register_commands(table, state);
  table.add("made_by_a_test", Lane::Local, with_args(args::text("x")),
            [](std::string) -> Status { return {}; });
  struct Case {
    const char* name;
    Scope scope;
  };
  const Case cases[] = {
      {"engine_info", Scope::Read},        {"list_methods", Scope::Read},
      {"subscribe", Scope::Read},          {"unsubscribe", Scope::Read},
      {"list_server_folder", Scope::Read}, {"stop_engine", Scope::Control},
      {"list_sync_pairs", Scope::Read},    {"add_sync_pair", Scope::Control},
      {"made_by_a_test", Scope::Control},  // registered without a scope
      {"no_such_command", Scope::Control},
  };
  for (const Case& c : cases) EXPECT_EQ(required_scope(table, c.name), c.scope) << c.name;

  const auto read = read_scope_commands();
  EXPECT_TRUE(std::ranges::is_sorted(read));
  for (const char* name : {"engine_info", "list_server_folder", "list_sync_pairs", "get_settings"})
    EXPECT_NE(std::ranges::find(read, name), read.end()) << name;
  for (const char* name : {"stop_engine", "add_sync_pair", "update_settings"})
    EXPECT_EQ(std::ranges::find(read, name), read.end()) << name;
  EXPECT_NE(command_names_typescript().find("export const READ_SCOPE_COMMANDS = [\n"),
            std::string::npos);
}

TEST(CommandCatalogTest, EventNamesAreUniqueInNameOrder) {
  const auto events = event_names();
  EXPECT_TRUE(std::ranges::is_sorted(events));
  EXPECT_EQ(std::ranges::adjacent_find(events), events.end());
  for (std::string_view name :
       {std::string_view("transfer:update"), std::string_view("drive:list_progress"),
        kDragDropEvent, kSignInUrlEvent, kEngineLinkEvent})
    EXPECT_NE(std::ranges::find(events, name), events.end()) << name;
}

}  // namespace command_catalog_test
}  // namespace tessavon
