// Who the signed-in user is and how much Drive storage the account has and
// uses, answered as an AuthStatus with the user and storage fields filled.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_status.hpp"
#include "base/error.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

inline constexpr std::string_view kAboutFieldsQuery =
    "/about?fields=user(displayName,emailAddress,photoLink),storageQuota(limit,usage)";

struct AboutUserWire {
  std::optional<std::string> displayName;
  std::optional<std::string> emailAddress;
  std::optional<std::string> photoLink;
};

struct AboutQuotaWire {
  std::optional<std::string> limit;  // decimal bytes
  std::optional<std::string> usage;  // decimal bytes
};

struct AboutWire {
  std::optional<AboutUserWire> user;
  std::optional<AboutQuotaWire> storageQuota;
};

// Every member optional; a repeated member, a member of another JSON type or
// an array of the wrong length fails the whole body.
std::expected<AboutWire, std::string> read_about_wire(std::string_view body);

// configured and authenticated true, the user fields as Drive gave them, the
// sizes read by parse_drive_u64 (absent when unreadable), nothing else.
AuthStatus auth_status_from_about(AboutWire wire);

// The raw answer, for callers that want only the e-mail address. Sent on the
// pool's primary client, bounded as a whole by the auth request time-out.
Result<AboutWire> read_drive_about(const DriveClient& client, std::stop_token stop = {});

Result<AuthStatus> get_drive_about(const DriveClient& client, std::stop_token stop = {});

// about.exportFormats: for each Google-apps MIME type, the MIME types the
// account can export it to.
using AccountExportFormats = std::map<std::string, std::vector<std::string>, std::less<>>;

// Reads {"exportFormats": {kind: [type, ...]}}; an answer without the member
// is an empty map. Anything of another shape is an error text.
std::expected<AccountExportFormats, std::string> read_export_formats_wire(std::string_view body);

Result<AccountExportFormats> read_account_export_formats(const DriveClient& client,
                                                         std::stop_token stop = {});

}  // namespace tessavon
