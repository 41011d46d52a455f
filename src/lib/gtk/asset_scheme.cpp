/*
 * Answers the web view's requests under the asset scheme from the asset table. serve looks up the
 * request's path, fetches the asset's bytes and hands them to finish, which wraps them in a memory
 * stream and sets the status, content type and headers. register_asset_scheme gives the context a
 * heap SchemeData that the context frees when it drops the handler, so the table pointer and the
 * base policy last as long as the registration.
 */
#include "lib/gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include "lib/gtk/gtk_handles.hpp"

namespace tessavon {
namespace {

// The handler's user data: the table is borrowed and the base policy is owned.
struct SchemeData {
  const AssetTable* table;
  std::string policy;
};

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
            std::string body, const std::string& policy) {
  // The stream owns its copy of the served bytes.
  const gsize size = body.size();
  // The body moves to the heap so the bytes can point at its buffer; the free function deletes it
  // when the last reference to the bytes goes, which may be after this returns.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so this one can go.
  g_bytes_unref(bytes);
  glib::Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // nosniff keeps the view to the declared type instead of guessing one from the bytes.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is looked up as the empty path.
  const Asset* asset = data->table->find(path ? path : "");
  if (asset == nullptr) {
    finish(request, 404, "Not Found", "text/plain", "", data->policy);
    return;
  }
  auto bytes = asset_bytes(*asset);
  // The path matched but its bytes could not be had, so this answers 500 rather than 404.
  if (!bytes) {
    finish(request, 500, "Internal Server Error", "text/plain", "", data->policy);
    return;
  }
  // Only a served asset gets a policy built from the base, the table and the asset; the 404 and
  // 500 answers carry the base policy unchanged.
  finish(request, 200, "OK", asset->mime_type, std::move(*bytes),
         content_security_policy_for(data->policy, *data->table, *asset));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable& table,
                           std::string base_policy) {
  auto* data = new SchemeData{&table, std::move(base_policy)};
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve, data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the page is a secure context. CORS-enabled: module scripts and
  // crossorigin style sheets load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace tessavon
