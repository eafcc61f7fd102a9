/*
 * Changes process-wide environment variables and restores them on destruction, from the values
 * noted at the first change of each name.
 */
#pragma once
// Environment variables a test sets or unsets for itself, put back as they were when it ends.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv()
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void set(std::string const& name, std::optional<std::string> const& value)
    {
        // Only the first change of a name saves its value. After setting A to "1" and then "2",
        // the destructor still restores what A was before "1", or unsets it if it was absent.
        if (!m_saved.contains(name)) {
            char const* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace testsupport
