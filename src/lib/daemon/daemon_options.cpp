/*
 * Holds the daemon's option table and reads options from the command line and from the data
 * folder's daemon.conf into name/value pairs. Both readers send each option through `take`, which
 * looks it up, checks whether it takes a value and runs its check; the conf reader also refuses
 * options not allowed in the file. merge_daemon_args lets the command line override the file by
 * name, daemon_argv turns the result back into words for the later parsers, and daemon_usage
 * prints the table.
 */
#include "lib/daemon/daemon_options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "lib/web/web_listener.hpp"

namespace tessavon {

namespace {

// The check's contract: nullopt accepts the value, and text is the reason it is refused.
std::optional<std::string> listen_address(std::string_view value) {
  auto parsed = parse_listen_address(value);
  if (!parsed) return parsed.error().message();
  return std::nullopt;
}

// A path the daemon opens: relative to the folder it happened to start in
// would be wherever systemd or a shell left it.
std::optional<std::string> absolute_path(std::string_view value) {
  if (value.starts_with('/')) return std::nullopt;
  return fmt::format("cần đường dẫn tuyệt đối (bắt đầu bằng /), không phải {}", value);
}

std::optional<std::string> whole_number(std::string_view value, unsigned low, unsigned high) {
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The value must be digits only and lie within [low, high]. For example, with 1..300, "20"
  // passes, "20s" fails on `end`, "0" fails on low, and a number too big for unsigned fails on ec.
  if (!value.empty() && value.front() >= '0' && value.front() <= '9' && ec == std::errc() &&
      end == value.data() + value.size() && number >= low && number <= high)
    return std::nullopt;
  return fmt::format("cần một số nguyên từ {} đến {}, không phải {}", low, high, value);
}

// The readers, the usage text and daemon_argv all look options up here by name without dashes; an
// empty value name marks a flag.
constexpr auto kOptions = std::to_array<DaemonOption>({
    {"data-dir", "DIR", "Thư mục dữ liệu (mặc định của người dùng)", false, false, false},
    {"paused", "",
     "Giữ tạm dừng các tác vụ mà lần dừng trước cắt ngang (mặc định: chạy tiếp chúng)"},
    {"listen", "ADDRESS:PORT", "Bật giao diện web qua HTTP trên địa chỉ này", false, false, true,
     listen_address},
    {"allow-host", "NAME", "Một tên mà header Host được phép mang", true},
    {"upload-root", "DIR", "Thư mục người gọi qua HTTP được nêu đường dẫn trong đó", true, false,
     true, absolute_path},
    {"tls-cert", "PEM", "Chứng chỉ TLS (HTTPS, cùng --tls-key)", false, false, true, absolute_path},
    {"tls-key", "PEM", "Khóa riêng của chứng chỉ TLS", false, false, true, absolute_path},
    {"head-deadline", "SECONDS", "Thời gian tối đa cho phần đầu một yêu cầu (1..300, mặc định 20)",
     false, false, true, [](std::string_view v) { return whole_number(v, 1, 300); }},
    {"connections-per-source", "N", "Số kết nối mở tối đa của một nguồn (1..1024, mặc định 16)",
     false, false, true, [](std::string_view v) { return whole_number(v, 1, 1024); }},
    {"trusted-proxy", "ADDR|CIDR",
     "Proxy ngược được tin: X-Forwarded-For của nó cho biết người truy cập", true},
    {"base-path", "/PATH", "Phục vụ trang web dưới đường dẫn này (sau proxy ngược)"},
    // The addresses that receive the tokens and the client's secret: a file
    // in the data folder is not where they may be changed.
    {"drive-api-base", "URL", "Địa chỉ Drive API", false, true, false},
    {"upload-base", "URL", "Địa chỉ tải lên của Drive", false, true, false},
    {"oauth-token-url", "URL", "Địa chỉ lấy mã OAuth", false, true, false},
    {"oauth-auth-url", "URL", "Địa chỉ đăng nhập OAuth", false, true, false},
});

// Strips spaces, tabs and carriage returns at both ends, so a conf file with CRLF line ends reads
// the same; an all-blank line becomes empty.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// One option and its value, or the reason they cannot be taken.
std::expected<DaemonArg, std::string> take(std::string_view name,
                                           std::optional<std::string_view> value) {
  const DaemonOption* option = find_daemon_option(name);
  if (!option) return std::unexpected(fmt::format("không có tùy chọn {}", name));
  // A flag accepts a missing or empty value, so `--paused` passes and a bare `paused` line in the
  // file passes, but `paused yes` is refused.
  if (option->value.empty()) {
    if (value && !value->empty())
      return std::unexpected(fmt::format("{} không nhận giá trị", name));
    return DaemonArg{std::string(name), {}};
  }
  if (!value || value->empty())
    return std::unexpected(fmt::format("{} cần một giá trị ({})", name, option->value));
  if (option->check)
    if (auto wrong = option->check(*value))
      return std::unexpected(fmt::format("{}: {}", name, *wrong));
  return DaemonArg{std::string(name), std::string(*value)};
}

}  // namespace

std::span<const DaemonOption> daemon_options() {
  return kOptions;
}

const DaemonOption* find_daemon_option(std::string_view name) {
  auto found = std::ranges::find(kOptions, name, &DaemonOption::name);
  return found == kOptions.end() ? nullptr : &*found;
}

std::expected<DaemonArgv, std::string> read_daemon_argv(std::span<const std::string> args) {
  DaemonArgv out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") {
      out.help = true;
      continue;
    }
    if (!word.starts_with("--")) return std::unexpected(fmt::format("không hiểu {}", word));
    const std::string_view name = std::string_view(word).substr(2);
    const DaemonOption* option = find_daemon_option(name);
    if (!option) return std::unexpected(fmt::format("không có tùy chọn {}", word));
    std::optional<std::string_view> value;
    // A valued option takes the next word whatever it is, even one starting with --. At the end of
    // the list the value stays empty and take reports it missing.
    if (!option->value.empty() && i + 1 < args.size()) value = args[++i];
    auto arg = take(name, value);
    // take's messages begin with the bare name, so the dashes are put back here for the command
    // line.
    if (!arg) return std::unexpected("--" + arg.error());
    out.args.push_back(std::move(*arg));
  }
  return out;
}

std::expected<std::vector<DaemonArg>, std::string> read_daemon_conf(std::string_view text) {
  std::vector<DaemonArg> out;
  std::size_t number = 0;
  // `<=` lets a last line without a newline be read. Once no newline is left, start jumps past the
  // end, which ends the loop; text ending in a newline yields a final empty line, which is
  // skipped.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = text.find('\n', start);
    const std::string_view line =
        trimmed(text.substr(start, end == std::string_view::npos ? end : end - start));
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    // Every line is counted, blank and comment lines too, so messages match the file's own line
    // numbers.
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    auto wrong = [&](const std::string& why) {
      return std::unexpected(fmt::format("{} dòng {}: {}", kDaemonConfName, number, why));
    };
    const auto gap = line.find_first_of(" \t");
    std::string_view name = line.substr(0, gap);
    // The command line's spelling is understood too.
    if (name.starts_with("--")) name.remove_prefix(2);
    std::optional<std::string_view> value;
    if (gap != std::string_view::npos) value = trimmed(line.substr(gap));
    const DaemonOption* option = find_daemon_option(name);
    // An unknown name falls through to take, which reports it; only known options barred from the
    // file are refused here.
    if (option && !option->in_file)
      return wrong(fmt::format("{} không đặt được trong {}", name, kDaemonConfName));
    auto arg = take(name, value);
    if (!arg) return wrong(arg.error());
    out.push_back(std::move(*arg));
  }
  return out;
}

std::vector<DaemonArg> merge_daemon_args(const std::vector<DaemonArg>& from_file,
                                         const std::vector<DaemonArg>& from_command_line) {
  // Override is by name, not by value: one --allow-host on the command line drops every allow-host
  // line from the file.
  std::set<std::string_view> given;
  for (const DaemonArg& arg : from_command_line) given.insert(arg.name);
  std::vector<DaemonArg> out;
  for (const DaemonArg& arg : from_file)
    if (!given.contains(arg.name)) out.push_back(arg);
  // File options come first and command-line ones after, so daemon_arg, which keeps the last
  // match, returns the command line's value.
  out.insert(out.end(), from_command_line.begin(), from_command_line.end());
  return out;
}

std::vector<std::string> daemon_argv(std::string_view program, const std::vector<DaemonArg>& args) {
  std::vector<std::string> out = {std::string(program)};
  for (const DaemonArg& arg : args) {
    out.push_back("--" + arg.name);
    const DaemonOption* option = find_daemon_option(arg.name);
    if (option && !option->value.empty()) out.push_back(arg.value);
  }
  return out;
}

std::optional<std::string> daemon_arg(const std::vector<DaemonArg>& args, std::string_view name) {
  std::optional<std::string> value;
  // The last match wins; the result is nullopt when the name is absent, and an empty string for a
  // flag that is present.
  for (const DaemonArg& arg : args)
    if (arg.name == name) value = arg.value;
  return value;
}

std::string daemon_usage(std::string_view program) {
  std::string out = fmt::format(
      "Cách dùng: {} [TÙY CHỌN]...\n"
      "Bộ máy truyền tải không có cửa sổ: phục vụ socket của thư mục dữ liệu và, với\n"
      "--listen, giao diện web qua HTTP.\n\nTùy chọn:\n",
      program);
  auto line = [](const DaemonOption& option) {
    std::string left = "--" + std::string(option.name);
    if (!option.value.empty()) left += " " + std::string(option.value);
    // Names are padded to 34 columns so the help texts line up; a longer name pushes its text
    // right rather than being cut.
    return fmt::format("  {:<34}{}{}\n", left, option.help,
                       option.repeatable ? " (lặp lại được)" : "");
  };
  for (const DaemonOption& option : kOptions)
    if (!option.test_only) out += line(option);
  out += "  --help                            In hướng dẫn này\n\nTùy chọn kiểm thử:\n";
  for (const DaemonOption& option : kOptions)
    if (option.test_only) out += line(option);
  std::string command_line_only;
  for (const DaemonOption& option : kOptions)
    if (!option.in_file)
      command_line_only +=
          fmt::format("{}--{}", command_line_only.empty() ? "" : ", ", option.name);
  out += fmt::format(
      "\nCác tùy chọn cũng đọc được từ tệp {} trong thư mục dữ liệu, trừ\n"
      "{}\n"
      "(chỉ nhận trên dòng lệnh); mỗi dòng một tùy chọn, không có dấu -- ở đầu\n"
      "(ví dụ: listen 127.0.0.1:8080); dòng bắt đầu bằng # là chú thích. Tùy chọn\n"
      "trên dòng lệnh thắng tệp.\n"
      "\nMã thoát: 0 dừng bằng tín hiệu hoặc stop_engine; 1 không khởi động được;\n"
      "  2 sai tùy chọn; 6 một dịch vụ khác đang chạy cho thư mục dữ liệu.\n",
      kDaemonConfName, command_line_only);
  return out;
}

}  // namespace tessavon
