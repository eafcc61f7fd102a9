#include "gtk_backend.hpp"

#include "engine_downloads.hpp"
#include "native_webview.hpp"
#include "native_window.hpp"
#include "web_context.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <clocale>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <utility>

namespace runtime::gtk {

namespace {

// A program window's first page is served from decompressed assets that the C heap keeps as
// free pages once the page has them; the heap gives those back to the system when the load
// is over.
void on_first_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_first_load_changed), nullptr);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Calls carry texts and byte bodies of a MiB and more, each allocated and freed once per
// call. By default glibc hands blocks that large back to the kernel when they are freed
// (mmap, or trimming the heap's top) and takes fresh pages for the next call, and every
// fresh page is a fault: on a virtual machine that costs milliseconds per MiB, more than
// the copy itself. Blocks of up to 16 MiB come from the heap and up to 64 MiB of freed heap
// is kept for reuse; larger blocks still go back at once.
void keep_freed_memory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// GTK's own dialogs (the file chooser) speak the desktop's language, as the environment
// gives it. Numbers keep the C form whatever the language: the program reads and writes
// them as text (settings, JSON, the engine's zoom), and a decimal comma would change what
// the C library's printf and strtod make of them. GTK would set every category from the
// environment itself, LC_NUMERIC too, so it is told not to.
void use_desktop_locale()
{
    gtk_disable_setlocale();
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
}

// The name the windows carry for the desktop: the Wayland app id (GTK takes the program
// name for it) and both parts of X11's WM_CLASS. Docks and task switchers match them with
// the desktop entry named after the identifier, or with its StartupWMClass.
void name_the_program_before_gtk(std::string const& identifier)
{
    if (!identifier.empty())
        g_set_prgname(identifier.c_str());
}

void name_the_program_class(std::string const& identifier)
{
    // GTK would make the class from the program name with its first letter capitalised.
    if (!identifier.empty())
        gdk_set_program_class(identifier.c_str());
}

} // namespace

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend()
{
    // Normally gone already at the end of run(), on the loop's thread.
    destroy_all();
}

void GtkBackend::set_data_folders(std::filesystem::path const& data, std::filesystem::path const& cache)
{
    m_data_dir = data;
    m_cache_dir = cache;
}

void GtkBackend::set_application_id(std::string const& identifier)
{
    m_application_id = identifier;
}

Result<> GtkBackend::initialize(BackendHost& host, std::string const& local_scheme)
{
    if (local_scheme.empty())
        return fail("the app-local scheme is empty");
    name_the_program_before_gtk(m_application_id);
    use_desktop_locale();
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display");
    name_the_program_class(m_application_id);
    keep_freed_memory();
    m_host = &host;
    m_local_scheme = local_scheme;
    m_local_origin = local_scheme + "://localhost";
    return {};
}

int GtkBackend::run(std::function<void()> on_started)
{
    if (!m_host)
        return 1;
    int code = m_loop.run([this, on_started = std::move(on_started)] {
        // WebKit takes the thread it is first used on as its main thread: this one.
        m_context = WebContext::create(
            WebContextOptions { .local_scheme = m_local_scheme, .data_dir = m_data_dir, .cache_dir = m_cache_dir,
                .test_certificate = m_test_certificate },
            [this](WebKitWebView* view, std::string const& path) { return m_host->on_asset_request(label_of(view), path); },
            [this](WebKitURISchemeRequest* request) { receive_body(request); });
        m_engine_downloads = std::make_unique<EngineDownloads>(m_context->get(), *m_host,
            [this](WebKitWebView* view) { return label_of(view); });
        if (on_started)
            on_started();
    });
    destroy_all();
    return code;
}

void GtkBackend::destroy_all()
{
    m_deferred_loads.clear();
    m_webviews.clear();
    m_windows.clear();
    m_engine_downloads.reset();
    m_context.reset();
}

void GtkBackend::quit(int code)
{
    m_loop.quit(code);
}

bool GtkBackend::post(std::function<void()> work)
{
    return m_loop.post(std::move(work));
}

bool GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> work)
{
    return m_loop.post_after(delay, std::move(work));
}

std::chrono::steady_clock::time_point GtkBackend::now() const
{
    return std::chrono::steady_clock::now();
}

bool GtkBackend::is_main_thread() const
{
    return m_loop.is_main_thread();
}

std::string GtkBackend::bridge_transport_js(std::string const& webview_label) const
{
    // A web view that moved keeps the token of the label it was made with.
    if (auto webview = m_webviews.find(webview_label); webview != m_webviews.end())
        return m_bridge.transport_js(webview->second->call_token());
    return m_bridge.transport_js(m_bridge.call_token(webview_label));
}

Result<NativeWindow*> GtkBackend::find_window(std::string const& label) const
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return fail("window not found: " + label);
    return it->second.get();
}

Result<NativeWebview*> GtkBackend::find_webview(std::string const& label) const
{
    auto it = m_webviews.find(label);
    if (it == m_webviews.end())
        return fail("webview not found: " + label);
    return it->second.get();
}

void GtkBackend::receive_body(WebKitURISchemeRequest* request)
{
    auto* view = webkit_uri_scheme_request_get_web_view(request);
    for (auto const& [label, webview] : m_webviews) {
        if (view && webview->view() == view) {
            webview->receive_body(request);
            return;
        }
    }
    // No web view of ours, or none at all (a worker): nobody's upload.
    auto* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not an upload of a web view");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

std::string GtkBackend::resolve_url(std::string const& url) const
{
    if (url.empty())
        return m_local_origin + "/";
    if (url.front() == '/')
        return m_local_origin + url;
    return url;
}

std::string GtkBackend::label_of(void const* view) const
{
    for (auto const& [label, webview] : m_webviews)
        if (webview->view() == view)
            return label;
    return {};
}

WebKitWebView* GtkBackend::program_view() const
{
    for (auto const& [label, webview] : m_webviews)
        if (label == webview->window_label())
            return webview->view();
    return nullptr;
}

void GtkBackend::window_shown()
{
    if (std::exchange(m_window_shown, true) || m_deferred_loads.empty())
        return;
    // After the shown window's turn of the loop, not inside its show.
    m_loop.post([this] { load_deferred(); });
}

void GtkBackend::load_if_deferred(std::string const& label)
{
    if (auto deferred = m_deferred_loads.extract(label))
        m_webviews.at(label)->load(deferred.mapped());
}

void GtkBackend::load_deferred()
{
    auto loads = std::exchange(m_deferred_loads, {});
    for (auto const& [label, url] : loads)
        if (auto webview = m_webviews.find(label); webview != m_webviews.end())
            webview->second->load(url);
}

// Windows.

Result<> GtkBackend::create_window(WindowDef const& def)
{
    if (!m_context)
        return fail("the event loop is not running");
    if (m_windows.contains(def.label) || m_webviews.contains(def.label))
        return fail("a window or web view with the label `" + def.label + "` already exists");
    auto window = std::make_unique<NativeWindow>(def, *m_host);
    auto* native = window.get();
    WebviewHooks hooks;
    hooks.button_pressed = [native](GdkEventButton const& event) { native->note_button_press(event); };
    if (def.drag_drop)
        hooks.file_drag = [native](WindowEvent event) { native->report(event); };
    // The program's own windows show only its embedded pages: one web process serves them
    // all. Child web views, which hold hosted pages, keep processes of their own.
    auto webview = std::make_unique<NativeWebview>(*m_context, m_bridge, *m_host,
        WebviewOptions { .label = def.label, .window_label = def.label, .user_agent = def.user_agent, .related = program_view() },
        std::move(hooks));
    native->set_main_webview(*webview);
    webview->visible = true;
    auto* view = webview.get();
    g_signal_connect(view->view(), "load-changed", G_CALLBACK(&on_first_load_changed), nullptr);
    m_windows.emplace(def.label, std::move(window));
    m_webviews.emplace(def.label, std::move(webview));
    if (def.load_after_first_shown && !def.visible && !m_window_shown)
        m_deferred_loads[def.label] = resolve_url(def.url);
    else
        view->load(resolve_url(def.url));
    if (def.visible) {
        native->show();
        if (def.focus)
            gtk_window_present(native->window());
        window_shown();
    }
    return {};
}

Result<> GtkBackend::show_window(std::string const& label)
{
    auto* window = TRY(find_window(label));
    load_if_deferred(label);
    window->show();
    window_shown();
    return {};
}

Result<> GtkBackend::hide_window(std::string const& label)
{
    auto* window = TRY(find_window(label));
    gtk_widget_hide(GTK_WIDGET(window->window()));
    return {};
}

Result<> GtkBackend::focus_window(std::string const& label)
{
    auto* window = TRY(find_window(label));
    // Presenting shows a hidden window too.
    load_if_deferred(label);
    gtk_window_present(window->window());
    window_shown();
    return {};
}

Result<> GtkBackend::maximize_window(std::string const& label)
{
    auto* window = TRY(find_window(label));
    gtk_window_maximize(window->window());
    return {};
}

Result<> GtkBackend::unmaximize_window(std::string const& label)
{
    auto* window = TRY(find_window(label));
    gtk_window_unmaximize(window->window());
    return {};
}

Result<> GtkBackend::minimize_window(std::string const& label)
{
    auto* window = TRY(find_window(label));
    gtk_window_iconify(window->window());
    return {};
}

Result<> GtkBackend::unminimize_window(std::string const& label)
{
    auto* window = TRY(find_window(label));
    gtk_window_deiconify(window->window());
    return {};
}

Result<> GtkBackend::close_window(std::string const& label)
{
    TRY(find_window(label));
    // As when the user closes it: the core hears the request later and decides.
    m_loop.post([this, label] {
        if (m_windows.contains(label))
            m_host->on_window_event(label, WindowEvent { .kind = WindowEventKind::CloseRequested });
    });
    return {};
}

Result<> GtkBackend::destroy_window(std::string const& label)
{
    TRY(find_window(label));
    m_deferred_loads.erase(label);
    std::erase_if(m_webviews, [&](auto const& entry) { return entry.second->window_label() == label; });
    m_windows.erase(label);
    m_loop.post([this, label] { m_host->on_window_event(label, WindowEvent { .kind = WindowEventKind::Destroyed }); });
    return {};
}

Result<> GtkBackend::set_window_title(std::string const& label, std::string const& title)
{
    auto* window = TRY(find_window(label));
    gtk_window_set_title(window->window(), title.c_str());
    return {};
}

Result<> GtkBackend::set_window_size(std::string const& label, double width, double height)
{
    auto* window = TRY(find_window(label));
    window->set_size(width, height);
    return {};
}

Result<> GtkBackend::start_dragging(std::string const& label)
{
    auto* window = TRY(find_window(label));
    return window->begin_move();
}

Result<bool> GtkBackend::is_maximized(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return static_cast<bool>(gtk_window_is_maximized(window->window()));
}

Result<bool> GtkBackend::is_minimized(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return window->is_minimized();
}

Result<bool> GtkBackend::is_visible(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window->window())));
}

Result<bool> GtkBackend::is_focused(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return static_cast<bool>(gtk_window_is_active(window->window()));
}

Result<PhysicalSize> GtkBackend::inner_size(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return window->inner_size();
}

Result<PhysicalPosition> GtkBackend::inner_position(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return window->inner_position();
}

Result<double> GtkBackend::scale_factor(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return static_cast<double>(window->scale());
}

Result<std::uint64_t> GtkBackend::native_handle(std::string const& label) const
{
    auto* window = TRY(find_window(label));
    return window->handle();
}

EngineInfo GtkBackend::engine() const
{
    return { "WebKitGTK", fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()) };
}

Result<std::uint64_t> GtkBackend::foreground_window() const
{
    // GTK's own record of which toplevel has the keyboard focus, on X11 and Wayland alike: a
    // Wayland client cannot ask the display server about other programs' windows, and the
    // keys the recogniser hears come to the program's own windows anyway.
    for (auto const& [label, window] : m_windows)
        if (gtk_window_is_active(window->window()))
            return window->handle();
    return fail("no window of the program has the keyboard focus");
}

} // namespace runtime::gtk
