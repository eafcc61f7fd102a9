/*
 * Ties a signal handler's life to a C++ object. connect() puts the callable on the heap and hands
 * it to GLib as the handler's user data, Thunk::call casts it back on each emission, and
 * Thunk::destroy deletes it when GLib drops the closure. The holder keeps a reference to the
 * instance until it disconnects.
 */
#pragma once
// A GObject signal handler that is a C++ callable and disconnects itself when the holder
// goes. The thunk catches every exception, so none crosses back into GLib. Main thread only.

#include "gobject_ptr.hpp"
#include "runtime/log.hpp"

#include <glib-object.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace runtime::gtk {

class SignalConnection {
public:
    SignalConnection() = default;
    ~SignalConnection() { disconnect(); }
    SignalConnection(SignalConnection const&) = delete;
    SignalConnection& operator=(SignalConnection const&) = delete;
    // The source is left with id 0, so its destructor disconnects nothing.
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(std::move(other.m_instance))
        , m_id(std::exchange(other.m_id, 0))
    {
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            // The handler held so far goes first; overwriting its id would leave it connected with
            // nobody to remove it.
            disconnect();
            m_instance = std::move(other.m_instance);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }

    // `Signature` is the signal's C signature without the trailing user-data pointer, for
    // example gboolean(GtkWidget*, GdkEventKey*).
    template<typename Signature, typename Handler>
    [[nodiscard]] static SignalConnection connect(gpointer instance, char const* signal, Handler handler);

    void disconnect()
    {
        // The instance may have dropped its handlers already, as a disposed object does, and GLib
        // warns when an unknown id is disconnected.
        if (m_id != 0 && m_instance && g_signal_handler_is_connected(m_instance.get(), m_id))
            g_signal_handler_disconnect(m_instance.get(), m_id);
        m_id = 0;
        m_instance.reset();
    }

private:
    template<typename Signature>
    struct Thunk;

    GObjectPtr<GObject> m_instance;
    gulong m_id { 0 };
};

template<typename R, typename... Args>
struct SignalConnection::Thunk<R(Args...)> {
    using Function = std::function<R(Args...)>;

    static R call(Args... args, gpointer data)
    {
        try {
            return (*static_cast<Function*>(data))(args...);
        } catch (std::exception const& error) {
            log::error("runtime::gtk", std::string("signal handler failed: ") + error.what());
        } catch (...) {
            log::error("runtime::gtk", "signal handler failed");
        }
        // After an exception the signal still needs a value: for a gboolean signal this is FALSE,
        // so an event counts as not handled.
        if constexpr (!std::is_void_v<R>)
            return R {};
    }

    static void destroy(gpointer data, GClosure*) { delete static_cast<Function*>(data); }
};

template<typename Signature, typename Handler>
SignalConnection SignalConnection::connect(gpointer instance, char const* signal, Handler handler)
{
    using T = Thunk<Signature>;
    SignalConnection connection;
    connection.m_instance = GObjectPtr<GObject>::retain(G_OBJECT(instance));
    // Owned by the closure from the connect call on, not by the holder.
    auto* function = new typename T::Function(std::move(handler));
    connection.m_id = g_signal_connect_data(instance, signal, G_CALLBACK(&T::call), function, &T::destroy, GConnectFlags(0));
    return connection;
}

} // namespace runtime::gtk
