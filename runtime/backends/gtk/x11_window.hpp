#pragma once
// X11 window ids. Kept apart because Xlib's headers define macros (None, Status, Bool) that
// must not leak into the rest of the backend. Main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

namespace runtime::gtk {

// The X11 id of a toplevel widget's window, realising it first; none off X11.
[[nodiscard]] std::optional<std::uint64_t> x11_window_id(GtkWidget* toplevel);

} // namespace runtime::gtk
