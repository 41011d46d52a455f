#include "lib/gtk/startup_cover.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// The cover must come out dark exactly where WebKit gives the page a dark
// scheme, or the window flashes from one to the other as the page appears.
TEST(StartupCoverTest, ReadsTheDesktopsDarkPreferenceAsWebKitDoes) {
  struct Case {
    bool prefer_dark;
    const char* theme_name;
    const char* gtk_theme;
    bool dark;
  };
  const Case cases[] = {
      {false, "Adwaita", "", false},
      {true, "Adwaita", "", true},
      {false, "Adwaita-dark", "", true},
      {false, "Yaru:dark", "", true},
      // GTK_THEME=Adwaita:dark leaves gtk-theme-name at "Adwaita".
      {false, "Adwaita", "Adwaita:dark", true},
      {false, "Adwaita", "Adwaita", false},
      {false, "Adwaita", "Darkness", false},
      {false, "Adwaita", "Adwaita:light", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefers_dark(c.prefer_dark, c.theme_name, c.gtk_theme), c.dark)
        << c.prefer_dark << " " << c.theme_name << " " << c.gtk_theme;
  }
}

}  // namespace
}  // namespace tessavon
