// What the sign-in's loopback listener writes back to the browser: complete
// HTTP/1.1 replies (head and HTML page) that end the connection.
#pragma once

#include <string>
#include <string_view>

namespace tessavon {

// "HTTP/1.1 404 Not Found" without a body, for the browser's icon request and
// every other request that is not this sign-in's callback.
std::string not_found_reply();
// 200 with the success page, sent once the code has been exchanged.
std::string success_reply();
// 502 with a page asking the user to go back to the application, sent when
// the code could not be exchanged for tokens.
std::string exchange_failed_reply();
// 400 with Google's error value shown as text.
std::string refusal_reply(std::string_view error);
// 400 asking the user to tick the Google Drive permission.
std::string missing_permission_reply();

// Every character that HTML could read as markup written as a reference.
std::string html_escape(std::string_view text);

}  // namespace tessavon
