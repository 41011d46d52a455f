/*
 * Tests for PermissionAuthority, the gate that sorts each command called from a window into
 * Allowed, Refused or Application, and for opener_scope_allows, which filters the URLs handed to
 * the opener. The built-in table grants only "plugin:" commands, only to the window labelled main
 * and only with the local flag set. Any name outside the "plugin:" prefix is passed on as
 * Application no matter who calls. A table built by hand shows that window patterns are globs and
 * that repeated commands merge into one entry.
 */
#include "lib/facilities/permissions.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// The caller these tests treat as granted; the same label with the third field false is refused.
const CallContext kMain{"main", "main", true};

TEST(PermissionAuthorityTest, TheResolvedTableHoldsTheGrantForTheMainWindowOnly) {
  const auto authority = PermissionAuthority::built_in();
  const auto entries = authority.entries();
  // Pins the size of the built-in table, so adding or dropping a grant must update this count.
  EXPECT_EQ(entries.size(), 113u);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](auto& a, auto& b) { return a.command < b.command; }));
  for (const auto& e : entries) {
    // The '|' separates plugin and command, so a bare "plugin:dialog" can never match an entry.
    EXPECT_TRUE(e.command.starts_with("plugin:")) << e.command;
    EXPECT_NE(e.command.find('|'), std::string::npos) << e.command;
    EXPECT_EQ(e.windows, std::vector<std::string>{"main"}) << e.command;
    EXPECT_TRUE(e.local_only) << e.command;
  }
}

TEST(PermissionAuthorityTest, WhatThePageUsesIsAllowedFromTheMainWindow) {
  const auto authority = PermissionAuthority::built_in();
  for (auto command :
       {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten",
        "plugin:resources|close", "plugin:window|set_theme", "plugin:window|page_shown",
        "plugin:window|start_dragging", "plugin:window|toggle_maximize",
        "plugin:window|internal_toggle_maximize", "plugin:window|is_maximized",
        "plugin:dialog|open", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
        "plugin:process|restart", "plugin:updater|check", "plugin:updater|download_and_install",
        "plugin:updater|source"})
    EXPECT_EQ(authority.check(command, kMain), Verdict::Allowed) << command;
}

TEST(PermissionAuthorityTest, RefusedCalls) {
  const auto authority = PermissionAuthority::built_in();
  struct Case {
    const char* command;
    CallContext caller;
  };
  // Each case shows that a command granted to main is refused once the label, origin or exact
  // spelling differs, down to case and a trailing space.
  const Case cases[] = {
      // Window changes beyond theme, drag and maximize.
      {"plugin:window|set_size", kMain},
      {"plugin:window|close", kMain},
      {"plugin:window|set_position", kMain},
      {"plugin:window|create", kMain},
      {"plugin:webview|create_webview", kMain},
      {"plugin:webview|set_webview_zoom", kMain},
      {"plugin:fs|read_file", kMain},
      // Granted commands from another window or another origin.
      {"plugin:dialog|open", {"settings", "settings", true}},
      {"plugin:dialog|open", {"", "", true}},
      {"plugin:dialog|open", {"main-2", "main-2", true}},
      {"plugin:app|version", {"main", "main", false}},
      // Names match exactly.
      {"plugin:Dialog|open", kMain},
      {"plugin:dialog|open ", kMain},
      {"plugin:dialog", kMain},
      {"plugin:", kMain},
  };
  for (const auto& c : cases)
    EXPECT_EQ(authority.check(c.command, c.caller), Verdict::Refused)
        << c.command << " from " << c.caller.window_label;
  // The refusal text is the command name followed by " not allowed".
  EXPECT_EQ(not_allowed_text("plugin:window|set_size"), "plugin:window|set_size not allowed");
}

TEST(PermissionAuthorityTest, EveryApplicationCommandPassesWhateverItsName) {
  const auto authority = PermissionAuthority::built_in();
  // The prefix test is case-sensitive, so "Plugin:window|set_size" and the empty string both count
  // as application commands.
  for (auto command : {"get_settings", "enqueue_uploads", "list_drive_files", "start_oauth_login",
                       "cancel_zip_job", "no_such_command", "", "Plugin:window|set_size"}) {
    EXPECT_EQ(authority.check(command, kMain), Verdict::Application) << command;
    EXPECT_EQ(authority.check(command, {"other", "other", true}), Verdict::Application) << command;
  }
}

TEST(PermissionAuthorityTest, WindowPatternsAreGlobs) {
  // The two entries share a command and merge into one whose pattern list holds both "main-*" and
  // "x". Because the hyphen comes before the star, plain "main" is refused.
  PermissionAuthority authority({{"plugin:a|b", {"main-*"}, true}, {"plugin:a|b", {"x"}, true}});
  ASSERT_EQ(authority.entries().size(), 1u);
  EXPECT_EQ(authority.check("plugin:a|b", {"main-1", "", true}), Verdict::Allowed);
  EXPECT_EQ(authority.check("plugin:a|b", {"x", "", true}), Verdict::Allowed);
  EXPECT_EQ(authority.check("plugin:a|b", {"main", "", true}), Verdict::Refused);
  // '*' matches any run, including none, and '?' matches exactly one character, but the whole text
  // must match, so "main" fails against "mainx".
  EXPECT_TRUE(glob_matches("*", ""));
  EXPECT_TRUE(glob_matches("m?in", "main"));
  EXPECT_TRUE(glob_matches("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_matches("a*b*c", "aXXbYY"));
  EXPECT_FALSE(glob_matches("main", "mainx"));
}

TEST(OpenerScopeTest, HttpsAndMailtoOnly) {
  for (auto url : {"https://accounts.google.com/", "https://drive.google.com/drive/folders/x?a=1",
                   "HTTPS://example.com", "https://user@example.com:8443/p",
                   "mailto:someone@example.com", "MAILTO:a@b.c"})
    EXPECT_TRUE(opener_scope_allows(url)) << url;
  // Rejected too are an https URL with no host or with whitespace or a newline in it, a mailto
  // with no address, and URLs that have no scheme.
  for (auto url : {"file:///etc/passwd", "ftp://example.com/f", "http://example.com/",
                   "tel:+123456", "javascript:alert(1)", "https://", "https:///path",
                   "https://exa mple.com", "https://example.com/\n", "mailto:", "", "//example.com",
                   "data:text/html,x", "tessavon://localhost/index.html"})
    EXPECT_FALSE(opener_scope_allows(url)) << url;
}

}  // namespace
}  // namespace tessavon
