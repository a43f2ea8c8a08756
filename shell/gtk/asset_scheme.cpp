/*
 * Answers every request on the page scheme from the embedded asset table. serve parses the URI,
 * rejects any host other than kPageHost, resolves the path with its fallbacks and decompresses the
 * file. It then hands WebKit a response whose body owns the decompressed buffer, and page
 * documents also get a Content-Security-Policy header built from the configured policy and the
 * table's hash sources. register_asset_scheme passes the MainWindow as serve's data and marks the
 * scheme secure and CORS-enabled.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <cstring>
#include <string>

#include <libsoup/soup.h>

#include "core/log/log.hpp"
#include "shell/asset_serving.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zantra::shell::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  // WebKit is handed the error, and GErrorPtr frees it when this function returns.
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The request's path, percent-decoded; null when the request is not for our host.
std::string request_path(WebKitURISchemeRequest* request, bool& own_host) {
  // Reset first, so a URI that fails to parse leaves it false and serve rejects the request.
  own_host = false;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr) return {};
  const char* host = g_uri_get_host(uri);
  own_host = host != nullptr && std::strcmp(host, kPageHost) == 0;
  const char* raw_path = g_uri_get_path(uri);
  GCharPtr decoded(g_uri_unescape_string(raw_path, nullptr));
  // When unescaping returns null, the raw, still-encoded path is used; the text is copied before
  // g_uri_unref because raw_path belongs to uri.
  std::string path = decoded ? decoded.get() : raw_path;
  g_uri_unref(uri);
  return path;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& main = *static_cast<const MainWindow*>(data);
  bool own_host = false;
  const std::string path = request_path(request, own_host);
  if (!own_host) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");

  // run_shell refuses to start when context.assets is null, and this dereference relies on that
  // check.
  const AssetTable& table = *main.context.assets;
  const EmbeddedAsset* asset = resolve_request(table, path);
  if (asset == nullptr) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no page");
  // Damaged stored bytes are logged and reported to WebKit as INVALID_DATA with the same text.
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    log_error(log_target::kLib, "{}", bytes.error());
    return finish_with_error(request, G_IO_ERROR_INVALID_DATA, bytes.error());
  }

  const gsize size = bytes->size();
  // The vector moves to the heap so its storage outlives serve: GBytes points at owned->data()
  // without copying, and the free function deletes the vector when the last GBytes reference is
  // dropped.
  auto* owned = new std::vector<unsigned char>(std::move(*bytes));
  GBytesPtr body(g_bytes_new_with_free_func(owned->data(), size,
                                            [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); },
                                            owned));
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  auto response = GObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  // content_type is a string_view that need not end in a NUL, so it is copied into a std::string
  // for the C call.
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(asset->content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (is_document(*asset)) {
    const std::string policy =
        content_security_policy_for(main.context.config.content_security_policy, table, asset->path);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(MainWindow& main, WebKitWebContext* web_context) {
  webkit_web_context_register_uri_scheme(web_context, kPageScheme, serve, &main, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace zantra::shell::gtk
