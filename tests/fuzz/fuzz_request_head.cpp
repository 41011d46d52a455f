// The HTTP listener's first look at a request head, before any body is
// read: the Host, the method, how the body is framed and its declared size.
// The input's first line is "METHOD VERSION"; each further line is one
// header line "Name: value" (a line without ':' is a name with an empty
// value), as libmicrohttpd hands them over, repeats included.
//
// Properties: an accepted head names one allowed Host and GET, HEAD or POST;
// it frames its body at most one way: either no Transfer-Encoding, or a
// single `Transfer-Encoding: chunked` with no Content-Length outside
// HTTP/1.0; every Content-Length it gives names the same number, within the
// bound for a POST. A 501 needs a Transfer-Encoding, a 400 a length or a
// coding. The same head always gets the same answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "lib/web/web_guard.hpp"

namespace {

using namespace tessavon;

constexpr std::uint64_t kMaxBody = 1000;

std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) ==
                  (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Every element of every Content-Length line as a number; false when one is
// not all digits or does not fit.
bool lengths_of(const RequestHead& head, std::vector<std::uint64_t>& out) {
  for (const auto& [name, value] : head.fields) {
    if (!same_name(name, "Content-Length")) continue;
    std::string_view list = value;
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string_view element = trimmed(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (element.empty()) continue;
      std::uint64_t n = 0;
      for (char c : element) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10)
          return false;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      out.push_back(n);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view request_line = next_line(rest);
  const auto space = request_line.find(' ');
  RequestHead head;
  head.method = request_line.substr(0, space);
  head.version =
      space == std::string_view::npos ? std::string_view() : request_line.substr(space + 1);
  while (!rest.empty() && head.fields.size() < 64) {
    const std::string_view line = next_line(rest);
    const auto colon = line.find(':');
    head.fields.emplace_back(line.substr(0, colon), colon == std::string_view::npos
                                                        ? std::string_view()
                                                        : trimmed(line.substr(colon + 1)));
  }
  const std::vector<std::string> allowed = {"nas.example"};
  const HeadRefusal refusal = check_request_head(head, allowed, kMaxBody);
  TESSAVON_FUZZ_CHECK(refusal == check_request_head(head, allowed, kMaxBody));

  unsigned hosts = 0, lengths = 0, codings = 0;
  std::string_view host, coding;
  for (const auto& [name, value] : head.fields) {
    if (same_name(name, "Host")) ++hosts, host = value;
    if (same_name(name, "Content-Length")) ++lengths;
    if (same_name(name, "Transfer-Encoding")) ++codings, coding = value;
  }
  if (refusal == HeadRefusal::Coding) TESSAVON_FUZZ_CHECK(codings > 0);
  if (refusal == HeadRefusal::Framing) TESSAVON_FUZZ_CHECK(lengths > 0 || codings > 0);
  if (refusal == HeadRefusal::TooLarge) TESSAVON_FUZZ_CHECK(head.method == "POST" && lengths > 0);
  if (refusal != HeadRefusal::None) return 0;

  TESSAVON_FUZZ_CHECK(hosts == 1 && host_allowed(host, allowed));
  TESSAVON_FUZZ_CHECK(head.method == "GET" || head.method == "HEAD" || head.method == "POST");
  if (codings > 0) {
    TESSAVON_FUZZ_CHECK(codings == 1 && lengths == 0 && head.version != "HTTP/1.0");
    TESSAVON_FUZZ_CHECK(same_name(trimmed(coding), "chunked"));
  }
  std::vector<std::uint64_t> declared;
  TESSAVON_FUZZ_CHECK(lengths_of(head, declared));
  TESSAVON_FUZZ_CHECK(lengths == 0 || !declared.empty());
  TESSAVON_FUZZ_CHECK(
      std::ranges::all_of(declared, [&](std::uint64_t n) { return n == declared.front(); }));
  if (head.method == "POST" && !declared.empty()) TESSAVON_FUZZ_CHECK(declared.front() <= kMaxBody);
  return 0;
}
