/*
 * Builds the text a failed command answers, adding each cause of an Http error after " — ", and
 * then quotes and escapes it as one JSON string.
 */
#include "base/ipc_error.hpp"

#include "base/json_write.hpp"

namespace tessavon {

std::string ipc_error_text(const AppError& error) {
  std::string text = error.message();
  if (const auto* http = error.http_error()) {
    for (const auto& cause : http->causes) {
      text += " — ";
      text += cause;
    }
  }
  return text;
}

std::string app_error_to_ipc(const AppError& error) {
  std::string json;
  append_json_string(json, ipc_error_text(error));
  return json;
}

}  // namespace tessavon
