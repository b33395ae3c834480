/*
 * Answers the web view's requests for the two schemes it registers. Interface files are resolved
 * and answered in one go, while a local file passes through a GTask: a worker opens it, then a
 * completion callback answers. Successful answers of both kinds meet in finish_with_stream, which
 * attaches status, type and headers; a local file that cannot be opened ends as a load error. The
 * roots holder is shared between the registration and the running jobs, so whichever lets go last
 * frees it.
 */
#include "shell/scheme_handler.hpp"

#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include "shell/asset_resolver.hpp"
#include "shell/bridge.hpp"
#include "shell/ui_assets.hpp"

namespace quillmoor::shell {

namespace {

// Every answer names the page's own origin, so fetch and XHR of the page
// may read it, not only image and media loads.
void allow_own_origin(WebKitURISchemeResponse* response, bool with_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(OWN_ORIGIN).c_str());
    if (with_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", interface_content_policy().c_str());
    // The response takes ownership of the headers, so they are not unreferenced here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
}

// Borrows the stream: the response takes its own reference, and callers still release theirs.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const char* mime,
                        bool with_policy, int status = 200) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime);
    allow_own_origin(response, with_policy);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                 bool with_policy) {
    // Copies the body, because WebKit may read the stream after this function has returned and its
    // string is gone.
    auto* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish_with_stream(request, stream, static_cast<gint64>(body.size()), mime.c_str(), with_policy, status);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_interface(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetAnswer answer = resolve_asset(path ? path : "", load_embedded_asset);
    // Only pages carry the policy, judged by the key the resolver answered with rather than the
    // requested path: index.html gets it, app.js does not.
    const bool page = answer.key.ends_with(".html");
    finish_with(request, answer.status, answer.mime, std::move(answer.body), page);
}

// The page sees a failed load here, not a response with status 404. The error stays ours to free
// after the call.
void fail_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// One local-file request between the main thread and the worker that
// resolves it.
struct LocalFileJob {
    std::string path;
    std::shared_ptr<LocalAssetRoots> roots;
    // Owned by the job; null until the worker has opened the file, and still null if it could not.
    GInputStream* stream = nullptr;
    gint64 size = -1;
    std::string mime = "application/octet-stream";

    ~LocalFileJob() {
        if (stream) g_object_unref(stream);
    }
};

void delete_job(gpointer data) { delete static_cast<LocalFileJob*>(data); }

// On a worker: the scope may ask the catalogue for source roots, and the
// checks touch the disk; neither may hold up the window. The stream reads
// the descriptor the checks opened, never the path again.
void open_local_file(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<LocalFileJob*>(data);
    auto asset = open_local_asset(job->path, job->roots->current());
    // No error is set, so every reason for refusal reaches the page as the same "Not found".
    if (!asset) return g_task_return_boolean(task, FALSE);
    job->size = static_cast<gint64>(asset->size);
    // The descriptor's ownership moves to the stream, and TRUE makes the stream close it, so it is
    // closed exactly once.
    job->stream = g_unix_input_stream_new(asset->fd.release(), TRUE);
    // Guesses from the name alone; no content is read. Without a MIME type the job keeps
    // application/octet-stream.
    gchar* type = g_content_type_guess(asset->name.c_str(), nullptr, 0, nullptr);
    gchar* mime = g_content_type_get_mime_type(type);
    if (mime) job->mime = mime;
    g_free(mime);
    g_free(type);
    // The job must be complete before this call, since the callback may read it on the main thread
    // right afterwards.
    g_task_return_boolean(task, TRUE);
}

// Back on the main thread. Streams the file rather than reading it whole:
// previews may be large.
void finish_local_file(GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<WebKitURISchemeRequest*>(data);
    auto* job = static_cast<LocalFileJob*>(g_task_get_task_data(G_TASK(result)));
    if (g_task_propagate_boolean(G_TASK(result), nullptr))
        finish_with_stream(request, job->stream, job->size, job->mime.c_str(), false);
    else
        fail_not_found(request);
    // Balances the reference serve_local_file took to keep the request alive while the worker ran.
    g_object_unref(request);
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* roots = static_cast<std::shared_ptr<LocalAssetRoots>*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Copying the shared pointer keeps the roots alive for this job even if the registration's own
    // copy is deleted meanwhile.
    auto* job = new LocalFileJob{path ? path : "", *roots};
    GTask* task = g_task_new(nullptr, nullptr, finish_local_file, g_object_ref(request));
    // The task now owns the job and deletes it when finalized. This must precede the thread start,
    // which hands the job to the worker.
    g_task_set_task_data(task, job, delete_job);
    g_task_run_in_thread(task, open_local_file);
    g_object_unref(task);
}

void delete_roots(gpointer data) { delete static_cast<std::shared_ptr<LocalAssetRoots>*>(data); }

} // namespace

// A directive named here replaces default-src for its kind, hence the repeated sources. Local
// files (asset:) may be shown, played, fetched and framed, but are not allowed as scripts, styles,
// fonts or workers.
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
    // The callback data is a heap-allocated shared pointer, which delete_roots frees when the
    // context drops the registration.
    webkit_web_context_register_uri_scheme(context, LOCAL_ASSET_SCHEME, serve_local_file,
                                           new std::shared_ptr<LocalAssetRoots>(std::move(roots)), delete_roots);
}

} // namespace quillmoor::shell
