#pragma once
// One program window: a GtkWindow holding a GtkOverlay. The overlay's main child is the
// window's main web view; each child web view is an overlay child of its own, placed at its
// absolute position and size. Nothing but the child web views lies above the main web view,
// so the pointer and drags reach the main web view wherever no child web view is. Reports
// its events to the host. Main thread only.

#include "gobject_ptr.hpp"
#include "runtime/backend.hpp"
#include "signal_connection.hpp"

#include <gtk/gtk.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace runtime::gtk {

class NativeWebview;

class NativeWindow {
public:
    NativeWindow(WindowDef const& def, BackendHost& host);
    ~NativeWindow();
    NativeWindow(NativeWindow const&) = delete;
    NativeWindow& operator=(NativeWindow const&) = delete;

    [[nodiscard]] std::string const& label() const { return m_label; }
    [[nodiscard]] GtkWindow* window() const { return GTK_WINDOW(m_window.get()); }
    // The window's native handle, never 0 and the same for the window's life: on X11 its
    // window id, by which other programs know it too (xprop, xdotool); on Wayland, where a
    // window has no name outside its client, a number of the backend's own.
    [[nodiscard]] std::uint64_t handle() const;

    void set_main_webview(NativeWebview& webview);
    void add_child(NativeWebview& webview);
    // Takes the child web view out of the window without ending it (the web view holds its
    // own reference), for another window to add.
    void remove_child(NativeWebview& webview);
    void place_child(NativeWebview& webview);
    void set_child_visible(NativeWebview& webview, bool visible);
    // GTK leaves a window whose focus widget goes away (hidden, moved or closed) with no
    // focus at all, and its keys then reach no page until a click: the window's own page
    // takes them instead.
    void give_focus_to_page();

    void show();
    void set_size(double width, double height);
    [[nodiscard]] bool is_minimized() const { return m_minimized; }
    [[nodiscard]] PhysicalSize inner_size() const;
    [[nodiscard]] PhysicalPosition inner_position() const;
    [[nodiscard]] int scale() const;

    // The last press of a mouse button in one of the window's web views.
    void note_button_press(GdkEventButton const& event);
    [[nodiscard]] Result<> begin_move();

    // Reports to the host; used by the window's web views for file drags.
    void report(WindowEvent const& event);

private:
    void connect_events();

    BackendHost& m_host;
    std::string m_label;
    std::uint64_t m_handle;
    GObjectPtr<GtkWidget> m_window;
    GtkWidget* m_overlay { nullptr }; // owned by the window
    std::vector<SignalConnection> m_connections;

    struct Press {
        int button;
        int x_root;
        int y_root;
        guint32 time;
    };
    std::optional<Press> m_last_press;
    bool m_minimized { false };
    std::optional<PhysicalSize> m_reported_size;
    std::optional<PhysicalPosition> m_reported_position;
    int m_reported_scale { 1 };
    // The key events reported lately, to recognise WebKit handing an unhandled key back
    // (which can come after later keys, such as the key's own release).
    struct KeySeen {
        guint32 time { 0 };
        guint16 keycode { 0 };
        GdkEventType type { GDK_NOTHING };
        bool operator==(KeySeen const&) const = default;
    };
    std::array<KeySeen, 16> m_recent_keys {};
    std::size_t m_next_recent_key { 0 };
};

} // namespace runtime::gtk
