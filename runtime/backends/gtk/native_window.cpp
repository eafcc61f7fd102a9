#include "native_window.hpp"

#include "key_codes.hpp"
#include "native_webview.hpp"
#include "x11_window.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace runtime::gtk {

namespace {

constexpr int default_width = 800;
constexpr int default_height = 600;
// A child web view's place in the overlay (a GdkRectangle in logical pixels), kept on its widget.
constexpr char child_place_key[] = "runtime-child-place";

// Gives a hidden child web view its place's size without mapping it: shown with its child
// visibility off, GTK allocates it but neither maps it nor shows it, and the engine's page
// stays hidden. Without this a page made hidden is laid out at no size at all when it starts
// in a web process that already runs (a related view's: the engine makes the page at once,
// before the view has a parent to take a size from) and at the whole window's size
// otherwise; a tab's page would then not count as drawn until it was shown.
void lay_out_unseen(GtkWidget* widget, GdkRectangle place)
{
    gtk_widget_set_child_visible(widget, FALSE);
    gtk_widget_show(widget);
    // GTK wants every allocated widget measured first.
    GtkRequisition ignored;
    gtk_widget_get_preferred_size(widget, &ignored, nullptr);
    gtk_widget_size_allocate(widget, &place);
    gtk_widget_hide(widget);
    gtk_widget_set_child_visible(widget, TRUE);
}

int logical(std::optional<double> value, int fallback)
{
    return value ? static_cast<int>(std::lround(*value)) : fallback;
}

// The top-left corner for a window of `width` by `height` asked to open at `corner`: moved
// in so that it lies on the work area of the monitor that holds the point, as far as it
// fits. A window left hanging off the screen could not be dragged back without a window
// manager.
GdkPoint placed_corner(GtkWindow* window, LogicalPosition corner, int width, int height)
{
    GdkPoint point { static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y)) };
    auto* display = gtk_widget_get_display(GTK_WIDGET(window));
    auto* monitor = gdk_display_get_monitor_at_point(display, point.x, point.y);
    if (!monitor)
        return point;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    point.x = std::max(area.x, std::min(point.x, area.x + area.width - width));
    point.y = std::max(area.y, std::min(point.y, area.y + area.height - height));
    return point;
}

// The window manager takes the icon from the window (_NET_WM_ICON on X11); the pixels are
// copied, so the pixbuf owns what it shows.
void set_icon(GtkWindow* window, Icon const& icon)
{
    auto* bytes = g_bytes_new(icon.rgba->data(), icon.rgba->size());
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
        static_cast<int>(icon.width), static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf.get());
}

std::uint64_t next_window_handle()
{
    // Main thread only, as every window is made there.
    static std::uint64_t last = 0;
    return ++last;
}

} // namespace

NativeWindow::NativeWindow(WindowDef const& def, BackendHost& host)
    : m_host(host)
    , m_label(def.label)
    , m_handle(next_window_handle())
    // GTK keeps toplevels alive itself; ours is a second reference, so the widget outlives
    // gtk_widget_destroy until we let go.
    , m_window(GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL)))
{
    auto* window = this->window();
    gtk_window_set_title(window, def.title.c_str());
    if (def.icon && def.icon->is_complete())
        set_icon(window, *def.icon);
    gtk_window_set_decorated(window, def.decorations);
    gtk_window_set_resizable(window, def.resizable);
    gtk_window_set_keep_above(window, def.always_on_top);
    gtk_window_set_focus_on_map(window, def.focus);
    int width = logical(def.width, default_width);
    int height = logical(def.height, default_height);
    gtk_window_set_default_size(window, width, height);
    // A window that cannot be resized keeps the size it was made with, not its content's
    // minimum, which is what GTK 3 would shrink it to.
    if (!def.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
    if (def.min_width || def.min_height) {
        GdkGeometry hints {};
        hints.min_width = logical(def.min_width, 0);
        hints.min_height = logical(def.min_height, 0);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (def.position) {
        // Placed before it is shown: without a window manager nothing else would move it.
        auto corner = placed_corner(window, *def.position, width, height);
        gtk_window_move(window, corner.x, corner.y);
    } else if (def.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (def.maximized)
        gtk_window_maximize(window);
    if (def.fullscreen) {
        // Without a window manager (Xvfb) the full-screen request is not acted on; covering
        // the monitor ourselves gives the same borderless window either way.
        auto* display = gtk_widget_get_display(GTK_WIDGET(window));
        auto* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            gtk_window_set_default_size(window, area.width, area.height);
            gtk_window_move(window, area.x, area.y);
        }
        gtk_window_set_decorated(window, FALSE);
        gtk_window_fullscreen(window);
    }

    // The child web views lie directly on the overlay, each where it was placed. A layer
    // spanning the window between them and the main web view (a GtkFixed, even one that
    // passes the pointer through) would be what GTK finds under a drag everywhere: drops on
    // the main web view would never arrive.
    m_overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), m_overlay);
    gtk_widget_show(m_overlay);
    m_connections.push_back(SignalConnection::connect<gboolean(GtkOverlay*, GtkWidget*, GdkRectangle*)>(
        m_overlay, "get-child-position", [](GtkOverlay*, GtkWidget* child, GdkRectangle* allocation) -> gboolean {
            auto const* place = static_cast<GdkRectangle const*>(g_object_get_data(G_OBJECT(child), child_place_key));
            if (!place)
                return FALSE;
            // GTK wants every allocated widget measured first.
            GtkRequisition ignored;
            gtk_widget_get_preferred_size(child, &ignored, nullptr);
            *allocation = *place;
            return TRUE;
        }));
    connect_events();
}

NativeWindow::~NativeWindow()
{
    m_connections.clear();
    gtk_widget_destroy(m_window.get());
}

std::uint64_t NativeWindow::handle() const
{
    if (auto id = x11_window_id(m_window.get()))
        return *id;
    return m_handle;
}

void NativeWindow::set_main_webview(NativeWebview& webview)
{
    gtk_container_add(GTK_CONTAINER(m_overlay), webview.widget());
    gtk_widget_show(webview.widget());
}

void NativeWindow::add_child(NativeWebview& webview)
{
    g_object_set_data_full(G_OBJECT(webview.widget()), child_place_key, g_new0(GdkRectangle, 1), g_free);
    place_child(webview);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), webview.widget());
    set_child_visible(webview, webview.visible);
    if (!webview.visible)
        lay_out_unseen(webview.widget(), *static_cast<GdkRectangle const*>(g_object_get_data(G_OBJECT(webview.widget()), child_place_key)));
}

void NativeWindow::remove_child(NativeWebview& webview)
{
    // Held across the removal whatever else holds it: the container's reference goes with
    // it, and the engine's view, its document and its web process must outlive the move.
    g_object_ref(webview.widget());
    bool const had_focus = gtk_widget_is_focus(webview.widget());
    gtk_container_remove(GTK_CONTAINER(m_overlay), webview.widget());
    g_object_unref(webview.widget());
    if (had_focus)
        give_focus_to_page();
}

void NativeWindow::give_focus_to_page()
{
    if (auto* page = gtk_bin_get_child(GTK_BIN(m_overlay)))
        gtk_widget_grab_focus(page);
}

void NativeWindow::place_child(NativeWebview& webview)
{
    auto* place = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(webview.widget()), child_place_key));
    if (!place)
        return;
    // Positions and sizes are physical pixels; GTK 3 lays out in logical ones.
    int factor = scale();
    *place = GdkRectangle { webview.position.x / factor, webview.position.y / factor,
        static_cast<int>(webview.size.width) / factor, static_cast<int>(webview.size.height) / factor };
    gtk_widget_queue_resize(webview.widget());
}

void NativeWindow::set_child_visible(NativeWebview& webview, bool visible)
{
    webview.visible = visible;
    if (visible) {
        gtk_widget_show(webview.widget());
        // A place or size given while hidden reaches the engine only with a new layout pass.
        gtk_widget_queue_resize(webview.widget());
    } else {
        bool const had_focus = gtk_widget_is_focus(webview.widget());
        gtk_widget_hide(webview.widget());
        if (had_focus)
            give_focus_to_page();
    }
}

void NativeWindow::show()
{
    gtk_widget_show(m_window.get());
}

void NativeWindow::set_size(double width, double height)
{
    int w = static_cast<int>(std::lround(width));
    int h = static_cast<int>(std::lround(height));
    if (!gtk_window_get_resizable(window()))
        gtk_widget_set_size_request(m_window.get(), w, h);
    gtk_window_resize(window(), w, h);
}

int NativeWindow::scale() const
{
    return std::max(1, gtk_widget_get_scale_factor(m_window.get()));
}

PhysicalSize NativeWindow::inner_size() const
{
    int width = 0;
    int height = 0;
    gtk_window_get_size(window(), &width, &height);
    auto factor = static_cast<std::uint32_t>(scale());
    return PhysicalSize { static_cast<std::uint32_t>(width) * factor, static_cast<std::uint32_t>(height) * factor };
}

PhysicalPosition NativeWindow::inner_position() const
{
    int x = 0;
    int y = 0;
    if (auto* gdk_window = gtk_widget_get_window(m_window.get()))
        gdk_window_get_origin(gdk_window, &x, &y);
    else
        gtk_window_get_position(window(), &x, &y);
    int factor = scale();
    return PhysicalPosition { x * factor, y * factor };
}

void NativeWindow::note_button_press(GdkEventButton const& event)
{
    if (event.type != GDK_BUTTON_PRESS)
        return;
    m_last_press = Press { static_cast<int>(event.button), static_cast<int>(event.x_root), static_cast<int>(event.y_root), event.time };
}

Result<> NativeWindow::begin_move()
{
    if (!m_last_press)
        return fail("no mouse button was pressed in the window");
    // Without a window manager GTK moves the window itself, with one it asks the manager.
    gtk_window_begin_move_drag(window(), m_last_press->button, m_last_press->x_root, m_last_press->y_root, m_last_press->time);
    return {};
}

void NativeWindow::report(WindowEvent const& event)
{
    m_host.on_window_event(m_label, event);
}

void NativeWindow::connect_events()
{
    auto* widget = m_window.get();
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEvent*)>(
        widget, "delete-event", [this](GtkWidget*, GdkEvent*) -> gboolean {
            // The core decides whether the window goes; it calls destroy_window if so. TRUE
            // even if reporting fails: GTK must never destroy the window behind our back.
            try {
                report(WindowEvent { .kind = WindowEventKind::CloseRequested });
            } catch (std::exception const& error) {
                log::error("runtime::gtk", std::string("close request not reported: ") + error.what());
            }
            return TRUE;
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEventFocus*)>(
        widget, "focus-in-event", [this](GtkWidget*, GdkEventFocus*) -> gboolean {
            report(WindowEvent { .kind = WindowEventKind::Focused });
            return FALSE;
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEventFocus*)>(
        widget, "focus-out-event", [this](GtkWidget*, GdkEventFocus*) -> gboolean {
            report(WindowEvent { .kind = WindowEventKind::Unfocused });
            return FALSE;
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEventConfigure*)>(
        widget, "configure-event", [this](GtkWidget*, GdkEventConfigure* event) -> gboolean {
            int factor = scale();
            PhysicalSize size { static_cast<std::uint32_t>(event->width * factor), static_cast<std::uint32_t>(event->height * factor) };
            if (!m_reported_size || m_reported_size->width != size.width || m_reported_size->height != size.height) {
                m_reported_size = size;
                report(WindowEvent { .kind = WindowEventKind::Resized, .size = size });
            }
            auto position = inner_position();
            if (!m_reported_position || m_reported_position->x != position.x || m_reported_position->y != position.y) {
                m_reported_position = position;
                report(WindowEvent { .kind = WindowEventKind::Moved, .position = position });
            }
            return FALSE;
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEventWindowState*)>(
        widget, "window-state-event", [this](GtkWidget*, GdkEventWindowState* event) -> gboolean {
            m_minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            return FALSE;
        }));
    m_connections.push_back(SignalConnection::connect<void(GObject*, GParamSpec*)>(
        widget, "notify::scale-factor", [this](GObject*, GParamSpec*) {
            int factor = scale();
            if (factor == m_reported_scale)
                return;
            m_reported_scale = factor;
            report(WindowEvent { .kind = WindowEventKind::ScaleFactorChanged, .size = inner_size(), .scale_factor = double(factor) });
        }));
    // Raw keys of the whole window, before the focused web view sees them: handlers on the
    // toplevel run ahead of its default handler, which passes the key to the focus widget.
    auto on_key = [this](GdkEventKey* event) {
        // A key the page leaves unhandled is dispatched to the toplevel once more by WebKit
        // (the same event, same time stamp); auto-repeats carry new time stamps. Report it once.
        KeySeen seen { event->time, event->hardware_keycode, event->type };
        if (seen.time != 0 && std::find(m_recent_keys.begin(), m_recent_keys.end(), seen) != m_recent_keys.end())
            return;
        m_recent_keys[m_next_recent_key++ % m_recent_keys.size()] = seen;
        auto code = dom_code_for_keycode(event->hardware_keycode);
        if (!code)
            return;
        m_host.on_device_event(DeviceEvent {
            .key_code = std::string(*code),
            .state = event->type == GDK_KEY_PRESS ? KeyState::Pressed : KeyState::Released,
            .time = event->time != GDK_CURRENT_TIME ? std::optional(std::chrono::milliseconds(event->time)) : std::nullopt,
        });
    };
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEventKey*)>(
        widget, "key-press-event", [on_key](GtkWidget*, GdkEventKey* event) -> gboolean {
            on_key(event);
            return FALSE; // the page still gets the key
        }));
    m_connections.push_back(SignalConnection::connect<gboolean(GtkWidget*, GdkEventKey*)>(
        widget, "key-release-event", [on_key](GtkWidget*, GdkEventKey* event) -> gboolean {
            on_key(event);
            return FALSE;
        }));
}

} // namespace runtime::gtk
