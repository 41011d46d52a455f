/*
 * Exposes the icon PNG linked into the program as C symbols, decodes it with a GdkPixbuf loader,
 * and for the tray writes it into a private temporary folder that exists only as long as its
 * IconFolder.
 */
#include "lib/gtk/app_icon.hpp"

#include <fstream>
#include <system_error>

#include <glib.h>
#include <gtk/gtk.h>

namespace tessavon {

// These are defined with C linkage outside this code. The size comes separately because the data
// is binary and has no terminator.
extern "C" const unsigned char tessavon_app_icon_png[];
extern "C" const unsigned long tessavon_app_icon_png_size;

std::string_view embedded_app_icon_png() {
  return {reinterpret_cast<const char*>(tessavon_app_icon_png), tessavon_app_icon_png_size};
}

bool icon_theme_has(std::string_view icon_name) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  // With no default theme the answer is false. The name is copied to get a terminated C string.
  return theme != nullptr && gtk_icon_theme_has_icon(theme, std::string(icon_name).c_str());
}

glib::Object<GdkPixbuf> embedded_app_icon() {
  glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return {};
  const std::string_view bytes = embedded_app_icon_png();
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closed in any case: an open loader warns when it is finalised.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return {};
  // The loader owns this pixbuf, so a reference is taken to keep it alive after the loader is
  // released.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return {};
  return glib::Object<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

IconFolder::IconFolder(std::string_view icon_name) {
  // In the user's runtime folder (GLib falls back to the cache folder), made
  // 0700 under a fresh name.
  std::string pattern =
      (std::filesystem::path(g_get_user_runtime_dir()) / "tessavon-icon-XXXXXX").string();
  // g_mkdtemp_full replaces the XXXXXX in pattern in place. On failure path_ stays empty, and the
  // destructor then removes nothing.
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) return;
  std::filesystem::path dir(pattern);
  const std::string file = std::string(icon_name) + ".png";
  std::error_code ec;
  std::filesystem::create_directories(dir / "hicolor" / "256x256" / "apps", ec);
  bool ok = !ec;
  // Writing stops at the first failure, since ok is checked before each target.
  for (const auto& target : {dir / file, dir / "hicolor" / "256x256" / "apps" / file}) {
    if (!ok) break;
    std::ofstream out(target, std::ios::binary);
    const std::string_view bytes = embedded_app_icon_png();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ok = static_cast<bool>(out);
  }
  // A half-built folder is removed, so a failure leaves nothing on disk.
  if (!ok) {
    std::filesystem::remove_all(dir, ec);
    return;
  }
  path_ = std::move(dir);
}

// Errors while removing the folder are ignored.
IconFolder::~IconFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tessavon
