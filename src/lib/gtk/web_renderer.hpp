// How WebKit paints the page, chosen before WebKit starts.
//
// On a machine without hardware GL (virtual machines, remote desktops, CI)
// Mesa renders OpenGL on the CPU, and WebKit's default path (GPU painting,
// frames handed over as DMA-BUFs) then costs seconds before the first frame
// appears. There the page paints far sooner with the DMA-BUF renderer off and
// painting on the CPU. With hardware GL WebKit's defaults stay.
#pragma once

#include <string>
#include <string_view>

namespace tessavon {

// Whether an OpenGL renderer name is a software rasteriser ("llvmpipe (LLVM
// 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "SWR").
bool is_software_gl_renderer(std::string_view renderer);

// The environment WebKit reads for the choice. `set` only where the user did
// not set the variable already; WebKit reads them when its first view is made.
struct RendererEnvironment {
  const char* (*get)(const char* name);
  void (*set)(const char* name, const char* value);
};

// Looks at the GL renderer (no render node at all means software; otherwise
// EGL is asked without a display server) and, when it is software, turns
// WebKit's DMA-BUF renderer and GPU painting off. Call before any thread
// starts and before GTK opens the display. Answers a line for the log.
std::string choose_web_renderer(const RendererEnvironment& env);
std::string choose_web_renderer();

// The decision itself, for a known renderer name (empty: unknown, WebKit's
// defaults stay).
std::string apply_web_renderer_choice(std::string_view renderer, const RendererEnvironment& env);

}  // namespace tessavon
