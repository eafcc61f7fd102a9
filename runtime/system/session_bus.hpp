#pragma once
// Owning holders for the GLib types the system services use, and a private connection to
// the session bus. Only for sources of runtime/system; no GLib type leaves them.

#include "runtime/result.hpp"

#include <gio/gio.h>

#include <memory>

namespace runtime::system {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct StringFree {
    void operator()(gchar* text) const { g_free(text); }
};

using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using String = std::unique_ptr<gchar, StringFree>;

// A connection of its own, which the caller closes: the shared one of g_bus_get() ends the
// process when the bus closes. Fails with "no session bus: " or "cannot connect to the
// session bus: " and the cause.
[[nodiscard]] Result<Connection> private_session_bus();

} // namespace runtime::system
