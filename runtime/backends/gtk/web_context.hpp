#pragma once
// The program's one web context: where website data lives, the app-local scheme and its
// handler, the scheme of the bridge's byte bodies, the cookie manager. Main thread only.

#include "gobject_ptr.hpp"
#include "runtime/backend.hpp"
#include "runtime/gtk_testing.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace runtime::gtk {

struct WebContextOptions {
    std::string local_scheme;
    std::filesystem::path data_dir;   // empty: the engine's default
    std::filesystem::path cache_dir;
    std::optional<TestCertificate> test_certificate; // tests only
};

// Answers one request of the app-local origin; `path` is path, query and fragment.
using AssetHandler = std::function<AssetResponse(WebKitWebView* view, std::string const& path)>;
// Answers one upload of a bridge's byte body (page_bodies.hpp).
using BodyHandler = std::function<void(WebKitURISchemeRequest* request)>;

class WebContext {
public:
    [[nodiscard]] static std::unique_ptr<WebContext> create(WebContextOptions const& options, AssetHandler handler,
        BodyHandler bodies);
    ~WebContext();
    WebContext(WebContext const&) = delete;
    WebContext& operator=(WebContext const&) = delete;

    [[nodiscard]] WebKitWebContext* get() const { return m_context.get(); }
    [[nodiscard]] WebKitCookieManager* cookie_manager() const;
    [[nodiscard]] std::string const& local_origin() const { return m_local_origin; }

private:
    WebContext(WebContextOptions const& options, AssetHandler handler, BodyHandler bodies);
    static void handle_request(WebKitURISchemeRequest* request, gpointer self);
    static void handle_body(WebKitURISchemeRequest* request, gpointer self);
    void answer(WebKitURISchemeRequest* request);

    GObjectPtr<WebKitWebContext> m_context;
    std::string m_scheme;
    std::string m_local_origin;
    AssetHandler m_handler;
    BodyHandler m_bodies;
};

} // namespace runtime::gtk
