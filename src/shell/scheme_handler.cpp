#include "shell/scheme_handler.hpp"

#include <webkit2/webkit2.h>

#include "shell/asset_resolver.hpp"
#include "shell/bridge.hpp"
#include "shell/ui_assets.hpp"

namespace quillmoor::shell {

namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                 bool with_policy) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(OWN_ORIGIN).c_str());
    if (with_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", interface_content_policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_interface(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetAnswer answer = resolve_asset(path ? path : "", load_embedded_asset);
    const bool page = answer.key.ends_with(".html");
    finish_with(request, answer.status, answer.mime, std::move(answer.body), page);
}

void fail_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Streams the file rather than reading it whole: previews may be large.
void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* roots = static_cast<std::shared_ptr<LocalAssetRoots>*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file_path = local_asset_path(path ? path : "", (*roots)->current());
    if (!file_path) return fail_not_found(request);
    GFile* file = g_file_new_for_path(file_path->c_str());
    GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    if (!stream) return fail_not_found(request);
    gchar* type = g_content_type_guess(file_path->c_str(), nullptr, 0, nullptr);
    gchar* mime = g_content_type_get_mime_type(type);
    std::error_code ec;
    auto size = std::filesystem::file_size(*file_path, ec);
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), ec ? -1 : static_cast<gint64>(size),
                                     mime ? mime : "application/octet-stream");
    g_free(mime);
    g_free(type);
    g_object_unref(stream);
}

void delete_roots(gpointer data) { delete static_cast<std::shared_ptr<LocalAssetRoots>*>(data); }

} // namespace

std::string interface_content_policy() {
    return "default-src 'self' quillmoor:; "
           "script-src 'self' quillmoor: 'unsafe-inline' 'wasm-unsafe-eval'; "
           "style-src 'self' quillmoor: 'unsafe-inline'; "
           "img-src 'self' quillmoor: asset: data: blob:; "
           "media-src 'self' quillmoor: asset: blob:; "
           "font-src 'self' quillmoor: data:; "
           "connect-src 'self' quillmoor: asset:; "
           "worker-src 'self' quillmoor: blob:; "
           "frame-src 'self' quillmoor: asset:; "
           "object-src 'none'; base-uri 'self'; form-action 'none'";
}

void register_schemes(WebKitWebContext* context, std::shared_ptr<LocalAssetRoots> roots) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {UI_SCHEME, LOCAL_ASSET_SCHEME}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, UI_SCHEME, serve_interface, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, LOCAL_ASSET_SCHEME, serve_local_file,
                                           new std::shared_ptr<LocalAssetRoots>(std::move(roots)), delete_roots);
}

} // namespace quillmoor::shell
