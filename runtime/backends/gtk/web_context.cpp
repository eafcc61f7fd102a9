#include "web_context.hpp"

#include "page_bodies.hpp"

#include "runtime/log.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <exception>
#include <string>
#include <utility>

namespace runtime::gtk {

namespace {

constexpr char log_target[] = "runtime::gtk";

// The part of `uri` after "SCHEME://localhost", or nothing when the address names another
// host of the scheme.
std::optional<std::string> local_path(std::string const& uri, std::string const& origin)
{
    if (uri.compare(0, origin.size(), origin) != 0)
        return std::nullopt;
    auto rest = uri.substr(origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        return std::nullopt;
    return rest;
}

} // namespace

std::unique_ptr<WebContext> WebContext::create(WebContextOptions const& options, AssetHandler handler, BodyHandler bodies)
{
    return std::unique_ptr<WebContext>(new WebContext(options, std::move(handler), std::move(bodies)));
}

WebContext::WebContext(WebContextOptions const& options, AssetHandler handler, BodyHandler bodies)
    : m_scheme(options.local_scheme)
    , m_local_origin(options.local_scheme + "://localhost")
    , m_handler(std::move(handler))
    , m_bodies(std::move(bodies))
{
    if (!options.data_dir.empty() || !options.cache_dir.empty()) {
        // Local storage, IndexedDB and caches persist here. Cookies stay in memory: no
        // persistent cookie storage is set, the program keeps its own protected cookie file.
        auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", options.data_dir.empty() ? nullptr : options.data_dir.c_str(),
            "base-cache-directory", options.cache_dir.empty() ? nullptr : options.cache_dir.c_str(), nullptr));
        m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    } else {
        m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    }
    // The bubblewrap sandbox needs user namespaces, which containers and root sessions often
    // lack; the web processes run unsandboxed, as WebKitGTK 4.1 does by default.
    webkit_web_context_set_sandbox_enabled(m_context.get(), FALSE);
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

    webkit_web_context_register_uri_scheme(m_context.get(), m_scheme.c_str(), &WebContext::handle_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(m_context.get());
    // Secure, so that pages of the origin are a secure context; CORS-enabled, so that they
    // may fetch from it and from the hosted sites under the policy the core serves.
    webkit_security_manager_register_uri_scheme_as_secure(security, m_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_scheme.c_str());
    // The bridge's byte bodies: sent from pages of any origin, secure ones included.
    webkit_web_context_register_uri_scheme(m_context.get(), body_scheme, &WebContext::handle_body, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, body_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, body_scheme);

    if (options.test_certificate) {
        GError* error = nullptr;
        auto certificate = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(options.test_certificate->pem.c_str(), -1, &error));
        if (certificate) {
            webkit_web_context_allow_tls_certificate_for_host(m_context.get(), certificate.get(), options.test_certificate->host.c_str());
        } else {
            log::error(log_target, fmt::format("the test certificate was not read: {}", error ? error->message : "unknown error"));
            g_clear_error(&error);
        }
    }
}

WebContext::~WebContext() = default;

WebKitCookieManager* WebContext::cookie_manager() const
{
    return webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(m_context.get()));
}

void WebContext::handle_request(WebKitURISchemeRequest* request, gpointer self)
{
    try {
        static_cast<WebContext*>(self)->answer(request);
    } catch (std::exception const& error) {
        auto* gerror = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.what());
        webkit_uri_scheme_request_finish_error(request, gerror);
        g_error_free(gerror);
    }
}

void WebContext::handle_body(WebKitURISchemeRequest* request, gpointer self)
{
    try {
        static_cast<WebContext*>(self)->m_bodies(request);
    } catch (std::exception const& error) {
        auto* gerror = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.what());
        webkit_uri_scheme_request_finish_error(request, gerror);
        g_error_free(gerror);
    }
}

void WebContext::answer(WebKitURISchemeRequest* request)
{
    std::string const uri = webkit_uri_scheme_request_get_uri(request);
    // Threat: another host under our scheme posing as the app-local origin. Only
    // SCHEME://localhost is served; every other host gets a plain 404.
    auto path = local_path(uri, m_local_origin);
    AssetResponse response;
    if (!path) {
        response = AssetResponse { .status = 404, .content_type = "text/plain", .headers = {}, .body = "not found" };
    } else {
        response = m_handler(webkit_uri_scheme_request_get_web_view(request), *path);
    }
    if (response.status >= 400)
        log::debug(log_target, fmt::format("{} answered {}", uri, response.status));

    // The stream takes the body over: a decompressed asset is not copied a second time.
    auto const size = response.body.size();
    auto* body = new std::string(std::move(response.body));
    auto* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
        [](gpointer held) { delete static_cast<std::string*>(held); }, body);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto scheme_response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(scheme_response.get(), static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty())
        webkit_uri_scheme_response_set_content_type(scheme_response.get(), response.content_type.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The MIME type alone does not show in the headers a page's fetch() reads.
    if (!response.content_type.empty() && !soup_message_headers_get_one(headers, "Content-Type"))
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

} // namespace runtime::gtk
