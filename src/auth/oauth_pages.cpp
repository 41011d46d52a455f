/*
 * Builds the complete HTTP/1.1 replies that the loopback listener writes to the browser.
 * html_reply puts a status line, an HTML content type, the exact Content-Length and Connection:
 * close in front of a page. card_page wraps a title, a heading and a paragraph in one centred card
 * with inline styles. The success, exchange-failure, refusal and missing-permission replies differ
 * only in status, card style and text, and not_found_reply has no body. Only refusal_reply carries
 * outside text, which it passes through html_escape.
 */
#include "auth/oauth_pages.hpp"

#include <fmt/format.h>

namespace tessavon {

namespace {

constexpr std::string_view kPageStart = "<!doctype html><meta charset='utf-8'>";
constexpr std::string_view kBodyStyle =
    "font-family:system-ui;background:#0f172a;color:#f8fafc;display:grid;place-items:center;"
    "height:100vh;margin:0";
constexpr std::string_view kParagraphStyle = "color:#cbd5e1;line-height:1.5";
constexpr std::string_view kWarningCardStyle =
    "background:#1e293b;padding:32px 40px;border-radius:18px;border:1px solid #ef4444;"
    "max-width:480px;text-align:center";
constexpr std::string_view kWarningHeadingStyle = "color:#f87171;margin-top:0";

// Content-Length is html.size(), a count of bytes, so the UTF-8 Vietnamese text is measured
// correctly. Connection: close tells the browser that nothing more is served on this socket.
std::string html_reply(std::string_view status_line, std::string_view html) {
  return fmt::format(
      "{}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status_line, html.size(), html);
}

// A page with one card holding a heading and a paragraph; the texts are
// markup already.
std::string card_page(std::string_view title, std::string_view card_style,
                      std::string_view heading_style, std::string_view heading,
                      std::string_view paragraph_style, std::string_view paragraph) {
  // An empty style writes no attribute at all, so refusal_reply's heading and paragraph carry no
  // style='' attribute.
  auto styled = [](std::string_view style) {
    return style.empty() ? std::string() : fmt::format(" style='{}'", style);
  };
  // Title, heading and paragraph go in unescaped; callers must pass markup or escaped text.
  return fmt::format("{}<title>{}</title><body{}><div{}><h2{}>{}</h2><p{}>{}</p></div></body>",
                     kPageStart, title, styled(kBodyStyle), styled(card_style),
                     styled(heading_style), heading, styled(paragraph_style), paragraph);
}

}  // namespace

// Works byte by byte. Multi-byte UTF-8 passes through unchanged, because none of its bytes equals
// these ASCII characters. For example, "a<b" becomes "a&lt;b".
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Both kinds of quote are written as references, so the result can also sit inside a quoted
      // attribute of either kind.
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// No body, so the length is zero and the listener can close at once.
std::string not_found_reply() {
  return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Sent only after the code exchange has produced tokens.
std::string success_reply() {
  return html_reply(
      "HTTP/1.1 200 OK",
      card_page("Tessavon — Đăng nhập thành công",
                "background:#1e293b;padding:32px 40px;border-radius:18px;border:1px solid #334155;"
                "max-width:460px;text-align:center",
                "color:#38bdf8;margin-top:0", "Đăng nhập thành công!", kParagraphStyle,
                "Tài khoản Google Drive đã được kết nối với <strong>Tessavon</strong>. Bạn có "
                "thể đóng tab trình duyệt này và quay lại ứng dụng."));
}

// 502 marks the failure of the upstream token exchange, not of the browser's request.
std::string exchange_failed_reply() {
  return html_reply("HTTP/1.1 502 Bad Gateway",
                    card_page("Tessavon — Đăng nhập thất bại", kWarningCardStyle,
                              kWarningHeadingStyle, "Đăng nhập thất bại", kParagraphStyle,
                              "Không thể hoàn tất đăng nhập với Google. Vui lòng quay lại "
                              "<strong>Tessavon</strong> để xem lỗi và thử lại."));
}

// Google's error value is outside text, so it is escaped before it becomes the paragraph; the
// heading and paragraph are unstyled.
std::string refusal_reply(std::string_view error) {
  return html_reply("HTTP/1.1 400 Bad Request",
                    card_page("Tessavon OAuth",
                              "background:#1e293b;padding:32px;border-radius:16px;max-width:460px;"
                              "text-align:center",
                              "", "Đăng nhập bị từ chối", "", html_escape(error)));
}

// Shares the warning card and heading styles with exchange_failed_reply.
std::string missing_permission_reply() {
  return html_reply(
      "HTTP/1.1 400 Bad Request",
      card_page("Tessavon — Thiếu quyền Google Drive", kWarningCardStyle, kWarningHeadingStyle,
                "Thiếu quyền Google Drive", kParagraphStyle,
                "Bạn chưa tích chọn ô cấp quyền truy cập Google Drive trên màn hình xác nhận "
                "của Google. Vui lòng quay lại <strong>Tessavon</strong>, bấm <strong>Đăng "
                "nhập với Google</strong> lại và tích chọn ô quyền Google Drive."));
}

}  // namespace tessavon
