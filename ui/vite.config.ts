import { defineConfig } from "vitest/config";

export default defineConfig({
  // Relative addresses for the bundle: a reverse proxy may serve the page
  // under a path of its own (the listener's --base-path).
  base: "./",
  build: {
    // light-dark() must stay as written: older targets make the CSS minifier
    // rewrite it into helper variables, which changes how the scheme is chosen.
    target: "es2022",
    cssTarget: ["chrome123", "safari17.5"],
    rolldownOptions: {
      onwarn(warning, warn) {
        // lucide-react marks its modules "use client"; meaningless in one bundle.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // CTest runs the tables beside other tests, on machines that may be busy:
    // few workers, so each starts within Vitest's fixed start-up limit, and a
    // generous limit per test (the tests wait on promises, never on time).
    maxWorkers: 2,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
