#pragma once
// An owning reference to a GObject. The three ways in say what the caller hands over:
// adopt() a transfer-full pointer, retain() a borrowed one, sink() a floating one (a fresh
// widget). Main thread only, like the objects it holds.

#include <glib-object.h>

#include <utility>

namespace runtime::gtk {

template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    ~GObjectPtr() { reset(); }

    [[nodiscard]] static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    [[nodiscard]] static GObjectPtr retain(T* object)
    {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }
    [[nodiscard]] static GObjectPtr sink(T* object)
    {
        if (object)
            g_object_ref_sink(object);
        return GObjectPtr(object);
    }

    GObjectPtr(GObjectPtr const& other) : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    void reset()
    {
        if (auto* object = std::exchange(m_object, nullptr))
            g_object_unref(object);
    }

    [[nodiscard]] T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GObjectPtr(T* object) : m_object(object) { }

    T* m_object { nullptr };
};

} // namespace runtime::gtk
