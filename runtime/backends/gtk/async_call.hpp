#pragma once
// A C++ callable as a GAsyncReadyCallback: async_slot() hands GLib the callable and the
// callback, which runs it once and frees it. No exception crosses back into GLib.

#include "runtime/log.hpp"

#include <gio/gio.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace runtime::gtk {

using AsyncDone = std::function<void(GObject* source, GAsyncResult* result)>;

inline void run_async_done(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<AsyncDone> done(static_cast<AsyncDone*>(data));
    try {
        (*done)(source, result);
    } catch (std::exception const& error) {
        log::error("runtime::gtk", std::string("completion failed: ") + error.what());
    } catch (...) {
        log::error("runtime::gtk", "completion failed");
    }
}

[[nodiscard]] inline gpointer async_slot(AsyncDone done)
{
    return new AsyncDone(std::move(done));
}

} // namespace runtime::gtk
