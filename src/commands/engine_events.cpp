#include <algorithm>
#include <array>

#include "commands/account_commands.hpp"
#include "commands/command_catalog.hpp"
#include "commands/engine_methods.hpp"
#include "engine/events.hpp"
#include "files/drive_item_commands.hpp"
#include "local/sync_pairs.hpp"
#include "local/zip_progress.hpp"

namespace tessavon {

namespace {

// Every event the page may receive, in name order, with the scope a
// stream's caller needs to receive it.
constexpr auto kEvents = std::to_array<EventInfo>({
    // The sign-in address, its state and port: only for who may sign in.
    {kSignInUrlEvent, Scope::Control},
    {kDriveListProgressEvent, Scope::Read},
    {kEngineLinkEvent, Scope::Read},
    {kSyncPairEvent, Scope::Read},
    {kQueueFinishedEvent, Scope::Read},
    {kTransferStatsEvent, Scope::Read},
    {kTransferUpdateEvent, Scope::Read},
    // Paths of this machine's files dragged over the window.
    {kDragDropEvent, Scope::Control},
    {kDragEnterEvent, Scope::Control},
    {kDragLeaveEvent, Scope::Control},
    {kDragOverEvent, Scope::Control},
    {kZipProgressEvent, Scope::Read},
});

constexpr auto kEventNames = [] {
  std::array<std::string_view, kEvents.size()> names{};
  for (std::size_t i = 0; i < kEvents.size(); ++i) names[i] = kEvents[i].name;
  return names;
}();

}  // namespace

std::span<const EventInfo> engine_events() {
  return kEvents;
}

Scope event_scope(std::string_view name) {
  const auto found = std::ranges::find(kEvents, name, &EventInfo::name);
  return found == kEvents.end() ? Scope::Control : found->scope;
}

std::span<const std::string_view> event_names() {
  return kEventNames;
}

}  // namespace tessavon
