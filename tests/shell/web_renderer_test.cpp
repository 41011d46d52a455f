/*
 * Tests how WebKit's rendering path is chosen from an OpenGL renderer name.
 * is_software_gl_renderer classifies the name, and apply_web_renderer_choice writes environment
 * variables through a RendererEnvironment whose get and set lambdas reach a per-test map by way of
 * the global g_env. The lambdas capture nothing and use whichever map g_env names when they run,
 * so each test points g_env at its own map before calling.
 */
#include "lib/gtk/web_renderer.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(WebRendererTest, TellsSoftwareRasterisersFromGpus) {
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"SWR (LLVM 12.0.0, 256 bits)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) Xe Graphics)", false},
  };
  for (const auto& [name, software] : cases) {
    EXPECT_EQ(is_software_gl_renderer(name), software) << name;
  }
}

// The environment as a map, so each case starts from what it names.
std::map<std::string, std::string>* g_env = nullptr;

RendererEnvironment map_env() {
  return RendererEnvironment{
      .get = [](const char* name) -> const char* {
        // Answers nullptr for a name the map lacks, and the stored value's c_str otherwise; that
        // pointer stays valid only until the entry changes.
        auto it = g_env->find(name);
        return it == g_env->end() ? nullptr : it->second.c_str();
      },
      .set = [](const char* name, const char* value) { (*g_env)[name] = value; },
  };
}

TEST(WebRendererTest, SoftwareGlTurnsTheDmaBufRendererAndGpuPaintingOff) {
  std::map<std::string, std::string> env;
  g_env = &env;
  apply_web_renderer_choice("llvmpipe (LLVM 15.0.6, 256 bits)", map_env());
  EXPECT_EQ(env["WEBKIT_DISABLE_DMABUF_RENDERER"], "1");
  EXPECT_EQ(env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"], "1");
}

TEST(WebRendererTest, HardwareOrUnknownGlAndTheUsersOwnSettingsAreLeftAlone) {
  // The empty string stands for an unknown renderer; for it and for a hardware name, the map must
  // end up with no entries at all.
  for (const char* renderer : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", ""}) {
    std::map<std::string, std::string> env;
    g_env = &env;
    apply_web_renderer_choice(renderer, map_env());
    EXPECT_TRUE(env.empty()) << renderer;
  }
  // A variable the user set keeps its value; the other one is still chosen.
  std::map<std::string, std::string> env{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}};
  g_env = &env;
  // The returned line is kept to check that it names the variable it left untouched.
  const std::string line = apply_web_renderer_choice("llvmpipe", map_env());
  EXPECT_EQ(env["WEBKIT_DISABLE_DMABUF_RENDERER"], "0");
  EXPECT_EQ(env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"], "1");
  EXPECT_NE(line.find("WEBKIT_DISABLE_DMABUF_RENDERER left as set"), std::string::npos) << line;
}

}  // namespace
}  // namespace tessavon
