// The desktop's interface face as the page's "sans-serif" in the window.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tessavon {

// The family of GTK's interface font ("Cantarell 11" gives "Cantarell", a
// list its first), or an empty string when GTK names none.
std::string desktop_font_family();

// Makes `view`'s sans-serif the desktop's interface face, now and whenever
// the desktop's font changes while the window is open. The page names only
// "sans-serif" in the window (a browser gets "system-ui" first): WebKitGTK
// asks fontconfig once per family named for every size and weight the
// first screen uses, and "system-ui" came to the same face through a
// look-up of its own.
void follow_desktop_font(WebKitWebView* view);

}  // namespace tessavon
