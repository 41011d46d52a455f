// The Drive v3 metadata routes of the test server, over its DriveState:
//   GET  /drive/v3/files                     files.list (q, fields, pageSize, pageToken,
//                                            supportsAllDrives, includeItemsFromAllDrives)
//   GET  /drive/v3/files/generateIds         files.generateIds (count, space, type)
//   GET  /drive/v3/files/{id}                files.get (fields, supportsAllDrives, resource keys)
//   POST /drive/v3/files                     files.create, metadata only (folders, empty files);
//                                            an "id" must come from generateIds and be unused
//   POST /drive/v3/files/{id}/permissions    permissions.create
//   GET  /drive/v3/files/{id}/permissions    permissions.list
//   GET  /drive/v3/drives                    drives.list
//   GET  /drive/v3/about                     about.get (fields required, as on Drive)
// Errors have Drive's JSON form: {"error":{"code":..,"message":..,"errors":[{"reason":..}]}}.
// Items of shared drives are seen only with supportsAllDrives=true (and, in
// listings, includeItemsFromAllDrives=true). Page tokens are bound to the
// query they came from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tessavon::testing {

class TestServer;
class DriveState;
struct Call;
struct DriveItem;

void install_drive_routes(TestServer& server);

// Drive's error body. A `location` names the parameter the answer is about
// (Drive's "location" with "locationType": "parameter").
std::string drive_error_body(int code, std::string_view message, std::string_view reason,
                             std::string_view location = {});

// Why a create may not take the "id" its metadata names: 409 when an item
// has it already, 400 when Drive never generated it; nullopt when it may.
struct IdRefusal {
  int code;
  std::string message;
  std::string reason;
};
std::optional<IdRefusal> refuse_new_id(const DriveState& drive, std::string_view id);

// Answers `item` as files.get does: its resource under the call's "fields"
// mask (or Drive's default fields), or Drive's 400 for a bad mask.
void answer_file(const Call& call, httplib::Response& res, const DriveItem& item);

// The whole files resource of `item`, before any field mask.
nlohmann::ordered_json file_resource(const DriveItem& item);

}  // namespace tessavon::testing
