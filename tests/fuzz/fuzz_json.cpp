// Every JSON reader of outside text on the same bytes: Drive's answers
// (files, lists, shared drives, permissions, about, share links, errors),
// the token endpoint's answers, and the records the program stores and reads
// back (tokens, OAuth client, accounts, settings).
//
// Besides "never crash", the properties are:
//  * the strict reader and nlohmann's parser agree on what is JSON (the
//    strict reader stops at its nesting limit, which nlohmann does not have);
//  * a stored record that reads writes back to text that reads as the same
//    record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/stored_tokens.hpp"
#include "base/json_reader.hpp"
#include "drive_api/about.hpp"
#include "drive_api/drive_error.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/share_links.hpp"
#include "fuzz_check.hpp"
#include "store/settings.hpp"

namespace {

using namespace tessavon;

// Deeper than the strict reader's nesting limit.
bool deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

void strict_reader_agrees_with_nlohmann(std::string_view text) {
  json::Reader reader(text);
  const bool strict_ok = reader.skip_value().has_value() && reader.finish().has_value();
  // nlohmann skips a byte order mark at the start; the strict reader does not.
  if (text.starts_with("\xEF\xBB\xBF") || deeper_than(text, 100)) return;
  // nlohmann takes a NUL byte for the end of the input and accepts what came
  // before it; a NUL is valid nowhere in JSON text, not even in a string.
  if (text.find('\0') != std::string_view::npos) {
    TESSAVON_FUZZ_CHECK(!strict_ok);
    return;
  }
  const bool lenient_ok = nlohmann::json::accept(text);
  TESSAVON_FUZZ_CHECK(strict_ok == lenient_ok);
}

template <typename Parse, typename Write>
void round_trips(std::string_view text, Parse parse, Write write) {
  auto first = parse(text);
  if (!first) return;
  const std::string written = write(*first);
  TESSAVON_FUZZ_CHECK(nlohmann::json::accept(written));
  auto second = parse(written);
  TESSAVON_FUZZ_CHECK(second.has_value());
  TESSAVON_FUZZ_CHECK(*second == *first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  strict_reader_agrees_with_nlohmann(text);

  // Drive's answers.
  if (auto file = read_drive_file_wire(text)) {
    const std::string out = drive_file_json(drive_file_from_wire(std::move(*file)));
    TESSAVON_FUZZ_CHECK(nlohmann::json::accept(out));
  }
  if (auto list = read_drive_list_wire(text)) {
    std::vector<DriveFile> files;
    for (auto& wire : list->files) files.push_back(drive_file_from_wire(std::move(wire)));
    TESSAVON_FUZZ_CHECK(nlohmann::json::accept(drive_files_json(files)));
  }
  (void)read_shared_drive_list_wire(text);
  (void)read_permission_list_wire(text);
  if (auto about = read_about_wire(text)) (void)auth_status_from_about(std::move(*about));
  if (auto meta = read_share_link_meta_wire(text)) (void)share_url(*meta);
  for (const std::uint16_t status : {400, 403, 404, 429, 500}) {
    const DriveFailure failure = drive_error_from_body(status, text);
    (void)failure.error.message();
  }

  // The token endpoint.
  if (auto reply = parse_google_token_response(text))
    (void)new_tokens_from_response(std::move(*reply), 1'700'000'000, std::nullopt);

  // Stored records.
  round_trips(text, parse_stored_tokens, stored_tokens_json);
  round_trips(text, parse_oauth_config, oauth_config_json);
  round_trips(text, parse_accounts_registry, accounts_registry_json);
  round_trips(text, parse_settings, settings_json);
  (void)parse_google_credentials_wrapper(text);
  (void)parse_google_credentials_body(text);
  return 0;
}
