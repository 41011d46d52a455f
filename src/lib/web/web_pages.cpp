/*
 * Holds the sign-in page, its script and its style as compile-time strings, and looks them up by
 * exact path. The page loads the other two by relative name, so all three must be reachable under
 * the same prefix for the page to work.
 */
#include "lib/web/web_pages.hpp"

namespace tessavon {

namespace {

// The script finds elements by the ids machine, signin, token and error, so renaming any of them
// here breaks the form. The relative signin.css and signin.js resolve to the kPages entries only
// when this page is served as /signin.
constexpr std::string_view kSignInHtml = R"(<!doctype html>
<html lang="vi">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tessavon — Đăng nhập</title>
<link rel="stylesheet" href="signin.css">
<script type="module" src="signin.js"></script>
</head>
<body>
<main>
<h1>Tessavon</h1>
<p id="machine"></p>
<form id="signin">
<label for="token">Mã truy cập</label>
<input id="token" name="token" type="password" autocomplete="current-password" required>
<button type="submit">Đăng nhập</button>
<p id="error" role="alert"></p>
</form>
<p class="hint">Tạo mã trên máy chủ bằng lệnh <code>tessavon token create</code>
(thêm <code>--read-only</code> cho mã chỉ xem).</p>
</main>
</body>
</html>
)";

// Posts {token} as JSON to the relative address "signin" with X-Tessavon-Request set to "1". On a
// 2xx answer it replaces the location with "./". Otherwise it shows the body's error field, or the
// status code when the body is not JSON.
constexpr std::string_view kSignInScript = R"(const form = document.getElementById("signin");
const error = document.getElementById("error");
document.getElementById("machine").textContent = "Máy chủ: " + location.host;
form.addEventListener("submit", async (event) => {
  event.preventDefault();
  error.textContent = "";
  const token = document.getElementById("token").value.trim();
  try {
    // Relative addresses: a reverse proxy may serve all this under a path.
    const res = await fetch("signin", {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", "X-Tessavon-Request": "1" },
      body: JSON.stringify({ token }),
    });
    if (res.ok) {
      location.replace("./");
      return;
    }
    const body = await res.json().catch(() => ({}));
    error.textContent = body.error || "Không đăng nhập được (" + res.status + ").";
  } catch {
    error.textContent = "Không kết nối được tới máy chủ.";
  }
});
)";

// Kept as its own file rather than inline, because kSignInPolicy allows styles only through
// style-src 'self'.
constexpr std::string_view kSignInStyle =
    R"(:root { color-scheme: light dark; font-family: system-ui, sans-serif; }
body { display: grid; place-items: center; min-height: 100vh; margin: 0; }
main { width: min(24rem, 90vw); }
form { display: grid; gap: 0.6rem; }
input, button { font: inherit; padding: 0.5rem 0.7rem; }
#error { color: #c62828; min-height: 1.2em; }
.hint { font-size: 0.9em; opacity: 0.8; }
)";

// Paths are compared byte for byte. "/signin/" or "/SIGNIN" therefore find nothing.
constexpr WebPage kPages[] = {
    {"/signin", "text/html; charset=utf-8", kSignInHtml},
    {"/signin.css", "text/css; charset=utf-8", kSignInStyle},
    {"/signin.js", "text/javascript; charset=utf-8", kSignInScript},
};

}  // namespace

// Scans the three entries in order. The pointer is into a static array, so it stays valid for the
// program's whole run.
const WebPage* sign_in_page(std::string_view path) {
  for (const WebPage& page : kPages)
    if (page.path == path) return &page;
  return nullptr;
}

}  // namespace tessavon
