/*
 * Gets the X11 id behind a toplevel widget, or nothing when the display or the build is not X11.
 */
#include "x11_window.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace runtime::gtk {

std::optional<std::uint64_t> x11_window_id(GtkWidget* toplevel)
{
#ifdef GDK_WINDOWING_X11
    if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(toplevel)))
        return std::nullopt;
    // An unrealised widget has no GDK window yet; realising creates it without showing it.
    if (!gtk_widget_get_realized(toplevel))
        gtk_widget_realize(toplevel);
    auto* window = gtk_widget_get_window(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window))
        return std::nullopt;
    return static_cast<std::uint64_t>(GDK_WINDOW_XID(window));
#else
    (void)toplevel;
    return std::nullopt;
#endif
}

} // namespace runtime::gtk
