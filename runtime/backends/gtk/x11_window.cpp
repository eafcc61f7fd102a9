#include "x11_window.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace runtime::gtk {

std::optional<std::uint64_t> x11_window_id(GtkWidget* toplevel)
{
    if (!gtk_widget_get_realized(toplevel))
        gtk_widget_realize(toplevel);
    auto* window = gtk_widget_get_window(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window))
        return std::nullopt;
    return static_cast<std::uint64_t>(GDK_WINDOW_XID(window));
}

std::optional<std::uint64_t> x11_focused_window()
{
    auto* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return std::nullopt;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    auto* screen = gdk_display_get_default_screen(display);
    if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        Atom property = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
        gdk_x11_display_error_trap_push(display);
        int status = XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), property, 0, 1, False, XA_WINDOW, &type,
            &format, &count, &remaining, &data);
        gdk_x11_display_error_trap_pop_ignored(display);
        std::optional<std::uint64_t> active;
        if (status == Success && data && type == XA_WINDOW && format == 32 && count == 1) {
            auto id = *reinterpret_cast<::Window*>(data);
            if (id != 0)
                active = static_cast<std::uint64_t>(id);
        }
        if (data)
            XFree(data);
        return active;
    }
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(xdisplay, &focus, &revert);
    // None and PointerRoot name no window.
    if (focus == None || focus == PointerRoot)
        return std::nullopt;
    return static_cast<std::uint64_t>(focus);
}

} // namespace runtime::gtk
