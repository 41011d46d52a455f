// A picture answered to the page: a data URL, written straight as the one
// JSON string the command answers, so the megabytes of its Base64 are
// written once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tessavon {

// "data:{mime};base64,{standard padded Base64 of the bytes}".
std::string to_data_url(std::string_view mime_type, std::string_view bytes);

// The same data URL as a JSON string, quotes included.
std::string data_url_json(std::string_view mime_type, std::string_view bytes);

// A picture answer: the data URL as one JSON string (data_url_json), and
// the place among the previews it holds until it has been written out.
struct HeldPicture {
  std::string json;
  std::shared_ptr<void> place;
};

}  // namespace tessavon
