// One Drive item read as a wire record: the few fields a caller needs, in
// whichever drive the user reaches it.
#pragma once

#include <stop_token>
#include <string_view>

#include <fmt/format.h>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/wire_record.hpp"

namespace tessavon {

// GET {api_base}/files/{id}?fields=`fields`. `fields` is this program's own
// list, never outside input. An item that is gone answers Drive's 404 as the
// error.
template <typename Wire>
Result<Wire> read_file_fields(const DriveClient& client, std::string_view file_id,
                              std::string_view fields, std::stop_token stop = {}) {
  TV_CHECK(validate_drive_id(file_id));
  DriveRequest request;
  request.url =
      fmt::format("{}/files/{}?fields={}&supportsAllDrives=true", client.api_base, file_id, fields);
  return send_with_retry<Wire>(client, request, read_json_body(read_wire_record<Wire>),
                               std::move(stop));
}

}  // namespace tessavon
