#pragma once
// Desktop services of a test's own: child processes with an environment of their choosing,
// and a private session bus (with the folders of a user of its own) on which a test starts
// the services it needs. Nothing on the machine's own bus is reached.

#include "support/test_app.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// A child process with its own environment; stopped (TERM, then waited for) when dropped.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> const& env, std::string const& input = {});
    ~Child();
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    static std::vector<char*> pointers(std::vector<std::string> const& strings);

private:
    pid_t m_pid { -1 };
};

// A session bus that starts no services by itself, and the folders of a user of its own.
class PrivateSession {
public:
    PrivateSession();

    // gnome-keyring's secret service, its login keyring made and unlocked with a password.
    void start_secret_store();
    // Runs `argv` on the bus, with the session's environment.
    void start(std::vector<std::string> argv);

    [[nodiscard]] std::filesystem::path path(std::string const& below) const { return m_dir.path() / below; }
    [[nodiscard]] std::vector<std::string> const& env() const { return m_env; }
    // The address programs of the session reach the bus at (DBUS_SESSION_BUS_ADDRESS).
    [[nodiscard]] std::string bus_address() const;

    // Looks again until `condition` holds; false when it still does not after 10 s.
    static bool wait_until(std::function<bool()> const& condition) { return eventually(condition); }

private:
    TempDir m_dir;
    std::vector<std::string> m_env;
    // Stopped in reverse order: the services before their bus.
    std::optional<Child> m_bus;
    std::vector<std::unique_ptr<Child>> m_services;
};

} // namespace testsupport
