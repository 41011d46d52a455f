/*
 * Builds the command-line parser from the verb table and turns its result into a CliRequest.
 * make_parser declares the program-wide options, then one sub-parser per verb, with its arguments
 * bound straight into fields of ParsedInto's request; a verb with an action is nested under its
 * head. parse_cli runs that parser, maps help requests and parse errors to a ParseResult with text
 * and an exit code, and checks the combinations the parser cannot express. answer_without_request
 * prints such a result when no request is left to run.
 */
#include "lib/cli/cli_options.hpp"

#include "lib/cli/cli_parser.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "lib/app/app_config.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {

namespace {

// The usage line of the deepest verb that was given.
std::string usage_line(CLI::App& app) {
  // Follows the first chosen sub-parser at each level, so "tessavon accounts sign-in" reports the
  // usage of sign-in rather than of the whole program.
  CLI::App* deepest = &app;
  std::string name = "tessavon";
  for (;;) {
    auto chosen = deepest->get_subcommands();
    if (chosen.empty()) break;
    deepest = chosen.front();
    name += " " + deepest->get_name();
  }
  auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(deepest->get_formatter());
  if (!formatter) return "Usage: " + name + "\n";
  std::string usage = formatter->make_usage(deepest, name);
  // The formatter starts it on a line of its own.
  while (!usage.empty() && usage.front() == '\n') usage.erase(usage.begin());
  return usage;
}

}  // namespace

std::vector<std::string> engine_arguments(const GlobalOptions& o) {
  std::vector<std::string> out;
  auto add = [&](const char* name, const std::string& value) {
    // An empty value leaves the option out entirely, so neither its name nor an empty value is
    // passed on.
    if (value.empty()) return;
    out.emplace_back(name);
    out.push_back(value);
  };
  add("--data-dir", o.data_dir.string());
  add("--drive-api-base", o.drive_api_base);
  add("--upload-base", o.upload_base);
  add("--oauth-token-url", o.oauth_token_url);
  add("--oauth-auth-url", o.oauth_auth_url);
  return out;
}

namespace {

// Adds one declared argument to its verb's parser, bound to its field.
CLI::Option* add_argument(CLI::App& verb, const VerbArgument& arg, CliRequest& r) {
  const std::string name(arg.name);
  const std::string help(arg.help);
  // The field is a variant of member pointers into CliRequest; a bool member becomes a flag, and
  // any other type becomes an option that takes a value.
  CLI::Option* option = std::visit(
      [&](auto field) -> CLI::Option* {
        using Field = std::remove_reference_t<decltype(r.*field)>;
        if constexpr (std::is_same_v<Field, bool>)
          return verb.add_flag(name, r.*field, help);
        else
          return verb.add_option(name, r.*field, help);
      },
      arg.field);
  if (arg.required) option->required();
  // Only positionals get a count; a negative max_count means no upper bound, so min 1 and max -1
  // takes one or more values.
  if (!arg.name.starts_with("-") && (arg.min_count > 0 || arg.max_count >= 0))
    option->expected(arg.min_count,
                     arg.max_count < 0 ? CLI::detail::expected_max_vector_size : arg.max_count);
  if (std::holds_alternative<std::optional<double> CliRequest::*>(arg.field))
    // Without its description: the parser would print it after the value's
    // kind in English ("FLOAT:POSITIVE"); the help says what is taken.
    option->check(CLI::Validator(CLI::PositiveNumber).description(""));
  // A positional's name says what it takes; an option's value is named by
  // its kind, in the reader's words (see kHelpLabels).
  if (option->get_positional()) option->type_name("");
  return option;
}

// The parser's own words in its help, in the language of the rest of it.
constexpr std::pair<const char*, const char*> kHelpLabels[] = {
    {"OPTIONS", "TÙY CHỌN"},
    {"SUBCOMMAND", "LỆNH"},
    {"SUBCOMMANDS", "LỆNH"},
    {"Positionals", "Đối số"},
    {"REQUIRED", "(bắt buộc)"},
    {"Excludes", "không đi cùng"},
    {"Needs", "cần"},
    {"TEXT", "CHỮ"},
    {"FLOAT", "SỐ"},
    {"INT", "SỐ"},
    {"UINT", "SỐ"},
    {"BOOLEAN", "true|false"},
    {"FILE", "TỆP"},
    {"DIR", "THƯ_MỤC"},
};

// What every verb's --help ends with: the options of the whole program,
// which may follow the verb too.
constexpr std::string_view kCommonOptionsHelp =
    "Tùy chọn chung (trước hoặc sau lệnh; xem tessavon --help):\n"
    "  --data-dir THƯ_MỤC  Thư mục dữ liệu (mặc định của người dùng)\n"
    "  --json              In bản ghi JSON đúng như dịch vụ trả về\n"
    "  --ndjson            Mỗi bản ghi một dòng JSON (list, watch, wait)\n"
    "  --no-start          Không tự khởi động dịch vụ chạy nền; thoát với mã 6\n";

}  // namespace

std::unique_ptr<CLI::App> make_parser(ParsedInto& into) {
  auto app = std::make_unique<CLI::App>(
      "Tessavon: truyền tải tệp giữa máy tính và Google Drive.\n"
      "Không có lệnh con: mở cửa sổ.",
      "tessavon");
  app->footer(std::string(kUnitsHelp) + "\n" + exit_codes_help());
  // Swaps the parser's built-in help words for those in kHelpLabels.
  for (const auto& [key, label] : kHelpLabels) app->get_formatter()->label(key, label);
  app->option_defaults()->group("Tùy chọn");
  // Set before the verbs are added: each takes its help flag from here.
  app->set_help_flag("-h,--help", "In trợ giúp này rồi thoát");
  // An option of the whole program may also follow the verb.
  app->fallthrough();
  // Takes zero verbs or one; with none, parse_cli leaves the request's verb untouched.
  app->require_subcommand(0, 1);

  GlobalOptions& global = into.request.global;
  app->add_option("--data-dir", into.data_dir, "Thư mục dữ liệu (mặc định của người dùng)");
  app->add_flag("--json", global.json, "In bản ghi JSON đúng như dịch vụ trả về");
  app->add_flag("--ndjson", global.ndjson, "Mỗi bản ghi một dòng JSON (list, watch, wait)");
  app->add_flag("--no-start", global.no_start,
                "Không tự khởi động dịch vụ chạy nền; thoát với mã 6");
  app->add_flag("--version", into.version, "In phiên bản");
  const char* test_group = "Tùy chọn kiểm thử";
  app->add_option("--drive-api-base", global.drive_api_base)->group(test_group);
  app->add_option("--upload-base", global.upload_base)->group(test_group);
  app->add_option("--oauth-token-url", global.oauth_token_url)->group(test_group);
  app->add_option("--oauth-auth-url", global.oauth_auth_url)->group(test_group);
  // Negative values are refused at parse time.
  app->add_option("--reconnect-limit", global.reconnect_seconds)
      ->check(CLI::NonNegativeNumber)
      ->group(test_group);

  std::map<std::string_view, CLI::App*> parsers;
  for (const Verb& verb : verb_table()) {
    const std::string_view action = verb_action(verb.name);
    // A verb with an action hangs under its head's parser, so the head must come earlier in
    // verb_table; otherwise at throws std::out_of_range.
    CLI::App* parent = action.empty() ? app.get() : parsers.at(verb_head(verb.name));
    CLI::App* parser = parent->add_subcommand(std::string(action.empty() ? verb.name : action),
                                              std::string(verb.help));
    parsers[verb.name] = parser;
    std::map<std::string_view, CLI::Option*> added;
    for (const VerbArgument& arg : verb.arguments)
      added[arg.name] = add_argument(*parser, arg, into.request);
    for (const VerbArgument& arg : verb.arguments)
      if (!arg.excludes.empty()) added.at(arg.name)->excludes(added.at(arg.excludes));
    parser->group("Lệnh");
    parser->get_help_ptr()->group("Tùy chọn");
    std::string footer = verb.help_footer ? verb.help_footer() + "\n" : std::string();
    parser->footer(footer + std::string(kCommonOptionsHelp));
    // A verb that hands the rest of the line to another program keeps unrecognized arguments
    // instead of passing them up to the program's options. It also drops its own help flag, so
    // --help passes through as well.
    if (verb.takes_rest) {
      parser->allow_extras();
      parser->fallthrough(false);
      // Its --help too is the program's it hands over to.
      parser->set_help_flag();
    }
  }
  // A group takes at most one sub-verb, and needs one when it has nothing to
  // do of its own.
  for (const Verb& verb : verb_table()) {
    if (!verb_action(verb.name).empty()) continue;
    const bool has_actions = std::ranges::any_of(verb_table(), [&](const Verb& v) {
      return verb_head(v.name) == verb.name && !verb_action(v.name).empty();
    });
    if (!has_actions) continue;
    // A group needs a sub-verb only when it has no run of its own and no default_action; a group
    // with a default action may be given alone.
    const bool needs_one =
        std::holds_alternative<std::monostate>(verb.run) && verb.default_action.empty();
    parsers.at(verb.name)->require_subcommand(needs_one ? 1 : 0, 1);
  }
  return app;
}

ParseResult parse_cli(int argc, const char* const* argv) {
  ParsedInto into;
  auto parser = make_parser(into);
  CLI::App& app = *parser;
  CliRequest& r = into.request;

  ParseResult result;
  try {
    // Help and all-help requests arrive as exceptions and end with exit 0 and the help text on
    // out; any other parse error gives the usage exit code and the deepest verb's usage line.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.exit_code = kExitOk;
    result.out = app.help();
    return result;
  } catch (const CLI::CallForAllHelp&) {
    result.exit_code = kExitOk;
    result.out = app.help("", CLI::AppFormatMode::All);
    return result;
  } catch (const CLI::ParseError& e) {
    result.exit_code = kExitUsage;
    result.err = "tessavon: " + std::string(e.what()) + "\n" + usage_line(app);
    return result;
  }
  if (into.version) {
    result.exit_code = kExitOk;
    // A sentinel for answer_without_request, which prints the version in place of this text.
    result.out = "--version";
    return result;
  }
  if (!into.data_dir.empty()) {
    std::error_code ec;
    // Stored as an absolute path resolved against the current directory; a failure to resolve is a
    // usage error.
    r.global.data_dir = std::filesystem::absolute(into.data_dir, ec);
    if (ec) {
      result.exit_code = kExitUsage;
      result.err = "tessavon: --data-dir: " + ec.message() + "\n" + usage_line(app);
      return result;
    }
  }
  if (r.global.json && r.global.ndjson) {
    result.exit_code = kExitUsage;
    result.err = "tessavon: --json và --ndjson không dùng cùng nhau\n" + usage_line(app);
    return result;
  }
  auto chosen = app.get_subcommands();
  if (!chosen.empty()) {
    CLI::App* verb = chosen.front();
    r.verb = verb->get_name();
    auto inner = verb->get_subcommands();
    if (!inner.empty()) r.action = inner.front()->get_name();
    const Verb* group = find_verb(r.verb, "");
    // A group given without a sub-verb takes its default_action, which may be empty.
    if (r.action.empty() && group) r.action = std::string(group->default_action);
    const Verb* declared = find_verb(r.verb, r.action);
    // Everything the parser left unmatched goes on as daemon_args.
    if (declared && declared->takes_rest) r.daemon_args = verb->remaining();
    auto usage_error = [&](const std::string& text) {
      result.exit_code = kExitUsage;
      result.err = "tessavon: " + text + "\n" + usage_line(app);
      return result;
    };
    if (declared && declared->check)
      if (auto wrong = declared->check(r)) return usage_error(*wrong);
    if (r.global.ndjson && !(declared && declared->ndjson)) {
      std::vector<std::string_view> verbs;
      for (const Verb& v : verb_table())
        if (v.ndjson) verbs.push_back(v.name);
      std::string listed;
      for (std::size_t i = 0; i < verbs.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == verbs.size() ? " và " : ", ") + std::string(verbs[i]);
      return usage_error("--ndjson chỉ dùng với " + listed);
    }
  }
  // Only this path fills result.request.
  result.request = std::move(r);
  return result;
}

int answer_without_request(const ParseResult& parsed) {
  // Matches the sentinel that parse_cli stores on --version.
  if (parsed.out == "--version") {
    std::printf("tessavon %.*s\n", static_cast<int>(app_version().size()), app_version().data());
    return kExitOk;
  }
  std::fputs(parsed.out.c_str(), stdout);
  // Otherwise out goes to stdout and err to stderr; either may be empty, and the exit code is the
  // one parse_cli chose.
  std::fputs(parsed.err.c_str(), stderr);
  return parsed.exit_code;
}

}  // namespace tessavon::cli
