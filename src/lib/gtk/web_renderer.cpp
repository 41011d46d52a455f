/*
 * Decides, before WebKit starts, whether to force CPU painting by looking at the GL renderer.
 * choose_web_renderer treats a machine without a GPU render node as software; otherwise it asks
 * EGL's surfaceless Mesa platform for the GL_RENDERER string. apply_web_renderer_choice matches
 * that name against software rasteriser words and, for software, sets each variable in
 * kSoftwareSettings that the environment lacks, returning a line for the log. The overload without
 * arguments reads with getenv and writes with setenv without overwriting.
 */
#include "lib/gtk/web_renderer.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "base/ascii.hpp"

namespace tessavon {

namespace {

// The variables WebKit reads, and the values that give CPU painting.
constexpr std::array<std::pair<const char*, const char*>, 2> kSoftwareSettings{{
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
}};

// With the error_code form a missing or unreadable /dev/dri yields no entries and so false, which
// choose_web_renderer treats as software.
bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// The renderer Mesa's surfaceless platform gives, which is where WebKit's web
// process paints; empty when EGL cannot say (no such platform, no driver).
std::string egl_renderer_name() {
  // The surfaceless platform is a client extension, so it is checked on EGL_NO_DISPLAY before a
  // display is asked for.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return {};
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return {};
  EGLint major = 0, minor = 0;
  // A display that fails to initialise returns empty at once, with nothing to terminate.
  if (!eglInitialize(display, &major, &minor)) return {};
  std::string name;
  if (epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") &&
      epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") &&
      eglBindAPI(EGL_OPENGL_ES_API)) {
    // A GLES 2 context with no config and no surface is made current only long enough to read
    // GL_RENDERER; any failed step leaves the name empty, and whatever was set up is undone in
    // reverse.
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
          name = text;
        }
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  return name;
}

}  // namespace

// Lowercasing lets "Software Rasterizer" match "software", and a substring search lets "llvmpipe
// (LLVM …)" match "llvmpipe".
bool is_software_gl_renderer(std::string_view renderer) {
  const std::string name = ascii_lowercase(renderer);
  for (std::string_view word : {"llvmpipe", "softpipe", "swrast", "software", "swr"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// Three outcomes: unknown and hardware names change nothing, and a software name sets each missing
// variable. A variable already set is kept and noted, e.g. "software GL (llvmpipe): CPU painting,
// WEBKIT_DISABLE_DMABUF_RENDERER left as set".
std::string apply_web_renderer_choice(std::string_view renderer, const RendererEnvironment& env) {
  if (renderer.empty()) return "GL renderer unknown: WebKit's own renderer choice";
  if (!is_software_gl_renderer(renderer)) {
    return "hardware GL (" + std::string(renderer) + "): WebKit's own renderer choice";
  }
  std::string line = "software GL (" + std::string(renderer) + "): CPU painting";
  for (const auto& [name, value] : kSoftwareSettings) {
    if (env.get(name) != nullptr) {
      line += std::string(", ") + name + " left as set";
      continue;
    }
    env.set(name, value);
  }
  return line;
}

std::string choose_web_renderer(const RendererEnvironment& env) {
  const std::string renderer =
      has_render_node() ? egl_renderer_name() : std::string("software (no GPU render node)");
  return apply_web_renderer_choice(renderer, env);
}

std::string choose_web_renderer() {
  return choose_web_renderer(RendererEnvironment{
      .get = [](const char* name) -> const char* { return std::getenv(name); },
      .set = [](const char* name, const char* value) { setenv(name, value, 0); },
  });
}

}  // namespace tessavon
