#pragma once
// Owning holders for the GLib types of the runtime's system services and updater. Only for
// sources of runtime/ outside the backends; no GLib type leaves them.

#include <gio/gio.h>

#include <memory>

namespace runtime::system {

// Lets go of a pointer with `release`, the library's own unref or free function.
template<auto release>
struct ReleaseWith {
    template<typename T>
    void operator()(T* pointer) const { release(pointer); }
};

// Any GObject: a SoupSession, a GInputStream, a GDBusConnection.
template<typename T>
using Owned = std::unique_ptr<T, ReleaseWith<&g_object_unref>>;
using Error = std::unique_ptr<GError, ReleaseWith<&g_error_free>>;
using Variant = std::unique_ptr<GVariant, ReleaseWith<&g_variant_unref>>;
using String = std::unique_ptr<gchar, ReleaseWith<&g_free>>;
using HashTable = std::unique_ptr<GHashTable, ReleaseWith<&g_hash_table_unref>>;

} // namespace runtime::system
