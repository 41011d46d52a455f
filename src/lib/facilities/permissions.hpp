// What the page in the window may call. The application's own commands pass
// through to the dispatcher; a facility of the shell ("plugin:{facility}|
// {command}") runs only when the resolved grant holds it for the calling
// window and the page comes from the program's own origin. A refused call
// runs nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// One resolved grant: the command it opens, the windows (glob patterns) it
// holds for, and that it holds only for pages of the program's own origin.
struct GrantEntry {
  std::string command;  // "plugin:window|set_theme"
  std::vector<std::string> windows;
  bool local_only = true;
};

// Who is calling: the window's label and whether the page that calls is one
// of the program's own (served from its asset origin).
struct CallContext {
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin = false;
};

enum class Verdict {
  Application,  // not a shell facility: the dispatcher decides
  Allowed,
  Refused,
};

class PermissionAuthority {
 public:
  // The window's grant: the default sets of the core facilities and of the
  // dialog, opener, process and updater plugins, plus the theme, drag and
  // maximize calls of the window, for the window "main".
  static PermissionAuthority built_in();

  explicit PermissionAuthority(std::vector<GrantEntry> entries);

  Verdict check(std::string_view command, const CallContext& caller) const;

  // The resolved table, sorted by command.
  std::span<const GrantEntry> entries() const { return entries_; }

 private:
  std::vector<GrantEntry> entries_;
};

// The error text of a refused call.
std::string not_allowed_text(std::string_view command);

// Whether `pattern` ("main", "main-*", "*") matches the whole of `text`.
bool glob_matches(std::string_view pattern, std::string_view text);

// The URL scope of opening addresses: https and mailto only, each a single
// token without blanks or control characters; an https address needs a host.
bool opener_scope_allows(std::string_view url);

}  // namespace tessavon
