/*
 * Runs helper processes with a chosen environment and builds a private D-Bus session out of them.
 * The session's constructor works in a fixed order: folders, bus configuration, environment, bus
 * daemon, then a wait for the daemon's socket. Services started afterwards get the same
 * environment, which carries the bus address, and stay children of the session until it is
 * destroyed.
 */
#include "support/private_session.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

Child::Child(std::vector<std::string> argv, std::vector<std::string> const& env, std::string const& input)
{
    // Close-on-exec keeps both pipe ends out of the child apart from the copy made as its stdin.
    // If the child kept the write end, it would never see end of file on its own input.
    int in[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto args = pointers(argv);
    auto envp = pointers(env);
    EXPECT_EQ(posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (!input.empty()) {
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(in[1]);
}

Child::~Child()
{
    // kill with 0 or -1 would signal a whole process group or every process it may reach, so a
    // child that has no pid is left alone.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

// The result borrows the strings' own buffers, so the vector passed in must outlive it unchanged.
// The closing null pointer is how exec finds the end of the list.
std::vector<char*> Child::pointers(std::vector<std::string> const& strings)
{
    std::vector<char*> out;
    for (auto const& s : strings)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

PrivateSession::PrivateSession()
{
    fs::create_directories(path("home"));
    fs::create_directories(path("run"));
    fs::permissions(path("run"), fs::perms::owner_all);
    auto socket = path("bus").string();
    write_text(path("bus.conf"), "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
            + socket + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    m_env = {
        "HOME=" + path("home").string(),
        "XDG_CONFIG_HOME=" + path("config").string(),
        "XDG_DATA_HOME=" + path("data").string(),
        "XDG_CACHE_HOME=" + path("cache").string(),
        "XDG_RUNTIME_DIR=" + path("run").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus_address(),
        "PATH=/usr/bin:/bin",
    };
    // The daemon is started with m_env, so the environment has to be complete by now. With
    // --nofork the spawned pid is the daemon itself, which the destructor can then stop.
    m_bus.emplace(std::vector<std::string> { "dbus-daemon", "--config-file=" + path("bus.conf").string(), "--nofork",
                      "--nopidfile" },
        m_env);
    // Spawning returns before the daemon listens; the socket file shows that it does.
    EXPECT_TRUE(wait_until([&] { return fs::exists(socket); })) << "the private bus did not start";
}

void PrivateSession::start_secret_store()
{
    // With --unlock the daemon reads the password from stdin up to end of file, which the child's
    // constructor delivers by closing the pipe.
    m_services.push_back(std::make_unique<Child>(
        std::vector<std::string> { "gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock" }, m_env,
        "test-password"));
}

void PrivateSession::start(std::vector<std::string> argv)
{
    m_services.push_back(std::make_unique<Child>(std::move(argv), m_env));
}

std::string PrivateSession::bus_address() const
{
    return "unix:path=" + path("bus").string();
}

} // namespace testsupport
