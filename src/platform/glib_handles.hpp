// Owning handles for the GLib/GIO objects the platform layer uses, so every
// reference is released once, on every path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace tessavon::glib {

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct Free {
  void operator()(gpointer p) const { g_free(p); }
};
using String = std::unique_ptr<gchar, Free>;

// The error's text, or `fallback` when there is none.
inline std::string message(const GError* e, const char* fallback = "unknown error") {
  return e && e->message ? std::string(e->message) : std::string(fallback);
}

}  // namespace tessavon::glib
