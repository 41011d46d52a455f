// What changed on Drive for the signed-in account, for scripts: one record
// per change since a token, and the token to pass next time.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "drive_api/changes.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

struct DriveChangeList {
  std::vector<DriveChangeEntry> changes;
  std::string nextToken;

  bool operator==(const DriveChangeList&) const = default;
};
const json::Record<DriveChangeList>& json_record(std::type_identity<DriveChangeList>);

// Without a token: no changes, and the token from which the next call reads
// (what changes from now on). A token Drive no longer honours or cannot
// read is refused with a message saying to start again without one.
Result<DriveChangeList> list_drive_changes(const DriveClient& client,
                                           const std::optional<std::string>& since_token);

}  // namespace tessavon
