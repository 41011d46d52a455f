/*
 * Decides which shell facility calls a window may make, and holds the URL check for opening
 * addresses. The constructor sorts the grant entries by command and merges duplicates, so check
 * can binary-search the table. Commands without the "plugin:" prefix are passed on to the
 * application. A facility call needs an exact entry, a local origin when that entry demands one,
 * and a window label matching one of the entry's glob patterns.
 */
#include "lib/facilities/permissions.hpp"

#include <algorithm>
#include <string_view>

#include "base/ascii.hpp"

namespace tessavon {
namespace {

struct DefaultSet {
  std::string_view facility;
  std::initializer_list<std::string_view> commands;
};

// The default set of each facility, as the shell defines it. Most of these
// commands are queries the page never makes; they are listed because the
// grant is "the defaults", and a call the shell does not implement fails
// as an unknown command after passing the check.
constexpr std::string_view kMainWindow = "main";

// "window" appears twice, and its two lists hold different commands. A key repeated in any list
// here would be merged into one entry by the constructor.
const DefaultSet kDefaultSets[] = {
    {"app",
     {"version", "name", "tauri_version", "identifier", "bundle_type", "register_listener",
      "remove_listener", "supports_multiple_windows"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
    {"webview",
     {"get_all_webviews", "webview_position", "webview_size", "webview_bounds",
      "internal_toggle_devtools"}},
    {"window",
     {"get_all_windows",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "is_always_on_top",
      "is_always_on_bottom",
      "is_visible_on_all_workspaces",
      "is_focusable",
      "title",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position",
      "theme",
      "activity_name",
      "scene_identifier",
      "internal_toggle_maximize"}},
    {"dialog", {"message", "ask", "confirm", "save", "open"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"process", {"exit", "restart"}},
    {"updater", {"check", "download", "install", "download_and_install", "source"}},
    // Beyond the window's defaults: the theme follows the page's choice, the
    // page says when its first frame is up, and the top bar drags and
    // maximizes the window.
    {"window", {"set_theme", "page_shown", "start_dragging", "toggle_maximize"}},
};

// Builds the key in the same form that check receives. For example, ("window", "set_theme") gives
// "plugin:window|set_theme".
std::string key(std::string_view facility, std::string_view command) {
  std::string k(kPluginPrefix);
  k += facility;
  k += '|';
  k += command;
  return k;
}

// True for the space, every ASCII control byte below it, and DEL. Bytes of 0x80 and above pass, so
// non-ASCII UTF-8 text is not rejected here.
bool is_blank_or_control(unsigned char c) {
  return c <= 0x20 || c == 0x7f;
}

}  // namespace

// Every built-in command is granted only to the window "main" and only to pages of local origin
// (local_only is true).
PermissionAuthority PermissionAuthority::built_in() {
  std::vector<GrantEntry> entries;
  for (const auto& set : kDefaultSets)
    for (auto command : set.commands)
      entries.push_back({key(set.facility, command), {std::string(kMainWindow)}, true});
  return PermissionAuthority(std::move(entries));
}

PermissionAuthority::PermissionAuthority(std::vector<GrantEntry> entries)
    : entries_(std::move(entries)) {
  // Sorting puts equal commands next to each other. The merge loop relies on that, and the
  // lower_bound in check needs the whole table sorted.
  std::sort(entries_.begin(), entries_.end(),
            [](const GrantEntry& a, const GrantEntry& b) { return a.command < b.command; });
  // A command granted twice keeps one entry with both windows' patterns.
  std::vector<GrantEntry> merged;
  for (auto& e : entries_) {
    // Window patterns stay unique, and local_only stays true only when both entries were
    // local-only. For example, {cmd, [main], true} and {cmd, [main, tool-*], false} become {cmd,
    // [main, tool-*], false}.
    if (!merged.empty() && merged.back().command == e.command) {
      for (auto& w : e.windows)
        if (std::find(merged.back().windows.begin(), merged.back().windows.end(), w) ==
            merged.back().windows.end())
          merged.back().windows.push_back(std::move(w));
      merged.back().local_only = merged.back().local_only && e.local_only;
    } else {
      // This moves out of entries_, which is replaced as a whole just below.
      merged.push_back(std::move(e));
    }
  }
  entries_ = std::move(merged);
}

Verdict PermissionAuthority::check(std::string_view command, const CallContext& caller) const {
  // Only the "plugin:" namespace is judged here; everything else is left to the dispatcher.
  if (!command.starts_with(kPluginPrefix)) return Verdict::Application;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), command,
                             [](const GrantEntry& e, std::string_view c) { return e.command < c; });
  // A command with no exact entry is refused even when the shell implements it.
  if (it == entries_.end() || it->command != command) return Verdict::Refused;
  if (it->local_only && !caller.local_origin) return Verdict::Refused;
  // The first matching pattern allows the call. An entry with an empty pattern list refuses every
  // window.
  for (const auto& pattern : it->windows)
    if (glob_matches(pattern, caller.window_label)) return Verdict::Allowed;
  return Verdict::Refused;
}

std::string not_allowed_text(std::string_view command) {
  return std::string(command) + " not allowed";
}

// Matches greedily and backtracks to the last '*', letting it swallow one more character each
// time. For "main-*" and "main-2", "main-" matches, the star is recorded at p=5, '2' fails at p=6,
// so p becomes 6 and t becomes 6, and the loop ends with p at the pattern's end: true. There is no
// escape for a literal '*' or '?', and an empty pattern matches only empty text.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative match of '*' (any run, also empty) and '?' (one character).
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool opener_scope_allows(std::string_view url) {
  if (url.empty() || std::any_of(url.begin(), url.end(), [](char c) {
        return is_blank_or_control(static_cast<unsigned char>(c));
      }))
    return false;
  // The "mailto:" scheme is compared without regard to case and needs at least one character after
  // it; nothing else about the address is checked.
  if (ascii_istarts_with(url, "mailto:")) return url.size() > 7;
  if (ascii_istarts_with(url, "https://")) {
    const std::string_view rest = url.substr(8);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      authority = authority.substr(at + 1);
    if (auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']') == std::string_view::npos)
      authority = authority.substr(0, colon);
    return !authority.empty();
  }
  // Every other scheme is refused, plain http included.
  return false;
}

}  // namespace tessavon
