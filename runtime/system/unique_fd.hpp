/*
 * Wraps a raw descriptor in a move-only owner, with -1 standing for none; a move empties the
 * source through release, so that two holders do not close the same descriptor.
 */
#pragma once
// An owned file descriptor, closed when the holder goes away.

#include <unistd.h>

#include <utility>

namespace runtime::system {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // The caller must close what it gets; the destructor then finds -1 and does nothing.
    int release() { return std::exchange(m_fd, -1); }
    // `fd` must not be the descriptor already held, since that one is closed first.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd { -1 };
};

} // namespace runtime::system
