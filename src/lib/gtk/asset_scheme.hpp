// Serves the embedded assets to the web view under the "tessavon" scheme,
// each response carrying the content security policy.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "lib/app/assets.hpp"

namespace tessavon {

inline constexpr const char* kAssetScheme = "tessavon";
inline constexpr const char* kAssetOrigin = "tessavon://localhost";

// Registers the scheme on `context` as a secure, CORS-enabled origin of its
// own. `table` must outlive the context; the policy is copied.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& table,
                           std::string base_policy);

}  // namespace tessavon
