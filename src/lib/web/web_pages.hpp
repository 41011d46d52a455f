// The listener's own small pages: the sign-in form that exchanges a token
// for a session cookie. It is plain HTML with its script and style as files
// of their own, so the strict policy (no inline script) holds for it too.
#pragma once

#include <string_view>

namespace tessavon {

struct WebPage {
  std::string_view path;
  std::string_view mime_type;
  std::string_view body;
};

// The sign-in page, its script and its style; nullptr for another path.
const WebPage* sign_in_page(std::string_view path);

// The policy the sign-in files are served under.
inline constexpr std::string_view kSignInPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace tessavon
