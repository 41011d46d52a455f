// The man page and the bash completion, written from the parser the verb
// table builds: the verbs, their arguments and help are the ones argv is
// read with, and the engine commands each verb calls come from the table.
#include <fmt/format.h>

#include <algorithm>

#include "lib/app/app_config.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_parser.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {

namespace {

// Text as roff shows it: backslashes and hyphens escaped, a line never
// starting with a control character.
std::string roff(std::string_view text) {
  // First pass: each backslash becomes \e and each hyphen becomes \-, so "a-b\c" turns into
  // "a\-b\ec". The escapes it adds begin with a backslash, so the second pass never has to prefix
  // them.
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  std::string lines;
  std::size_t start = 0;
  // The test is <= rather than < so the text after the last newline is still visited. For "x\n"
  // the loop emits "x", keeps the newline, then handles the empty tail and returns "x\n". An empty
  // text gives "".
  while (start <= out.size()) {
    auto end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    // \& is a zero-width mark, so a line that begins with '.' or '\'' prints as text rather than
    // being taken as a roff request.
    if (!line.empty() && (line.front() == '.' || line.front() == '\'')) line = "\\&" + line;
    lines += line;
    if (end < out.size()) lines += '\n';
    start = end + 1;
  }
  return lines;
}

bool is_help(const CLI::Option* option) {
  // The help option may carry its long name alone or with its short form, so both spellings are
  // filtered. That keeps help out of every synopsis, option list and completion word list.
  return option->get_name() == "--help" || option->get_name() == "-h,--help";
}

std::vector<const CLI::Option*> options_of(const CLI::App& app) {
  // The parser's filter drops help, and the result is copied into a vector of const pointers for
  // the callers below.
  auto options = app.get_options([](const CLI::Option* o) { return !is_help(o); });
  return {options.begin(), options.end()};
}

std::vector<CLI::App*> verbs_of(CLI::App& app) {
  // The filter accepts everything, so this returns every sub-command of the app or verb.
  return app.get_subcommands([](CLI::App*) { return true; });
}

// "PATH…" for a positional that takes several values, "--to VALUE" for an
// option, "--all" for a flag, in brackets when it may be left out.
std::string synopsis_of(const CLI::Option* o) {
  // A positional shows its own name, such as PATH. An option shows its flag names.
  std::string text = o->get_positional() ? o->get_name(true) : o->get_name();
  if (o->get_positional() && o->get_expected_max() > 1) text += "…";
  // Only options that take a value have a type size above 0, so flags such as --all get no type
  // name.
  if (!o->get_positional() && o->get_type_size() > 0) text += " " + o->get_type_name();
  // This drops the space left when the type name is empty.
  if (text.ends_with(" ")) text.pop_back();
  // A required positional PATH taking several values gives "PATH…" with no brackets. An optional
  // flag gives "[--all]".
  return o->get_required() ? text : "[" + text + "]";
}

void add_verb(std::string& page, CLI::App& verb, const std::string& path) {
  // A path such as "sync add" is split into head and action to find its table entry. When the
  // parser has a verb the table lacks, declared is null and the engine-command and start notes are
  // skipped.
  const Verb* declared = find_verb(verb_head(path), verb_action(path));
  std::string synopsis = "tessavon " + path;
  for (const CLI::Option* o : options_of(verb)) synopsis += " " + synopsis_of(o);
  // .TP starts a tagged paragraph with the bold synopsis as its tag and the verb's description as
  // its body.
  page += ".TP\n.B " + roff(synopsis) + "\n" + roff(verb.get_description()) + "\n";
  for (const CLI::Option* o : options_of(verb)) {
    // Options without a description still appear in the synopsis, but get no line of their own.
    if (o->get_description().empty()) continue;
    page += ".br\n\\fI" + roff(o->get_positional() ? o->get_name(true) : o->get_name()) +
            "\\fR: " + roff(o->get_description()) + "\n";
  }
  // The commands are joined with ", " in the order all() gives: single, bulk, listing, then
  // others.
  if (declared && !declared->commands.all().empty()) {
    std::string commands;
    for (EngineCommand command : declared->commands.all())
      commands += (commands.empty() ? "" : ", ") + std::string(command.name());
    page += ".br\nLệnh của bộ máy: " + roff(commands) + "\n";
  }
  // Groups that run nothing (monostate) are left out even when their policy is Never, so only
  // runnable verbs get this notice.
  if (declared && declared->start == StartPolicy::Never &&
      !std::holds_alternative<std::monostate>(declared->run))
    page += ".br\nKhông tự khởi động dịch vụ: không có dịch vụ nào thì thoát với mã 6.\n";
  // The recursion lengthens the path, turning "sync" into "sync add", so nested verbs are listed
  // after their parent.
  for (CLI::App* inner : verbs_of(verb)) add_verb(page, *inner, path + " " + inner->get_name());
}

}  // namespace

std::string man_page() {
  // The parser is built only to read its verbs and options. It never parses argv here, and into
  // only gives it fields to bind to.
  ParsedInto into;
  auto app = make_parser(into);
  std::string page;
  page += fmt::format(".TH TESSAVON 1 \"\" \"tessavon {}\" \"Lệnh người dùng\"\n", app_version());
  page += ".SH TÊN\ntessavon \\- truyền tải tệp giữa máy tính và Google Drive\n";
  page += ".SH CÚ PHÁP\n.B tessavon\n[\\fITÙY_CHỌN\\fR] [\\fILỆNH\\fR [\\fITHAM_SỐ\\fR…]]\n";
  page += ".SH MÔ TẢ\n" + roff(app->get_description()) +
          "\nMỗi lệnh gọi bộ máy truyền tải của thư mục dữ liệu qua ổ cắm của nó, khởi động "
          "dịch vụ chạy nền khi chưa có (trừ status, wait, watch, stop và token).\n";
  page += ".SH LỆNH\n";
  for (CLI::App* verb : verbs_of(*app)) add_verb(page, *verb, verb->get_name());
  page += ".SH TÙY CHỌN\nDùng được trước hoặc sau lệnh.\n";
  for (const CLI::Option* o : options_of(*app)) {
    // Global options come out of synopsis_of in brackets, and substr(1, size - 2) strips them:
    // "[--json]" becomes "--json". An option with no description shows its group name instead.
    page += ".TP\n.B " + roff(synopsis_of(o).substr(1, synopsis_of(o).size() - 2)) + "\n" +
            roff(o->get_description().empty() ? o->get_group() : o->get_description()) + "\n";
  }
  page += ".SH ĐƠN VỊ\n" + roff(kUnitsHelp) + "\n";
  // .nf keeps the exit-code list's own line breaks, and .fi turns filling back on afterwards.
  page += ".SH MÃ THOÁT\n.nf\n" + roff(exit_codes_help()) + ".fi\n";
  page += ".SH XEM THÊM\n\\fBtessavon daemon \\-\\-help\\fR cho các tùy chọn của dịch vụ.\n";
  return page;
}

std::string bash_completion() {
  ParsedInto into;
  auto app = make_parser(into);
  std::string globals;
  // Each global option is added with a leading space, and the string is appended to the word list
  // at every level.
  for (const CLI::Option* o : options_of(*app)) globals += " " + o->get_name();
  // The generated loop walks the words before the cursor and skips those starting with '-'. Each
  // time "$path $word" matches a known parent and child, path moves one level deeper.
  std::string script =
      "# bash completion for tessavon, written from its verb table at build time.\n"
      "_tessavon() {\n"
      "  local cur words path i\n"
      "  cur=${COMP_WORDS[COMP_CWORD]}\n"
      "  path=\"\"\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    words=${COMP_WORDS[i]}\n"
      "    [[ $words == -* ]] && continue\n"
      "    case \"$path $words\" in\n";
  // Each verb path that has sub-verbs or options: what follows it.
  std::vector<std::pair<std::string, CLI::App*>> paths;
  std::function<void(CLI::App&, const std::string&)> walk = [&](CLI::App& verb,
                                                                const std::string& path) {
    // The walk is pre-order, so each verb is recorded before its sub-verbs.
    paths.emplace_back(path, &verb);
    for (CLI::App* inner : verbs_of(verb)) walk(*inner, path + " " + inner->get_name());
  };
  for (CLI::App* verb : verbs_of(*app)) walk(*verb, verb->get_name());
  for (const auto& [path, verb] : paths) {
    const auto space = path.rfind(' ');
    // A top verb has an empty parent, so its pattern is " upload", which is what "$path $words"
    // gives while path is still empty. For "sync add" the parent is "sync".
    const std::string parent = space == std::string::npos ? "" : path.substr(0, space);
    script += fmt::format("      \"{} {}\") path=\"{}\" ;;\n", parent, verb->get_name(), path);
  }
  script +=
      "    esac\n"
      "  done\n"
      "  case \"$path\" in\n";
  std::string top;
  for (CLI::App* verb : verbs_of(*app)) top += " " + verb->get_name();
  // With no verb typed yet, the candidates are the top verbs plus the globals. substr(1) drops the
  // leading space of the first verb.
  script += fmt::format("    \"\") COMPREPLY=($(compgen -W \"{}{}\" -- \"$cur\")) ;;\n",
                        top.substr(1), globals);
  for (const auto& [path, verb] : paths) {
    std::string words;
    for (CLI::App* inner : verbs_of(*verb)) words += " " + inner->get_name();
    // Positionals are left out because their names are placeholders, not words the user types.
    for (const CLI::Option* o : options_of(*verb))
      if (!o->get_positional()) words += " " + o->get_name();
    const Verb* declared = find_verb(verb_head(path), verb_action(path));
    std::string files;
    if (declared)
      for (const VerbArgument& arg : declared->arguments) {
        // Files takes precedence: -f is set whenever any argument completes files, while -d is
        // used only if nothing was set before it.
        if (arg.completes == VerbArgument::Completes::Files) files = " -f";
        if (arg.completes == VerbArgument::Completes::Folders && files.empty()) files = " -d";
      }
    // The compgen -f or -d call is added to the word list, so paths and verb words are offered
    // together.
    script += fmt::format("    \"{}\") COMPREPLY=($(compgen -W \"{}{}\" -- \"$cur\"){}) ;;\n", path,
                          words.empty() ? "" : words.substr(1), globals,
                          files.empty() ? "" : " $(compgen" + files + " -- \"$cur\")");
  }
  script +=
      "  esac\n"
      "}\n"
      "complete -F _tessavon tessavon\n";
  return script;
}

}  // namespace tessavon::cli
