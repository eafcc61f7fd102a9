/*
 * Implements the backend's operations on web views, each addressed by label. A method looks the
 * view up in m_webviews and returns the lookup's error when there is none; then it acts on the
 * NativeWebview or, for placement and visibility of a child, goes through the NativeWindow that
 * holds it. A main web view shares its window's label and fills that window, so several methods
 * treat it apart from children. m_webviews owns the views, while windows and hooks work with plain
 * pointers and references to them.
 */
#include "gtk_backend.hpp"

#include "native_webview.hpp"
#include "native_window.hpp"
#include "web_context.hpp"
#include "web_site.hpp"

#include <cmath>

namespace runtime::gtk {

namespace {

// Holds because creation and moving refuse a child any label already used by a window.
bool is_main(NativeWebview const& webview)
{
    return webview.label() == webview.window_label();
}

// The hooks capture the window as a plain pointer, so they are valid only while the view sits in
// that window; a move to another window has to replace them.
WebviewHooks child_hooks(NativeWindow* window, bool file_drags)
{
    WebviewHooks hooks;
    hooks.button_pressed = [window](GdkEventButton const& event) { window->note_button_press(event); };
    // Whatever the window's own web view does: a window whose page takes its drops itself
    // still hears of files dropped on the pages it holds.
    if (file_drags)
        hooks.file_drag = [window](WindowEvent event) { window->report(event); };
    return hooks;
}

} // namespace

// Finds a view whose web process a new page of the same site can join, or null when the address
// has no site or no view qualifies. Only views that opted in count, and they are compared by
// committed address, so a load still under way does not make a match.
WebKitWebView* GtkBackend::site_process_view(std::string const& url) const
{
    auto const site = web_site(url);
    if (!site)
        return nullptr;
    for (auto const& [label, webview] : m_webviews)
        if (webview->shares_site_process() && web_site(webview->committed_url()) == site)
            return webview->view();
    return nullptr;
}

Result<> GtkBackend::create_child_webview(std::string const& window_label, ChildWebviewDef def)
{
    auto* window = TRY(find_window(window_label));
    if (def.label.empty())
        return fail("a web view needs a label");
    // Windows are checked too, because a window's label is also that of its main web view.
    if (m_webviews.contains(def.label) || m_windows.contains(def.label))
        return fail("a webview with label `" + def.label + "` already exists");
    auto hooks = child_hooks(window, def.drag_drop);
    auto const url = resolve_url(def.url);
    // Pages of one site in one process: a related view starts in its relative's process, and
    // the engine keeps it there for a first page of the relative's site. Tabs made before any
    // of their site has committed a page start in processes of their own.
    auto webview = std::make_unique<NativeWebview>(*m_context, m_bridge, *m_host,
        WebviewOptions { .label = def.label, .window_label = window_label, .user_agent = def.user_agent, .child = true,
            .on_navigation = std::move(def.on_navigation), .document_script = std::move(def.document_script),
            .related = def.share_site_process ? site_process_view(url) : nullptr,
            .share_site_process = def.share_site_process },
        std::move(hooks));
    // The position is given in logical units and stored in physical pixels, rounded to the
    // nearest: x = 10.4 at a scale of 1.5 is 15.6 and becomes 16. The size is taken over unscaled.
    double factor = window->scale();
    webview->position = PhysicalPosition { static_cast<std::int32_t>(std::lround(def.position.x * factor)),
        static_cast<std::int32_t>(std::lround(def.position.y * factor)) };
    webview->size = def.size;
    webview->visible = def.visible;
    // Position, size and visibility are set by now, so the window has them when it takes the child
    // in.
    window->add_child(*webview);
    // The pointer is kept because the next line moves ownership into the map. Loading comes last,
    // when the view can already be found by its label.
    auto* view = webview.get();
    m_webviews.emplace(def.label, std::move(webview));
    view->load(url);
    return {};
}

Result<> GtkBackend::close_webview(std::string const& label)
{
    auto* webview = TRY(find_webview(label));
    // A main web view cannot go alone; its label is the window's, so the window is destroyed with
    // it.
    if (is_main(*webview))
        return destroy_window(label);
    // Focus and window are read before the erase, which destroys the view and leaves `webview`
    // dangling. Without handing focus on, the window would be left with no focused page.
    bool const had_focus = gtk_widget_is_focus(webview->widget());
    auto window = find_window(webview->window_label());
    m_webviews.erase(label);
    if (had_focus && window)
        (*window)->give_focus_to_page();
    return {};
}

Result<> GtkBackend::move_child_webview(std::string const& label, std::string const& window_label,
    ChildWebviewMove move)
{
    // Everything that can be refused is checked before the first change, so a failed move leaves
    // the view where it was, under its old label.
    auto* webview = TRY(find_webview(label));
    if (is_main(*webview))
        return fail("a window's main web view stays in its window: " + label);
    auto* from = TRY(find_window(webview->window_label()));
    auto* to = TRY(find_window(window_label));
    // Keeping the old label is allowed; without the first test the view would collide with itself.
    if (move.label != label && (m_webviews.contains(move.label) || m_windows.contains(move.label)))
        return fail("a webview with label `" + move.label + "` already exists");
    // Under its new label before it relabels itself: the page script it asks for then
    // carries its own call token.
    auto entry = m_webviews.extract(label);
    // Re-keying the extracted map node leaves the NativeWebview object in place, so `webview`
    // stays valid through the move.
    entry.key() = move.label;
    m_webviews.insert(std::move(entry));
    // GTK moves the engine's view between toplevels without ending its web process: it is
    // unrealised with the old window and realised again in the new one.
    from->remove_child(*webview);
    // The new hooks report to the target window. Whether file drags are reported is asked of the
    // view first and carried over.
    webview->relabel(move.label, window_label, std::move(move.on_navigation), move.document_script,
        child_hooks(to, webview->reports_file_drags()));
    // A moved view arrives hidden and stays so until show_webview is called for it.
    webview->visible = false;
    to->add_child(*webview);
    return {};
}

Result<> GtkBackend::show_webview(std::string const& label)
{
    auto* webview = TRY(find_webview(label));
    auto* window = TRY(find_window(webview->window_label()));
    // The main view's widget is switched directly, with its flag kept in step for webview_visible;
    // a child goes through its window.
    if (is_main(*webview)) {
        webview->visible = true;
        gtk_widget_show(webview->widget());
    } else {
        window->set_child_visible(*webview, true);
    }
    return {};
}

Result<> GtkBackend::hide_webview(std::string const& label)
{
    auto* webview = TRY(find_webview(label));
    auto* window = TRY(find_window(webview->window_label()));
    if (is_main(*webview)) {
        webview->visible = false;
        gtk_widget_hide(webview->widget());
    } else {
        window->set_child_visible(*webview, false);
    }
    return {};
}

Result<> GtkBackend::navigate(std::string const& label, std::string const& url)
{
    auto* webview = TRY(find_webview(label));
    // Dropped before loading, so that a load deferred earlier under this label cannot remain
    // beside the one asked for now.
    m_deferred_loads.erase(label);
    webview->load(resolve_url(url));
    return {};
}

Result<> GtkBackend::go_back(std::string const& label)
{
    auto* webview = TRY(find_webview(label));
    webview->go_back();
    return {};
}

Result<> GtkBackend::go_forward(std::string const& label)
{
    auto* webview = TRY(find_webview(label));
    webview->go_forward();
    return {};
}

Result<> GtkBackend::reload(std::string const& label)
{
    auto* webview = TRY(find_webview(label));
    webview->reload();
    return {};
}

Result<> GtkBackend::evaluate_script(std::string const& label, std::string const& script)
{
    auto* webview = TRY(find_webview(label));
    // Nothing reports the script's outcome. While a load is under way the view keeps the script
    // and runs it once the new document commits, or the load finishes without one.
    webview->evaluate(script);
    return {};
}

void GtkBackend::evaluate_script_for_result(std::string const& label, std::string const& script,
    std::function<void(Result<Json>)> done)
{
    // The outcome goes to `done`, an unknown label included. Unlike evaluate_script, this does not
    // wait for a load under way, so the script runs in whatever document is current.
    auto webview = find_webview(label);
    if (!webview) {
        done(std::unexpected(webview.error()));
        return;
    }
    (*webview)->evaluate_for_result(script, std::move(done));
}

Result<> GtkBackend::deliver_to_page(std::string const& label, std::string const& message)
{
    auto* webview = TRY(find_webview(label));
    webview->deliver(message);
    return {};
}

Result<std::string> GtkBackend::url(std::string const& label) const
{
    auto* webview = TRY(find_webview(label));
    return webview->url();
}

Result<> GtkBackend::set_webview_position(std::string const& label, PhysicalPosition position)
{
    auto* webview = TRY(find_webview(label));
    if (is_main(*webview))
        return fail("the main web view fills its window: " + label);
    auto* window = TRY(find_window(webview->window_label()));
    // The wanted position is stored first, then the window is asked to place the child by it.
    webview->position = position;
    window->place_child(*webview);
    return {};
}

Result<> GtkBackend::set_webview_size(std::string const& label, PhysicalSize size)
{
    auto* webview = TRY(find_webview(label));
    if (is_main(*webview))
        return fail("the main web view fills its window: " + label);
    auto* window = TRY(find_window(webview->window_label()));
    webview->size = size;
    window->place_child(*webview);
    return {};
}

Result<PhysicalPosition> GtkBackend::webview_position(std::string const& label) const
{
    auto* webview = TRY(find_webview(label));
    // It fills the window, so its position within it is the origin.
    if (is_main(*webview))
        return PhysicalPosition {};
    return webview->position;
}

Result<PhysicalSize> GtkBackend::webview_size(std::string const& label) const
{
    auto* webview = TRY(find_webview(label));
    // Passing a web view's label as a window label works only here, where the two are equal.
    if (is_main(*webview))
        return inner_size(label);
    return webview->size;
}

Result<bool> GtkBackend::webview_visible(std::string const& label) const
{
    auto* webview = TRY(find_webview(label));
    return webview->visible;
}

Result<> GtkBackend::set_zoom(std::string const& label, double factor)
{
    // Written as a negation so that NaN, for which every comparison is false, is refused along
    // with zero and negative factors.
    if (!(factor > 0))
        return fail("the zoom factor must be positive");
    auto* webview = TRY(find_webview(label));
    webview->set_zoom(factor);
    return {};
}

Result<double> GtkBackend::zoom(std::string const& label) const
{
    auto* webview = TRY(find_webview(label));
    return webview->zoom();
}

Result<> GtkBackend::set_document_script(std::string const& label, std::string const& script)
{
    auto* webview = TRY(find_webview(label));
    if (is_main(*webview))
        return fail("a window's main web view has no document script: " + label);
    // Replaces the script given before; an empty text just removes it. It is injected as documents
    // start, so the current one is unaffected.
    webview->set_document_script(script);
    return {};
}

} // namespace runtime::gtk
