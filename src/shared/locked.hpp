#pragma once
// A value behind its own mutex, reachable only through a guard that holds the lock. The
// window manager, the shortcuts and the sign-in keep their cells in one, so that no code
// can touch a cell unlocked.

#include <mutex>
#include <utility>

namespace velk {

template<typename T>
class Locked;

// Holds the lock of one cell for as long as it lives.
template<typename T>
class LockedRef {
public:
    LockedRef(std::mutex& mutex, T& value)
        : m_lock(mutex)
        , m_value(&value)
    {
    }

    T& operator*() const { return *m_value; }
    T* operator->() const { return m_value; }

private:
    std::unique_lock<std::mutex> m_lock;
    T* m_value;
};

template<typename T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value)
        : m_value(std::move(value))
    {
    }

    [[nodiscard]] LockedRef<T> lock() { return LockedRef<T>(m_mutex, m_value); }

private:
    std::mutex m_mutex;
    T m_value {};
};

} // namespace velk
