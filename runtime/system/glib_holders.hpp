#pragma once
// Owning holders for the GLib types of the runtime's system services and updater. Only for
// sources of runtime/ outside the backends; no GLib type leaves them.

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
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Any GObject: a SoupSession, a GInputStream, a GDBusConnection.
template<typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using String = std::unique_ptr<gchar, StringFree>;
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

} // namespace runtime::system
